/*
 * Edits and sends what an approver adds to a request: field answers, a chosen quote, or documents.
 * load must succeed first, as it fills _answers and sets the _baseline that dirty compares with.
 * save and remove share _write, uploads have _uploadWrite, and _saving lets one of them run at a
 * time. An attempt with an unknown outcome is kept, which locks the form through editable() but
 * leaves its own retry open. After a wait the coroutines check that the object, and where needed
 * the session, is still there.
 */
#include "core/approvals/approval_preparation_editor.h"

#include "core/account/session.h"
#include "core/approvals/approval_preparation.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "core/base/errors.h"
#include "core/base/worker_task.h"
#include "core/net/api_client.h"
#include "core/net/request_id.h"

#include <QFile>
#include <QFileInfo>
#include <exception>

namespace {

// What names a pending upload to its held write: the field and the file chosen for it.
QString uploadSignature(const ApprovalPreparation::PendingUpload &upload) {
    // A JSON array keeps the two parts apart: joined with a comma, field "a,b" with file "c" would
    // read like field "a" with file "b,c".
    return json::toQString(json::dump(Json::array({upload.fieldKey.toStdString(), upload.fileName.toStdString()})));
}

// The size of the file on disk, or -1 when it cannot be read.
int64_t sizeOf(const QString &localPath) {
    const QFileInfo info(localPath);
    if (!info.isFile() || !info.isReadable()) return -1;
    return info.size();
}

// At most one byte beyond the limit, so a file that grew after its size was checked is refused
// without being read whole.
QByteArray readAtMost(const QString &localPath, int64_t limit) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) throw FormatException(QFileInfo(localPath).fileName() + QStringLiteral(" could not be read."));
    QByteArray bytes = file.read(limit + 1);
    if (bytes.isNull() && file.error() != QFileDevice::NoError)
        throw FormatException(QFileInfo(localPath).fileName() + QStringLiteral(" could not be read."));
    return bytes;
}

bool editableField(const Json &field) { return api::flagOf(JsonValues(field).value("editable")); }

} // namespace

ApprovalPreparation::ApprovalPreparation(Session &session, QString type, int64_t id, bool quotesMode, QObject *parent)
    : QObject(parent), _session(&session), _type(std::move(type)), _id(id), _quotes(quotesMode) {}

ApprovalPreparation::~ApprovalPreparation() = default;

QString ApprovalPreparation::path() const { return approvals_api::requestPath(_type, _id); }

QString ApprovalPreparation::filePath(const QString &fieldKey) const {
    return path() + QStringLiteral("/fields/") + approvals_api::pathSegment(fieldKey, QString::fromUtf8(kFieldRefused)) +
           QStringLiteral("/file");
}

QString ApprovalPreparation::fieldError(const QString &fieldKey) const {
    const Json &error = JsonValues(_fieldErrors).value("answers." + fieldKey.toStdString());
    if (error.is_null()) return {};
    // Takes a single value or a list: ["Required", 5] under "answers.amount" becomes two lines,
    // "Required" and "5".
    if (!error.is_array()) return approval_preparation::scalar(error);
    QStringList lines;
    for (const Json &line : error) lines.append(line.is_string() ? QString::fromStdString(line.get<std::string>())
                                                                 : QString::fromStdString(line.dump()));
    return lines.join(QLatin1Char('\n'));
}

Json ApprovalPreparation::shownFields() const {
    Json shown = Json::array();
    for (const Json &field : JsonValues(_preparation).list("fields")) {
        if (editableField(field) && approval_preparation::approvalFieldVisible(field, _answers)) shown.push_back(field);
    }
    return shown;
}

Json ApprovalPreparation::payload() const {
    Json sent = Json::object();
    for (const Json &field : JsonValues(_preparation).list("fields")) {
        const JsonValues at(field);
        // File fields have their own upload and never travel with the answers. A hidden field's
        // answer is left out too but stays in _answers, so it is back when the field shows again.
        if (!editableField(field) || at.text("type") == QLatin1String("file")) continue;
        if (!approval_preparation::approvalFieldVisible(field, _answers)) continue;
        const std::string key = at.textUtf8("key");
        sent[key] = JsonValues(_answers).value(key);
    }
    return sent;
}

QString ApprovalPreparation::draftSignature() const {
    // Quote mode compares the chosen id alone, as "7" or "null". Otherwise the signature is the
    // payload's text, so changing a hidden answer does not make the draft dirty.
    if (_quotes) return QString::fromStdString(_quoteId ? Json(*_quoteId).dump() : Json().dump());
    return QString::fromStdString(payload().dump());
}

bool ApprovalPreparation::dirty() const {
    // A loaded signature is at least "{}" or "null", so an empty baseline means that no load has
    // succeeded.
    if (_loading || _baseline.isEmpty()) return false;
    return draftSignature() != _baseline;
}

bool ApprovalPreparation::editable() const {
    // An uncertain write or a held upload blocks edits even when nothing is running, so save,
    // sendUpload and remove test conditions of their own and can still be called to retry.
    return !_loading && !_saving && !_write.uncertain() && !_pendingUpload && _session && !_session->isClosed();
}

