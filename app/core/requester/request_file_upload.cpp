#include "core/requester/request_file_upload.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/multipart_body.h"
#include "core/net/request_id.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"

#include <QCryptographicHash>
#include <QList>

// The picked file with everything its sends share: the same path, bytes, revision and request id
// every time, and the signature the held write knows them by.
struct RequestFileUpload::Held {
    int64_t requestId = 0;
    QString path;
    QString fileName;
    QByteArray bytes;
    QString revision;
    QString key;
    QString signature;
};

namespace {

QCoro::Task<Json> uploadFieldFile(ApiClient *client, std::shared_ptr<const RequestFileUpload::Held> held,
                                  QString idempotencyKey) {
    QList<UploadFile> files;
    files.append(UploadFile{held->fileName, held->bytes});
    FormFields fields;
    fields.emplace_back(QStringLiteral("revision"), held->revision);
    UploadOptions options{.requestId = std::move(idempotencyKey)};
    Json reply = co_await client->uploadFiles(held->path, QStringLiteral("file"), std::move(files), std::move(fields),
                                              std::move(options));
    // Checked inside the held write: a reply that does not show the request with a revision
    // leaves the upload unconfirmed, so a retry goes out under the same key.
    const Json item = JsonValues(reply).obj("item");
    const JsonValues read(item);
    if (read.number("id") != held->requestId || read.text("revision").isEmpty()) {
        throw ApiException(200, QStringLiteral("invalid_response"), QString::fromUtf8(RequestFileUpload::kUnconfirmed));
    }
    co_return reply;
}

} // namespace

RequestFileUpload::RequestFileUpload(Session &session, RequesterDraft &draft, QObject *parent)
    : Notifier(parent), _session(&session), _draft(&draft) {}

RequestFileUpload::~RequestFileUpload() = default;

bool RequestFileUpload::closed() const {
    return _disposed || !_session || _session->isClosed() || !_draft || _draft->disposed();
}

void RequestFileUpload::notify() {
    if (!closed()) notifyChanged();
}

bool RequestFileUpload::uploading() const { return _uploading; }

bool RequestFileUpload::held() const { return _held != nullptr; }

const QString &RequestFileUpload::error() const { return _error; }

void RequestFileUpload::setError(QString error) {
    _error = std::move(error);
    notify();
}

void RequestFileUpload::dispose() {
    _disposed = true;
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

QCoro::Task<> RequestFileUpload::start(QString fieldKey, QString fileName, QByteArray bytes) {
    if (closed() || _uploading || _held || !_draft->id()) co_return;
    const int64_t id = *_draft->id();
    auto held = std::make_shared<Held>();
    held->requestId = id;
    held->path = requester::path(_draft->area()) + QLatin1Char('/') + QString::number(id) + QStringLiteral("/fields/") +
                 request_form::keySegment(fieldKey) + QStringLiteral("/file");
    held->fileName = std::move(fileName);
    held->bytes = std::move(bytes);
    held->revision = JsonValues(_draft->item()).text("revision");
    // Made once, when the file is picked: every send of this file goes under it.
    held->key = net::newRequestId();
    const QByteArray digest = QCryptographicHash::hash(held->bytes, QCryptographicHash::Sha256).toHex();
    held->signature = json::toQString(json::dump(Json::array({"POST", held->path.toStdString(),
                                                              held->fileName.toStdString(), digest.toStdString(),
                                                              held->revision.toStdString()})));
    _held = std::move(held);
    _error.clear();
    co_await send();
}

QCoro::Task<> RequestFileUpload::send() {
    if (closed() || _uploading || !_held) co_return;
    QPointer self(this);
    const std::shared_ptr<const Held> held = _held;
    _uploading = true;
    _error.clear();
    notify();
    try {
        ApiClient *client = &_session->client();
        _write.hold(held->signature, held->key);
        BusinessWrite::Start start = [client, held](const QString &requestId) {
            return uploadFieldFile(client, held, requestId);
        };
        const Json reply = co_await _write.send(held->signature, std::move(start));
        if (!self) co_return;
        _uploading = false;
        if (closed()) co_return;
        _held.reset();
        // The server copy replaces the form's values and answers; the draft counts as unchanged.
        _draft->accept(JsonValues(reply).obj("item"));
    } catch (...) {
        if (!self) co_return;
        _uploading = false;
        if (closed()) co_return;
        // Held while the server may have taken it; refused (or never sent), it is over.
        if (_write.uncertain()) {
            _error = QString::fromUtf8(kUnconfirmed);
        } else {
            _held.reset();
            _write.forget();
            _error = api::errorText(std::current_exception());
        }
    }
    notify();
}
