#include "core/net/upload_transport_io.h"

#include "core/base/async.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSet>
#include <cstring>
#include <functional>

using Millis = std::chrono::milliseconds;

struct UploadTransportState {
    explicit UploadTransportState(Clock &clock)
        : clock(clock) {}

    Clock &clock;
    QNetworkAccessManager http;
    bool closed = false;
    QSet<QNetworkReply *> open;      // sends that have not returned yet
    QSet<QNetworkReply *> streaming; // responses handed out; their connections end with the transport
};

namespace {

using State = std::shared_ptr<UploadTransportState>;

QByteArray abortedMessage() {
    return QByteArrayLiteral("Request has been aborted");
}

// The request body as the HTTP client reads it: only the bytes released so far are readable, so
// each slice is handed to the connection on its own, and nothing more once the request is aborted.
// The client takes more only as its connection writes out what it holds, so a slice that has been
// taken has reached the connection.
class SliceFeed final : public QIODevice {
public:
    explicit SliceFeed(QByteArray body)
        : _body(std::move(body)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return _read >= _body.size(); }
    qint64 bytesAvailable() const override { return _released - _read; }

    // Bytes the HTTP client has taken so far.
    qint64 taken() const { return _read; }
    // Called after the client has taken bytes.
    void onTaken(std::function<void()> callback) { _onTaken = std::move(callback); }

    void release(qint64 upTo) {
        _released = qMin(upTo, qint64(_body.size()));
        Q_EMIT readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        if (atEnd()) return -1;
        const qint64 count = qMin(maxSize, _released - _read);
        if (count <= 0) return 0;
        std::memcpy(data, _body.constData() + _read, size_t(count));
        _read += count;
        if (_onTaken) _onTaken();
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray _body;
    qint64 _released = 0;
    qint64 _read = 0;
    std::function<void()> _onTaken;
};

// Follows a reply while the body goes out and the head comes back, and lets one coroutine wait for
// a condition on it with a time limit on the transport's clock.
class ReplyWatch final : public QObject {
public:
    ReplyWatch(QNetworkReply *reply, Clock &clock)
        : _reply(reply)
        , _timer(clock.createTimer(this)) {
        _timer->setSingleShot(true);
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::check);
        connect(reply, &QNetworkReply::finished, this, &ReplyWatch::check);
        connect(_timer, &ClockTimer::timeout, this, [this] {
            _timedOut = true;
            _woken.complete();
        });
    }

    // Something the awaited condition depends on has changed.
    void check() {
        if (_reached && _reached()) _woken.complete();
    }
    bool headArrived() const { return _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }
    // The reply will not move any further: finished, by its end, an error or an abort.
    bool ended() const { return _reply->isFinished(); }

    // False when the limit passed first.
    QCoro::Task<bool> waitUntil(std::function<bool()> reached, std::optional<Millis> limit) {
        if (reached()) co_return true;
        _reached = std::move(reached);
        _woken = async::Completer<>();
        _timedOut = false;
        if (limit) _timer->start(*limit);
        co_await _woken.future();
        _timer->stop();
        _reached = nullptr;
        co_return !_timedOut;
    }

private:
    QNetworkReply *_reply;
    ClockTimer *_timer;
    std::function<bool()> _reached;
    async::Completer<> _woken;
    bool _timedOut = false;
};

QNetworkRequest outgoingRequest(const HttpRequest &request) {
    QNetworkRequest outgoing(request.url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1, streaming the body as it is released rather than buffering it first.
    outgoing.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    for (const auto &[name, value] : request.headers) {
        // The length is the body's own; a second, different one would break the framing.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) continue;
        outgoing.setRawHeader(name, value);
    }
    outgoing.setHeader(QNetworkRequest::ContentLengthHeader, qint64(request.body.size()));
    return outgoing;
}

} // namespace

UploadCancelledException::UploadCancelledException()
    : HttpException("Upload cancelled.") {
}

// The steps of one send, with access to StreamedResponse's private constructor.
struct UploadTransportSend {
    static QCoro::Task<StreamedResponse> run(State state, HttpRequest request, ProgressCallback onProgress) {
        using namespace upload_transport_io;
        if (state->closed) throw UploadCancelledException();

        const qint64 total = request.body.size();
        const QNetworkRequest outgoing = outgoingRequest(request);
        auto *feed = new SliceFeed(std::move(request.body));
        QNetworkReply *reply = state->http.sendCustomRequest(outgoing, request.method, feed);
        feed->setParent(reply); // the client reads it until the reply is gone
        std::unique_ptr<QNetworkReply> owned(reply);
        state->open.insert(reply);
        const auto leaveOpen = qScopeGuard([&state, reply] { state->open.remove(reply); });

        ReplyWatch watch(reply, state->clock);
        feed->onTaken([&watch] { watch.check(); });
        // The feed outlives this send when the response is handed out.
        const auto unhook = qScopeGuard([feed] { feed->onTaken({}); });
        try {
            // Opening the connection has no event of its own here: its limit goes to the first
            // slice, or to the head of an empty body.
            Millis connectAllowance = kConnectTimeout;
            qint64 sent = 0;
            while (sent < total) {
                if (state->closed) throw UploadCancelledException();
                // A server that answered (or hung up) before taking the whole body gets no more.
                if (watch.ended() || watch.headArrived()) break;
                const qint64 end = qMin(sent + kSliceBytes, total);
                feed->release(end);
                auto flushing = watch.waitUntil(
                    [&watch, feed, end] { return feed->taken() >= end || watch.ended() || watch.headArrived(); },
                    connectAllowance + kSliceTimeout);
                const bool flushed = co_await std::move(flushing);
                connectAllowance = Millis(0);
                if (state->closed) throw UploadCancelledException();
                if (!flushed) throw HttpException("The upload stalled: the connection took no data in time.");
                if (feed->taken() < end) break;
                sent = end;
                if (onProgress) onProgress(sent, total);
            }
            if (state->closed) throw UploadCancelledException();

            auto answering = watch.waitUntil([&watch] { return watch.headArrived() || watch.ended(); },
                                             connectAllowance + kHeadTimeout);
            const bool answered = co_await std::move(answering);
            if (!answered) throw HttpException("The workspace did not answer the upload in time.");
            if (!watch.headArrived()) {
                if (state->closed || reply->error() == QNetworkReply::OperationCanceledError) {
                    throw HttpException(abortedMessage().toStdString());
                }
                throw HttpException(reply->errorString().toStdString());
            }
        } catch (...) {
            reply->abort();
            throw;
        }
        co_return StreamedResponse(state, owned.release());
    }
};

StreamedResponse::StreamedResponse(std::shared_ptr<UploadTransportState> state, QNetworkReply *reply)
    : _state(std::move(state))
    , _reply(reply) {
    _statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    _headers = reply->rawHeaderPairs();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() >= 0) _contentLength = length.toLongLong();
    _state->streaming.insert(reply);
}

