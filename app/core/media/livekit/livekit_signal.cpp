/*
 * Runs the signalling side of a call over one web socket. join() opens the socket and suspends on
 * _pending until the server's join reply completes it or a leave, an error, a close or the timeout
 * fails it. Once join() resumes with a reply it sets _joined, which lets send() write and
 * onBinary() emit received, and starts the pings. A connection lost after that is reported by
 * dropped. Every ending goes through closeSocket(), which resets this state so that join() can be
 * called again.
 */
#include "livekit_signal.h"

#include "core/base/async.h"
#include "core/base/errors.h"

#include <QDateTime>
#include <QPointer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// The protocol revision this client speaks: the join reply carries the ping settings, the
// subscriber connection is offered by the server, and leaves carry an action.
constexpr auto kProtocolVersion = "9";

QString unreachableText() { return QStringLiteral("Unable to reach the media server."); }
QString refusedText() { return QStringLiteral("The media server refused to let you join."); }
QString silentText() { return QStringLiteral("The media server did not answer."); }
QString endedText() { return QStringLiteral("The media server ended the call."); }

} // namespace

// One attempt to join. Its pointer is compared with _pending, so a late timeout or a finished
// attempt cannot disturb a newer one.
struct LiveKitSignal::PendingJoin {
    async::Completer<livekit::JoinResponse> done;
    QTimer timeout;
};

LiveKitSignal::LiveKitSignal(QObject *parent) : QObject(parent) {
    _pingTimer.setSingleShot(false);
    _pongDeadline.setSingleShot(true);
    connect(&_pingTimer, &QTimer::timeout, this, &LiveKitSignal::ping);
    // The socket is closed before dropped is emitted, so a handler that joins again at once does
    // not have its new socket closed here.
    connect(&_pongDeadline, &QTimer::timeout, this, [this] {
        closeSocket();
        Q_EMIT dropped(QStringLiteral("The media server stopped answering."));
    });
}

LiveKitSignal::~LiveKitSignal() {
    if (_pending) _pending->done.fail(std::make_exception_ptr(StateException(endedText())));
    closeSocket();
}

