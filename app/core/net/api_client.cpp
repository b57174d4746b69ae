#include "core/net/api_client.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/base/json_exact.h"
#include "core/base/worker_task.h"
#include "core/net/upload_transport_io.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSet>
#include <cstring>

using namespace std::chrono_literals;

// What the client and every request it started share. Requests hold it, so a client destroyed
// with requests in flight leaves them a live HTTP client to end on.
struct ApiClientState {
    QString base;
    std::optional<QString> token;
    std::function<void()> onUnauthorized;
    Clock *clock;
    std::unique_ptr<QNetworkAccessManager> http = std::make_unique<QNetworkAccessManager>();
    // Requests with a progress callback go out through it: its own HTTP client, its own limits.
    std::unique_ptr<UploadTransport> transport;
    bool closed = false;
    bool unauthorizedReported = false;
    QSet<QNetworkReply *> inFlight;
};

namespace {

using State = std::shared_ptr<ApiClientState>;
using Millis = std::chrono::milliseconds;

constexpr auto kApiPrefix = "/api/v1/";
constexpr Millis kUploadTimeout = 3600s;
constexpr Millis kDownloadHeadTimeout = 30s;
// Reply bodies up to this size are decoded at once on the calling thread, where a worker's round
// trip would cost more than the decode; larger ones (long lists, whole documents: tens of
// milliseconds and more) on a worker, so the window keeps painting meanwhile.
constexpr qsizetype kInlineDecodeBytes = 256 * 1024;

QString attachmentMessage() { return QStringLiteral("The attachment could not be opened."); }
QString downloadFailedMessage() { return QStringLiteral("The file could not be downloaded. Please retry."); }
QString timedOutMessage() { return QStringLiteral("The workspace did not answer in time."); }

QUrl addressOf(const ApiClientState &state, const QString &path) {
    if (!path.startsWith(QLatin1String(kApiPrefix))) throw std::invalid_argument("Only workspace API paths are allowed.");
    return QUrl(state.base + path);
}

struct RawReply {
    int status = 0;
    QByteArray body;
};

// Follows one reply through its head and its end, each wait with its own limit on the client's
// clock. A limit that passes aborts the reply.
class ReplyWatch final : public QObject {
public:
    ReplyWatch(QNetworkReply *reply, Clock &clock) : _reply(reply), _timer(clock.createTimer(this)) {
        _timer->setSingleShot(true);
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::check);
        connect(reply, &QNetworkReply::finished, this, &ReplyWatch::check);
        connect(_timer, &ClockTimer::timeout, this, &ReplyWatch::expire);
    }

    bool timedOut() const { return _timedOut; }
    bool headArrived() const {
        return _reply->isFinished() || _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }

    QCoro::Task<> head(std::optional<Millis> limit) { return waitFor(Phase::Head, limit); }
    QCoro::Task<> end(std::optional<Millis> limit) { return waitFor(Phase::End, limit); }

private:
    enum class Phase { None, Head, End };

    bool reached() const { return _phase == Phase::Head ? headArrived() : _reply->isFinished(); }

    QCoro::Task<> waitFor(Phase phase, std::optional<Millis> limit) {
        _phase = phase;
        _woken = async::Completer<>();
        if (reached()) co_return;
        if (limit) {
            _timer->start(*limit);
        } else {
            _timer->stop();
        }
        auto woken = _woken.future();
        co_await std::move(woken);
        _timer->stop();
        _phase = Phase::None;
    }

    void check() {
        if (_phase != Phase::None && reached()) _woken.complete();
    }

    void expire() {
        _timedOut = true;
        _reply->abort();
        _woken.complete();
    }

    QNetworkReply *_reply;
    ClockTimer *_timer;
    Phase _phase = Phase::None;
    async::Completer<> _woken;
    bool _timedOut = false;
};

