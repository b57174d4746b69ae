#pragma once
// What the approver completes on one request before deciding: answers to the step's form, its
// documents, or the supplier quote of a purchase. The state of one open editor and its writes:
//  - answers and the quote choice go out through one BusinessWrite, which keeps its request id
//    while a save or a document removal has no known outcome;
//  - a document upload keeps the request id made when the file was chosen until the upload ends
//    with a known outcome, so "Retry upload" is the same request;
//  - while either is unconfirmed nothing else can be changed or sent.
// A file's size is checked before its bytes are read (20 MB, and never an empty file), and both the
// check and the reading run off the user-interface thread.
//
// Answers keep the types the server reads: a "number" field sends a JSON number when the typed text
// is a plain decimal, a "currency_amount" field sends the checked decimal text itself, since money
// never travels as a floating-point number.
//
//     ApprovalPreparation state(session, type, id, /*quotes*/ false);
//     co_await state.load();
//     state.setAnswer("amount", ApprovalPreparation::typedAnswer("currency_amount", "12.50")); // "12.50"
//     co_await state.save();

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "core/net/business_write.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class ApprovalPreparation : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kMaxFileBytes = 20971520;
    static constexpr auto kFileRefused = "Choose a non-empty file up to 20 MB.";
    static constexpr auto kUnconfirmedWrite = "The server response was not received. Retry to confirm this same action, "
                                              "or check your request history before starting another.";
    static constexpr auto kUnconfirmedUpload = "The upload result is unconfirmed. Retry to check the same upload.";
    static constexpr auto kFieldRefused = "This document field cannot be changed.";

    struct PendingUpload {
        QString fieldKey;
        QString fileName;
        QByteArray bytes;
        // Made when the file was chosen; every retry sends it again.
        QString requestId;
    };

    ApprovalPreparation(Session &session, QString type, int64_t id, bool quotesMode, QObject *parent = nullptr);
    ~ApprovalPreparation() override;

    // "/api/v1/approvals/<type>/<id>"; a FormatException for a type that cannot be a path segment.
    QString path() const;
    // "<path>/fields/<encoded key>/file"; a FormatException with kFieldRefused for a key that cannot
    // be one path segment.
    QString filePath(const QString &fieldKey) const;
    bool quotesMode() const { return _quotes; }

    const Json &preparation() const { return _preparation; }
    const Json &answers() const { return _answers; }
    // Field errors of the last refused save, by error key ("answers.<field key>").
    const Json &fieldErrors() const { return _fieldErrors; }
    // The error of one field, lists joined by line breaks; empty when none.
    QString fieldError(const QString &fieldKey) const;
    std::optional<int64_t> quoteId() const { return _quoteId; }
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    // A document was uploaded or removed: the request changed even without a save.
    bool documentsChanged() const { return _documentsChanged; }
    const QString &errorText() const { return _errorText; }
    const std::optional<FileUploadProgress> &upload() const { return _upload; }
    const std::optional<PendingUpload> &pendingUpload() const { return _pendingUpload; }
    const std::optional<QString> &pendingRemoval() const { return _pendingRemoval; }
    // The last save or removal may have taken effect; only its retry may be sent.
    bool uncertain() const { return _write.uncertain(); }
    std::optional<QString> writeRequestId() const { return _write.requestId(); }

    // The editable fields that show for the current answers, in form order.
    Json shownFields() const;
    // The answers that a save sends: every editable, visible field that is not a file, in form
    // order, null when unanswered.
    Json payload() const;
    // The JSON text of the quote id (quotes mode) or of the payload.
    QString draftSignature() const;
    // Differs from what was loaded.
    bool dirty() const;
    // Answers, quote and documents may change now.
    bool editable() const;
    // Closing loses something: unsaved changes, an unconfirmed write or an unconfirmed upload.
    bool unconfirmed() const { return _write.uncertain() || _pendingUpload.has_value(); }

    // The stored answer of a field as the text its input starts with.
    static QString answerText(const Json &answer);
    // The answer of a typed text: null when empty; for "number" a JSON number when the text is a
    // plain decimal (never "nan", "inf" or exponents), for "currency_amount" the decimal's checked
    // text; else, and when the text is not a plain decimal, the text as typed.
    static Json typedAnswer(const QString &type, const QString &text);

    // The answer under the key becomes the value (null included) and its field error goes.
    void setAnswer(const QString &key, Json value);
    // Only while editable.
    void setQuote(int64_t id);

    // Reads the request afresh; fails into errorText().
    QCoro::Task<> load();
    // Saves the answers or the quote; true once the server confirmed it.
    QCoro::Task<bool> save();
    // Checks and reads the file (off this thread), then uploads it for the field. Refusals and read
    // errors go into errorText().
    QCoro::Task<> choose(QString fieldKey, QString localPath);
    // Sends the pending upload, again with its request id.
    QCoro::Task<> sendUpload();
    // Removes the field's stored document (again, while a removal is pending).
    QCoro::Task<> remove(QString fieldKey);

Q_SIGNALS:
    void updated();

private:
    void setSaving(bool saving);

    QPointer<Session> _session;
    QString _type;
    int64_t _id;
    bool _quotes;
    BusinessWrite _write;
    // The pending upload's, held from the choice of the file.
    BusinessWrite _uploadWrite;
    Json _preparation = Json::object();
    Json _answers = Json::object();
    Json _fieldErrors = Json::object();
    std::optional<int64_t> _quoteId;
    bool _loading = true;
    bool _saving = false;
    bool _documentsChanged = false;
    QString _errorText;
    QString _baseline;
    std::optional<QString> _pendingRemoval;
    std::optional<FileUploadProgress> _upload;
    std::optional<PendingUpload> _pendingUpload;
};