// Maps http to ws and https to wss and adds the endpoint to the path: https with the path /a/
// becomes wss with /a/rtc. Another scheme, an empty host or an empty token throws. A query or
// fragment already in the address is discarded.
QUrl LiveKitSignal::joinAddress(const QString &serverUrl, const QString &token) {
    QUrl url(serverUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) url.setScheme(QStringLiteral("wss"));
    else if (scheme == QLatin1String("http")) url.setScheme(QStringLiteral("ws"));
    else if (scheme != QLatin1String("wss") && scheme != QLatin1String("ws")) url = QUrl();
    if (!url.isValid() || url.host().isEmpty() || token.isEmpty())
        throw FormatException(QStringLiteral("The call's media server address is not valid."));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/rtc"));
    QUrlQuery query;
    // QUrlQuery expects encoded values; a raw plus sign would stay as it is and could be read as a
    // space.
    query.addQueryItem(QStringLiteral("access_token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    query.addQueryItem(QStringLiteral("auto_subscribe"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
    query.addQueryItem(QStringLiteral("protocol"), QString::fromLatin1(kProtocolVersion));
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

QCoro::Task<livekit::JoinResponse> LiveKitSignal::join(QString serverUrl, QString token) {
    // Built before anything is torn down, so a bad address throws and leaves the current
    // connection as it was.
    const QUrl address = joinAddress(serverUrl, token);
    if (_pending) _pending->done.fail(std::make_exception_ptr(StateException(endedText())));
    closeSocket();
    _token = token;
    auto pending = std::make_shared<PendingJoin>();
    _pending = pending;

    _socket = std::make_unique<QWebSocket>();
    QWebSocket *socket = _socket.get();
    connect(socket, &QWebSocket::binaryMessageReceived, this, &LiveKitSignal::onBinary);
    connect(socket, &QWebSocket::disconnected, this, &LiveKitSignal::onClosed);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        // Errors after the join has finished are left to onClosed().
        if (!_pending || socket != _socket.get()) return;
        // The handshake's status line is the only place a refused token shows.
        const QString why = socket->errorString();
        const bool refused = why.contains(QLatin1String("401")) || why.contains(QLatin1String("403"));
        _pending->done.fail(std::make_exception_ptr(StateException(refused ? refusedText() : unreachableText())));
    });
    pending->timeout.setSingleShot(true);
    connect(&pending->timeout, &QTimer::timeout, this, [this, pending] {
        if (_pending != pending) return;
        pending->done.fail(std::make_exception_ptr(StateException(silentText())));
    });
    pending->timeout.start(_joinTimeout);
    socket->open(address);

    // This object may be destroyed during the wait, so no member is touched afterwards until self
    // has been checked.
    QPointer self(this);
    std::exception_ptr failure;
    livekit::JoinResponse reply;
    try {
        reply = co_await pending->done.future();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        throw StateException(endedText());
    }
    if (_pending == pending) _pending.reset();
    pending->timeout.stop();
    if (failure) {
        // A newer join() may already have put its own socket here, which must stay open.
        if (_socket.get() == socket) closeSocket();
        std::rethrow_exception(failure);
    }
    _joined = true;
    // The server gives seconds and the timers take milliseconds: 15 becomes 15000. Zero leaves the
    // pong deadline unused.
    _pingTimeout = reply.ping_timeout() > 0 ? reply.ping_timeout() * 1000 : 0;
    if (reply.ping_interval() > 0) _pingTimer.start(reply.ping_interval() * 1000);
    co_return reply;
}

void LiveKitSignal::send(const livekit::SignalRequest &request) {
    // Requests made before the join or after a close are dropped silently, not queued.
    if (!_joined || !_socket) return;
    std::string bytes;
    request.SerializeToString(&bytes);
    _socket->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void LiveKitSignal::leave() {
    if (_joined) {
        livekit::SignalRequest request;
        request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
        request.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
        send(request);
        // closeSocket() aborts the connection, which discards unsent data, so the leave is pushed
        // out first.
        if (_socket) _socket->flush();
    }
    if (_pending) _pending->done.fail(std::make_exception_ptr(StateException(endedText())));
    closeSocket();
}

void LiveKitSignal::onBinary(const QByteArray &data) {
    livekit::SignalResponse response;
    // A message this client cannot read is skipped; the connection goes on.
    if (!response.ParseFromArray(data.constData(), int(data.size()))) return;
    // Until join() has resumed, only a join or a leave counts, and neither is emitted through
    // received.
    if (!_joined) {
        if (!_pending) return;
        if (response.has_join()) _pending->done.complete(response.join());
        else if (response.has_leave()) _pending->done.fail(std::make_exception_ptr(StateException(endedText())));
        return;
    }
    switch (response.message_case()) {
    case livekit::SignalResponse::kRefreshToken:
        // An empty refresh keeps the previous token.
        if (!response.refresh_token().empty()) _token = QString::fromStdString(response.refresh_token());
        break;
    case livekit::SignalResponse::kPong:
    case livekit::SignalResponse::kPongResp: _pongDeadline.stop(); break;
    default: break;
    }
    Q_EMIT received(response);
}

void LiveKitSignal::onClosed() {
    // Read before closeSocket() clears it. A failed join reaches its caller as an exception, so
    // dropped is kept for connections that had joined.
    const bool wasJoined = _joined;
    if (_pending) _pending->done.fail(std::make_exception_ptr(StateException(unreachableText())));
    closeSocket();
    if (wasJoined) Q_EMIT dropped(unreachableText());
}

void LiveKitSignal::ping() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Both forms: servers of older protocol revisions answer only the plain number.
    livekit::SignalRequest plain;
    plain.set_ping(now);
    send(plain);
    livekit::SignalRequest request;
    request.mutable_ping_req()->set_timestamp(now);
    send(request);
    // A running deadline is not restarted, or pings more frequent than the timeout would postpone
    // it forever. With pings every 10 s and a timeout of 15 s, an unanswered ping ends the
    // connection 15 s later, despite the ping in between.
    if (_pingTimeout > 0 && !_pongDeadline.isActive()) _pongDeadline.start(_pingTimeout);
}

// May be called repeatedly; without a socket it only resets the flag and timers. It leaves
// _pending alone, so callers fail a waiting join themselves.
void LiveKitSignal::closeSocket() {
    _joined = false;
    _pingTimer.stop();
    _pongDeadline.stop();
    if (!_socket) return;
    QWebSocket *socket = _socket.release();
    // Detached before the abort, so the resulting disconnected signal does not reach onClosed()
    // and report a deliberate close as a loss.
    socket->disconnect(this);
    socket->abort();
    // Possibly inside one of its own signals.
    socket->deleteLater();
}