// A write's body, which the HTTP client can read once and never rewind. When a connection closes
// before any answer (a kept-alive connection the server had already closed, or a server that read
// the request and hung up), the HTTP client sends the request again on a new connection on its own,
// rewinding the body first; a body that cannot be rewound makes it fail the request instead. A
// write must not reach the server twice behind its caller's back: the caller learns that the
// outcome is unknown, and a held write resends it under its own request id if it wants to.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : _bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return _read >= _bytes.size(); }
    qint64 bytesAvailable() const override { return _bytes.size() - _read; }
    qint64 size() const override { return _bytes.size(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        if (atEnd()) return -1;
        const qint64 count = qMin(maxSize, bytesAvailable());
        std::memcpy(data, _bytes.constData() + _read, size_t(count));
        _read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray _bytes;
    qint64 _read = 0;
};

// Reads are safe to send again; every other method changes something on the server.
bool isWrite(const QByteArray &method) { return method != "GET" && method != "HEAD"; }

QNetworkReply *start(QNetworkAccessManager &http, QNetworkRequest outgoing, const HttpRequest &request) {
    if (!isWrite(request.method)) {
        return request.body.isEmpty() && request.method == "GET"
                   ? http.get(outgoing)
                   : http.sendCustomRequest(outgoing, request.method, request.body);
    }
    // Unbuffered and sized, so the HTTP client streams it as it is and has no copy of its own to
    // send again.
    outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    outgoing.setHeader(QNetworkRequest::ContentLengthHeader, qint64(request.body.size()));
    auto *body = new OneShotBody(request.body);
    QNetworkReply *reply = http.sendCustomRequest(outgoing, request.method, body);
    body->setParent(reply); // read until the reply is gone
    return reply;
}

struct ExchangeOptions {
    bool followRedirects = false;
    std::optional<Millis> headLimit{};
    std::optional<Millis> bodyLimit{};
    ProgressCallback onProgress{};           // body bytes; sends through the upload transport
    std::function<void(int status)> onHead{}; // runs once the head has arrived, before the body is read
};

// Coroutines here build every argument of an awaited call before the co_await: g++ 12 may destroy
// temporaries with destructors twice when they are made inside a co_await expression.

// The upload transport paces the body and keeps its own limits up to the reply head; the reply's
// body is read within the caller's limit.
QCoro::Task<RawReply> exchangeWithProgress(State state, HttpRequest request, ExchangeOptions options) {
    // Reports reach the caller only while the client is open.
    ProgressCallback onProgress = [state, report = std::move(options.onProgress)](qint64 sent, qint64 total) {
        if (!state->closed) report(sent, total);
    };
    auto sending = state->transport->send(std::move(request), std::move(onProgress));
    StreamedResponse response = co_await std::move(sending);
    if (options.onHead) options.onHead(response.statusCode());
    auto reading = response.readAll(options.bodyLimit);
    QByteArray body = co_await std::move(reading);
    co_return RawReply{response.statusCode(), std::move(body)};
}

// Sends one request and reads its whole reply. Any failure of the connection, a limit that passed
// or an abort by close() is an HttpException.
QCoro::Task<RawReply> exchange(State state, HttpRequest request, ExchangeOptions options) {
    if (options.onProgress) {
        auto exchanging = exchangeWithProgress(std::move(state), std::move(request), std::move(options));
        co_return co_await std::move(exchanging);
    }
    QNetworkRequest outgoing(request.url);
    if (!options.followRedirects) {
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    for (const auto &[name, value] : request.headers) outgoing.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply(start(*state->http, std::move(outgoing), request));
    state->inFlight.insert(reply.get());
    const auto leaveFlight = qScopeGuard([&state, &reply] { state->inFlight.remove(reply.get()); });

    ReplyWatch watch(reply.get(), *state->clock);
    auto head = watch.head(options.headLimit);
    co_await std::move(head);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (watch.timedOut()) throw HttpException(timedOutMessage().toStdString());
    if (!status.isValid()) throw HttpException(reply->errorString().toStdString());
    if (options.onHead) options.onHead(status.toInt());

    auto end = watch.end(options.bodyLimit);
    co_await std::move(end);
    if (watch.timedOut()) throw HttpException(timedOutMessage().toStdString());
    if (http::isTransportFailure(reply->error(), status.toInt())) {
        throw HttpException(reply->errorString().toStdString());
    }
    // Read again: after a followed redirect the head that arrived first was the redirect's.
    co_return RawReply{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

std::optional<QString> textOf(const Json &object, const char *key) {
    const Json &value = JsonValues(object).value(key);
    if (value.is_null()) return std::nullopt;
    return json::toQString(json::textForm(value));
}

// Nothing for a body that is not JSON or is nested too deeply to be safe to hold.
std::optional<Json> decodeReply(const QByteArray &body, bool exactNumbers) {
    try {
        return exactNumbers ? json::decodeExact(body) : json::decode(body);
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<Json>> decodeReplyBody(QByteArray body, bool exactNumbers) {
    if (body.isEmpty()) co_return Json::object();
    if (body.size() <= kInlineDecodeBytes) co_return decodeReply(body, exactNumbers);
    auto decoding = worker::run([body = std::move(body), exactNumbers] { return decodeReply(body, exactNumbers); });
    co_return co_await std::move(decoding);
}

ApiException refusal(int status, const Json &reply) {
    const QString code = textOf(reply, "code").value_or(textOf(reply, "error").value_or(api::kRequestFailedCode));
    const QString message = textOf(reply, "message").value_or(api::requestFailedMessage());
    const JsonValues values(reply);
    Json fields = api::object(values.value("fields").is_null() ? values.value("errors") : values.value("fields"));
    if (!values.value("suggested_name").is_null()) fields["suggested_name"] = values.value("suggested_name");
    return ApiException(status, code, message, std::move(fields));
}

QCoro::Task<Json> send(State state, HttpRequest request, SendOptions options, bool exactNumbers = false) {
    if (state->closed) throw api::cancelledError();
    request.headers.emplaceBack("Accept", "application/json");
    if (state->token) request.headers.emplaceBack("Authorization", "Bearer " + state->token->toUtf8());
    try {
        ExchangeOptions exchangeOptions{
            .headLimit = options.timeout,
            .bodyLimit = options.timeout,
            .onProgress = options.onProgress,
            .onHead =
                [state](int status) {
                    // Flag first: a callback that starts further requests must not report again.
                    if (status != 401 || state->unauthorizedReported) return;
                    state->unauthorizedReported = true;
                    if (state->onUnauthorized) state->onUnauthorized();
                },
        };
        auto exchanging = exchange(state, std::move(request), std::move(exchangeOptions));
        RawReply reply = co_await std::move(exchanging);
        auto decoding = decodeReplyBody(std::exchange(reply.body, {}), exactNumbers);
        std::optional<Json> decoded = co_await std::move(decoding);
        if (!decoded) throw ApiException(reply.status, api::kInvalidResponseCode, api::invalidResponseMessage());
        Json object = decoded->is_object() ? std::move(*decoded) : Json::object();
        if (reply.status >= 200 && reply.status <= 299) {
            // Whatever the server did, the caller has moved on: a closed session takes no results.
            if (state->closed) throw api::cancelledError();
            co_return object;
        }
        throw refusal(reply.status, object);
    } catch (const ApiException &) {
        throw;
    } catch (...) {
        throw state->closed ? api::cancelledError() : api::networkError();
    }
}

QCoro::Task<Json> request(State state, QString path, RequestOptions options) {
    const bool exactNumbers = options.exactNumbers;
    HttpRequest outgoing{.method = options.method.toUtf8(), .url = addressOf(*state, path)};
    if (options.body) {
        outgoing.body = json::dumpBytes(*options.body);
        outgoing.headers.emplaceBack("Content-Type", "application/json");
    }
    if (!options.requestId.isEmpty()) outgoing.headers.emplaceBack("Idempotency-Key", options.requestId.toUtf8());
    SendOptions sendOptions{.timeout = options.timeout};
    auto sending = send(std::move(state), std::move(outgoing), std::move(sendOptions), exactNumbers);
    co_return co_await std::move(sending);
}

QCoro::Task<Json> upload(State state, QString path, QString fieldName, QList<UploadFile> files, FormFields fields,
                         UploadOptions options) {
    const QUrl url = addressOf(*state, path);
    const auto body = std::make_shared<const MultipartBody>(fieldName, files, fields);
    files.clear(); // the body holds its own copy; do not keep two while the upload runs
    HttpRequest outgoing{
        .method = "POST", .url = url, .headers = {{"Content-Type", body->contentType()}}, .body = body->bytes()};
    if (!options.requestId.isEmpty()) outgoing.headers.emplaceBack("Idempotency-Key", options.requestId.toUtf8());
    SendOptions sendOptions{.timeout = kUploadTimeout};
    if (options.onProgress) {
        sendOptions.onProgress = [body, onProgress = std::move(options.onProgress)](qint64 sent, qint64) {
            onProgress(body->fileBytesSent(sent), body->fileTotal());
        };
    }
    auto sending = send(std::move(state), std::move(outgoing), std::move(sendOptions));
    co_return co_await std::move(sending);
}

// A byte download: connection failures and time-outs pass as they came, as HttpException.
QCoro::Task<RawReply> fetchBytes(State state, HttpRequest request, ExchangeOptions options) {
    try {
        auto exchanging = exchange(state, std::move(request), std::move(options));
        co_return co_await std::move(exchanging);
    } catch (const HttpException &) {
        if (!state->closed) throw;
    }
    throw api::cancelledError();
}

QCoro::Task<QByteArray> tokenBytes(State state, QString path) {
    if (state->closed) throw api::cancelledError();
    HttpRequest outgoing{.url = addressOf(*state, path)};
    if (state->token) outgoing.headers.emplaceBack("Authorization", "Bearer " + state->token->toUtf8());
    ExchangeOptions options{.headLimit = kDownloadHeadTimeout};
    auto fetching = fetchBytes(state, std::move(outgoing), std::move(options));
    const RawReply reply = co_await std::move(fetching);
    if (reply.status != 200) throw ApiException(reply.status, api::kAttachmentCode, attachmentMessage());
    if (state->closed) throw api::cancelledError();
    co_return reply.body;
}

QCoro::Task<QByteArray> plainBytes(State state, QUrl address) {
    if (state->closed) throw api::cancelledError();
    // A plain fetch: the address carries its own authorisation, and the token stays with the workspace.
    ExchangeOptions options{.followRedirects = true};
    auto fetching = fetchBytes(state, HttpRequest{.url = std::move(address)}, std::move(options));
    const RawReply download = co_await std::move(fetching);
    if (download.status != 200) throw ApiException(download.status, api::kDownloadFailedCode, downloadFailedMessage());
    if (state->closed) throw api::cancelledError();
    co_return download.body;
}

} // namespace

ApiClient::ApiClient(QString base, std::optional<QString> token, ApiClientOptions options)
    : _state(std::make_shared<ApiClientState>()) {
    _state->base = std::move(base);
    _state->token = std::move(token);
    _state->onUnauthorized = std::move(options.onUnauthorized);
    _state->clock = options.clock ? options.clock : &Clock::system();
    _state->transport = upload_transport_io::createUploadTransport(*_state->clock);
}

ApiClient::~ApiClient() { close(); }

const QString &ApiClient::base() const { return _state->base; }

const std::optional<QString> &ApiClient::token() const { return _state->token; }

bool ApiClient::isClosed() const { return _state->closed; }

QNetworkAccessManager *ApiClient::httpClient() const { return _state->http.get(); }

QCoro::Task<Json> ApiClient::request(QString path, RequestOptions options) {
    return ::request(_state, std::move(path), std::move(options));
}

QCoro::Task<Json> ApiClient::uploadFiles(QString path, QString fieldName, QList<UploadFile> files, FormFields fields,
                                         UploadOptions options) {
    return upload(_state, std::move(path), std::move(fieldName), std::move(files), std::move(fields),
                  std::move(options));
}

QCoro::Task<Json> ApiClient::uploadFile(QString path, QString fieldName, QString fileName, QByteArray bytes,
                                        ProgressCallback onProgress, UploadFileOptions options) {
    return upload(_state, std::move(path), std::move(fieldName), {UploadFile{std::move(fileName), std::move(bytes)}},
                  std::move(options.fields), {.onProgress = std::move(onProgress)});
}

QCoro::Task<QByteArray> ApiClient::bytes(QString path) { return tokenBytes(_state, std::move(path)); }

QCoro::Task<QByteArray> ApiClient::plainBytes(QUrl address) { return ::plainBytes(_state, std::move(address)); }

void ApiClient::close() {
    if (_state->closed) return;
    _state->closed = true;
    // Aborting ends each reply with an error its request turns into "cancelled"; nothing is resumed
    // from inside this call.
    const auto inFlight = _state->inFlight;
    for (QNetworkReply *reply : inFlight) reply->abort();
    _state->http->clearConnectionCache();
    _state->transport->close();
}

QCoro::Task<Json> ApiClient::send(HttpRequest request, SendOptions options) {
    return ::send(_state, std::move(request), std::move(options));
}

QUrl ApiClient::uri(const QString &path) const { return addressOf(*_state, path); }

