#pragma once
// The one file upload of a request form's file field: held (field key, file name, bytes, a request
// id made when the file was picked, the request's revision then) until the server confirms it, so a
// retry after an unconfirmed reply sends the very same bytes, revision and "Idempotency-Key". Not
// stored on the device: it ends with the form.

#include "core/base/notifier.h"
#include "core/net/business_write.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class RequesterDraft;
class Session;

class RequestFileUpload : public Notifier {
    Q_OBJECT
public:
    static constexpr auto kUnconfirmed = "Upload result unconfirmed. Retry this upload to check it.";

    RequestFileUpload(Session &session, RequesterDraft &draft, QObject *parent = nullptr);
    ~RequestFileUpload() override;

    // Holds a picked file for the field (checked by the caller) and sends it. Does nothing while an
    // upload runs or is held (that one is settled first) or before the request has a server id.
    // Never fails.
    QCoro::Task<> start(QString fieldKey, QString fileName, QByteArray bytes);
    // Sends the held file ("Retry upload"): only when one is held, none runs and the session is
    // open. A confirmed reply goes to the draft (accept) and drops the held file; an unconfirmed one
    // keeps it with kUnconfirmed; any other failure drops it with its line. Never fails.
    QCoro::Task<> send();

    bool uploading() const;
    bool held() const;
    const QString &error() const;
    // A fault found before sending (a file too large, unreadable).
    void setError(QString error);
    // Nothing applies or notifies afterwards.
    void dispose();

    // The held file (defined where it is sent).
    struct Held;

private:

    bool closed() const;
    void notify();

    QPointer<Session> _session;
    QPointer<RequesterDraft> _draft;
    std::shared_ptr<const Held> _held;
    BusinessWrite _write;
    QString _error;
    bool _uploading = false;
    bool _disposed = false;
};