QString ApprovalPreparation::answerText(const Json &answer) {
    if (answer.is_null()) return {};
    if (answer.is_string()) return QString::fromStdString(answer.get<std::string>());
    return QString::fromStdString(answer.dump());
}

Json ApprovalPreparation::typedAnswer(const QString &type, const QString &text) {
    // Cleared text becomes null. For a number, "12" becomes the integer 12 and "12.5" a double; a
    // currency amount stays text, so its digits never pass through floating point here. Text that
    // is not a decimal is returned as typed.
    if (text.isEmpty()) return nullptr;
    const bool number = type == QLatin1String("number");
    if (!number && type != QLatin1String("currency_amount")) return text.toStdString();
    const std::optional<decimal_text::Decimal> decimal = decimal_text::parse(text);
    if (!decimal) return text.toStdString();
    const QString checked = decimal->text();
    if (!number) return checked.toStdString();
    if (decimal->fraction.isEmpty()) {
        // A whole number that does not fit an int64 falls through to the double below.
        if (const std::optional<int64_t> whole = api::tryParseInteger(checked.toStdString())) return *whole;
    }
    // A plain decimal always converts, though a very long one only to the nearest double.
    return checked.toDouble();
}

void ApprovalPreparation::setAnswer(const QString &key, Json value) {
    _answers[key.toStdString()] = std::move(value);
    // Only this field's message goes; the others from the last save stay until they are edited or
    // the next save starts.
    _fieldErrors.erase("answers." + key.toStdString());
    Q_EMIT updated();
}

void ApprovalPreparation::setQuote(int64_t id) {
    if (!editable()) return;
    _quoteId = id;
    Q_EMIT updated();
}

void ApprovalPreparation::setSaving(bool saving) {
    // The operations set their other members first, since this one signal publishes them together.
    _saving = saving;
    Q_EMIT updated();
}

QCoro::Task<> ApprovalPreparation::load() {
    const QPointer self(this);
    try {
        const QString requestPath = path();
        const Json reply = co_await _session->client().request(requestPath);
        if (!self) co_return;
        const Json item = api::object(JsonValues(reply).value("item"));
        // Thrown here to reach the catch below, which shows it like a failed request and ends the
        // loading state.
        if (!JsonValues(item).flag("can_decide")) throw FormatException(QString::fromUtf8(approvals_api::kNoLongerAwaiting));
        if (!_session || _session->isClosed()) co_return;
        _preparation = JsonValues(item).obj("preparation");
        _answers = JsonValues(_preparation).obj("values");
        const int64_t quote = JsonValues(_preparation).number("selected_quote_id");
        _quoteId = quote >= 1 ? std::optional<int64_t>(quote) : std::nullopt;
        // Comes after the answers and the quote, which draftSignature reads.
        _baseline = draftSignature();
        _loading = false;
        Q_EMIT updated();
    } catch (...) {
        if (!self) co_return;
        _errorText = api::errorText(std::current_exception());
        _loading = false;
        Q_EMIT updated();
    }
}

QCoro::Task<bool> ApprovalPreparation::save() {
    // An uncertain _write is not refused here, as calling save again is its retry; a held upload
    // is, because it has to be settled first.
    if (_saving || !_session || _session->isClosed() || _pendingUpload) co_return false;
    const QPointer self(this);
    _errorText.clear();
    _fieldErrors = Json::object();
    setSaving(true);
    bool saved = false;
    try {
        BusinessWriteOptions options;
        QString target = path();
        if (_quotes) {
            target += QStringLiteral("/quote");
            options.body = {{"quote_id", _quoteId ? Json(*_quoteId) : Json()}};
        } else {
            target += QStringLiteral("/fields");
            options.body = {{"answers", payload()}};
        }
        co_await _write.run(_session->client(), std::move(target), std::move(options));
        saved = true;
    } catch (const ApiException &error) {
        if (!self) co_return false;
        _errorText = _write.uncertain() ? QString::fromUtf8(kUnconfirmedWrite) : error.message();
        _fieldErrors = error.fields().is_object() ? error.fields() : Json::object();
    } catch (...) {
        if (!self) co_return false;
        _errorText = api::errorText(std::current_exception());
    }
    if (!self) co_return saved;
    // A failed save keeps the old baseline, so the draft still counts as dirty.
    if (saved) _baseline = draftSignature();
    setSaving(false);
    co_return saved;
}