StreamedResponse::StreamedResponse(StreamedResponse &&other) noexcept
    : _state(std::move(other._state))
    , _reply(std::exchange(other._reply, nullptr))
    , _statusCode(other._statusCode)
    , _headers(std::move(other._headers))
    , _contentLength(other._contentLength) {
}

StreamedResponse &StreamedResponse::operator=(StreamedResponse &&other) noexcept {
    // What this response held goes with other, which releases it.
    std::swap(_state, other._state);
    std::swap(_reply, other._reply);
    std::swap(_statusCode, other._statusCode);
    std::swap(_headers, other._headers);
    std::swap(_contentLength, other._contentLength);
    return *this;
}

StreamedResponse::~StreamedResponse() {
    if (!_reply) return;
    _state->streaming.remove(_reply);
    if (!_reply->isFinished()) _reply->abort();
    delete _reply;
}

QByteArray StreamedResponse::header(QByteArrayView name) const {
    for (const auto &[key, value] : _headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

QIODevice *StreamedResponse::body() const {
    return _reply;
}

QCoro::Task<QByteArray> StreamedResponse::readAll(std::optional<Millis> limit) {
    if (!_reply) throw HttpException("This response has been handed on.");
    QNetworkReply *reply = _reply; // lives as long as this response, which the caller keeps while reading
    const State state = _state;
    const int status = _statusCode;
    ReplyWatch watch(reply, state->clock);
    auto ending = watch.waitUntil([&watch] { return watch.ended(); }, limit);
    const bool ended = co_await std::move(ending);
    if (!ended) {
        reply->abort();
        throw HttpException("The workspace did not send the whole reply in time.");
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) throw HttpException(abortedMessage().toStdString());
    if (http::isTransportFailure(reply->error(), status)) throw HttpException(reply->errorString().toStdString());
    co_return reply->readAll();
}

namespace {

class NativeUploadTransport final : public UploadTransport {
public:
    explicit NativeUploadTransport(Clock &clock)
        : _state(std::make_shared<UploadTransportState>(clock)) {}
    ~NativeUploadTransport() override { close(); }

    QCoro::Task<StreamedResponse> send(HttpRequest request, ProgressCallback onProgress) override {
        return UploadTransportSend::run(_state, std::move(request), std::move(onProgress));
    }

    void close() override {
        if (_state->closed) return;
        _state->closed = true;
        // Aborting ends each reply at once; the sends and readers waiting on them resume later, on
        // the event loop, never inside this call.
        const QSet<QNetworkReply *> replies = _state->open + _state->streaming;
        for (QNetworkReply *reply : replies)
            reply->abort();
        _state->http.clearConnectionCache();
    }

    bool isClosed() const override { return _state->closed; }

private:
    State _state;
};

} // namespace

namespace upload_transport_io {

std::unique_ptr<UploadTransport> createUploadTransport(Clock &clock) {
    return std::make_unique<NativeUploadTransport>(clock);
}

} // namespace upload_transport_io