QCoro::Task<> ApprovalPreparation::choose(QString fieldKey, QString localPath) {
    if (!editable()) co_return;
    const QPointer self(this);
    try {
        // A key that cannot name the document's address is refused before the file is looked at.
        filePath(fieldKey);
        // The size decides before anything is read: a huge file is never loaded into memory.
        const auto stat = [localPath] { return sizeOf(localPath); };
        // The worker gets its own copy of the path and nothing of this object, which may go while
        // the file is examined.
        const int64_t size = co_await worker::run(stat);
        // The form may have been locked by another operation during the wait; the choice is then
        // dropped without a message.
        if (!self || !editable()) co_return;
        if (size < 0) throw FormatException(QFileInfo(localPath).fileName() + QStringLiteral(" could not be read."));
        if (size == 0 || size > kMaxFileBytes) throw FormatException(QString::fromUtf8(kFileRefused));
        const auto read = [localPath] { return readAtMost(localPath, kMaxFileBytes); };
        QByteArray bytes = co_await worker::run(read);
        if (!self || !editable()) co_return;
        // The file may have changed between the check and the reading.
        if (bytes.isEmpty() || bytes.size() > kMaxFileBytes) throw FormatException(QString::fromUtf8(kFileRefused));
        // From here editable() is false and save refuses until sendUpload settles this upload. It
        // gets one request id for all its attempts.
        _pendingUpload = PendingUpload{.fieldKey = fieldKey,
                                       .fileName = QFileInfo(localPath).fileName(),
                                       .bytes = std::move(bytes),
                                       .requestId = net::newRequestId()};
        // Held from the choice on: until its outcome is known, every send is this same upload.
        _uploadWrite.hold(uploadSignature(*_pendingUpload), _pendingUpload->requestId);
    } catch (...) {
        if (!self) co_return;
        _errorText = api::errorText(std::current_exception());
        Q_EMIT updated();
        co_return;
    }
    co_await sendUpload();
}

QCoro::Task<> ApprovalPreparation::sendUpload() {
    if (!_pendingUpload || _saving || !_session || _session->isClosed()) co_return;
    const QPointer self(this);
    // A copy of its own, so the name and bytes stay valid across the wait whatever happens to the
    // member.
    const PendingUpload sending = *_pendingUpload;
    _upload = FileUploadProgress(sending.fileName, sending.bytes.size(), QStringLiteral("Processing file…"));
    _errorText.clear();
    setSaving(true);
    std::exception_ptr failure;
    try {
        ProgressCallback progress = [self](int64_t sent, int64_t) {
            if (!self || !self->_upload) return;
            self->_upload->update(sent);
            Q_EMIT self->updated();
        };
        FormFields fields{{QStringLiteral("answers"), QString::fromStdString(payload().dump())}};
        QList<UploadFile> files{UploadFile{sending.fileName, sending.bytes}};
        QString target = filePath(sending.fieldKey);
        ApiClient &client = _session->client();
        // Works for a single call, since it moves the callback, path, files and fields out. Its
        // references stay good because those locals live in the suspended coroutine until send
        // finishes.
        BusinessWrite::Start start = [&](const QString &requestId) {
            UploadOptions options{.onProgress = std::move(progress), .requestId = requestId};
            return client.uploadFiles(std::move(target), QStringLiteral("file"), std::move(files), std::move(fields),
                                      std::move(options));
        };
        // The signature must match the one passed to hold in choose, which ties this send to the
        // held request id.
        const Json reply = co_await _uploadWrite.send(uploadSignature(sending), std::move(start));
        if (!self) co_return;
        if (_session && !_session->isClosed()) {
            _preparation = JsonValues(reply).obj("preparation");
            // true marks a document as present and null, set by remove, as absent; the visibility
            // rule reads _answers, so other fields may show or hide.
            _answers[sending.fieldKey.toStdString()] = true;
            _pendingUpload.reset();
            _upload.reset();
            _documentsChanged = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        if (_upload) _upload->phase = UploadPhase::failed;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &error) {
            // An uncertain outcome keeps _pendingUpload, so sendUpload can repeat it under the
            // same id. A definite refusal clears it and opens the form again.
            if (_uploadWrite.uncertain()) {
                _errorText = QString::fromUtf8(kUnconfirmedUpload);
            } else {
                _errorText = error.message();
                _pendingUpload.reset();
                _upload.reset();
            }
        } catch (...) {
            // Other failures keep the upload too, marked failed, and it can be sent again.
            _errorText = api::errorText(std::current_exception());
        }
    }
    setSaving(false);
}

QCoro::Task<> ApprovalPreparation::remove(QString fieldKey) {
    if (_saving || !_session || _session->isClosed()) co_return;
    // After an uncertain removal editable() is false because of _write, and _pendingRemoval is
    // what lets the retry through.
    if (!editable() && !_pendingRemoval) co_return;
    const QPointer self(this);
    _pendingRemoval = fieldKey;
    _errorText.clear();
    setSaving(true);
    try {
        BusinessWriteOptions options{.method = QStringLiteral("DELETE")};
        QString target = filePath(fieldKey);
        const Json reply = co_await _write.run(_session->client(), std::move(target), std::move(options));
        if (!self) co_return;
        if (_session && !_session->isClosed()) {
            _preparation = JsonValues(reply).obj("preparation");
            _answers[fieldKey.toStdString()] = nullptr;
            _pendingRemoval.reset();
            _documentsChanged = true;
        }
    } catch (...) {
        if (!self) co_return;
        _errorText = _write.uncertain() ? QString::fromUtf8(kUnconfirmedWrite) : api::errorText(std::current_exception());
        // Kept while uncertain for that retry; a definite failure clears it, so the next removal
        // needs an editable form again.
        if (!_write.uncertain()) _pendingRemoval.reset();
    }
    setSaving(false);
}
