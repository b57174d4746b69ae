/*
 * Keeps one WebSocket subscribed to a user's private channel and hands chosen events to listeners.
 * connect() opens the socket; the server's greeting brings a socket id, which is authorised and
 * answered with a subscribe frame, and the confirmation makes the state Subscribed. A failed
 * connection usually goes through reconnect(), which drops the socket and schedules another
 * attempt with a growing delay. A generation number, taken at each connect and invalidated by
 * disconnect(), lets late signals and replies of an earlier socket be ignored. Health means
 * subscribed with a recent frame, and its changes are signalled.
 */
#include "core/net/realtime.h"
#include "core/net/realtime_events.h"

#include "core/base/api.h"
#include "core/base/query.h"

#include <QLoggingCategory>
#include <QWebSocket>
#include <algorithm>

Q_LOGGING_CATEGORY(lcRealtime, "orvel.realtime", QtWarningMsg)

namespace realtime {

namespace {

constexpr auto kConnectionEstablished = "pusher:connection_established";
constexpr auto kSubscriptionSucceeded = "pusher_internal:subscription_succeeded";
constexpr auto kPing = "pusher:ping";
constexpr auto kPong = "pusher:pong";
constexpr auto kSubscribe = "pusher:subscribe";

// The hosted service's address for a cluster, used when the settings name no host.
QString clusterHost(const QString &cluster) {
    return QStringLiteral("ws-%1.pusher.com").arg(cluster.isEmpty() ? QStringLiteral("mt1") : cluster);
}

// "data" arrives as an object or as a text holding JSON; anything else, or a text that is not
// JSON, reads as an empty object so that the event itself still counts.
Json eventData(const Json &value) {
    if (value.is_string()) {
        const auto decoded = json::decode(std::string_view(value.get_ref<const std::string &>()));
        return decoded ? api::object(*decoded) : Json::object();
    }
    return api::object(value);
}

Json frame(const char *event, Json data = Json::object()) {
    Json out = Json::object();
    out["event"] = event;
    out["data"] = std::move(data);
    return out;
}

} // namespace

Json authorizationBody(const QString &socketId, const QString &channel) {
    Json body = Json::object();
    body["socket_id"] = socketId.toStdString();
    body["channel_name"] = channel.toStdString();
    return body;
}

bool isHandedOn(const QString &event) {
    return event == QLatin1String(kMessageSent) || event.startsWith(QLatin1String(kCallPrefix));
}

namespace {
// A static inside a function exists from its first use, whatever the order in which other units
// are initialised. There is one predicate for the whole process, and handOnAlso() replaces it.
std::function<bool(const QString &)> &alsoHandedOn() {
    static std::function<bool(const QString &)> wanted;
    return wanted;
}
} // namespace

void handOnAlso(std::function<bool(const QString &event)> wanted) {
    alsoHandedOn() = std::move(wanted);
}

bool handedOn(const QString &event) {
    return isHandedOn(event) || (alsoHandedOn() && alsoHandedOn()(event));
}

// With scheme "http" and port 70000 the result is ws on port 80; any other scheme gives wss, where
// the same port becomes 443. Without a key there is no address.
std::optional<QUrl> address(const Json &settings) {
    const JsonValues values(settings);
    const QString key = values.text("key");
    if (key.isEmpty()) return std::nullopt;
    const bool plain = values.text("scheme") == QLatin1String("http");
    QString host = values.text("host");
    if (host.isEmpty()) host = clusterHost(values.text("cluster"));
    int64_t port = values.number("port");
    if (port < 1 || port > 65535) port = plain ? 80 : 443;

    QUrl url;
    url.setScheme(plain ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setHost(host);
    url.setPort(static_cast<int>(port));
    // The key is one path segment, whatever characters the server put in it.
    url.setPath(QStringLiteral("/app/") + query::component(key), QUrl::TolerantMode);
    url.setQuery(QStringLiteral("protocol=7&client=%1&version=1.0&flash=false").arg(QLatin1String(kClientName)));
    return url;
}

} // namespace realtime

namespace {

// No earlier failure gives 1 s, one gives 2 s, three give 8 s and five or more 32 s, each cut to
// kMaxRetryDelay when that is shorter. The limit on the exponent also keeps the shift in range for
// a large count.
std::chrono::milliseconds retryDelay(int failuresBefore) {
    const auto exponent = std::min(failuresBefore, 5);
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(1 << exponent), Realtime::kMaxRetryDelay);
}

// Close codes of the protocol: the server refuses this client as it is (4000-4099), asks it to
// come back after a pause (4100-4199) or at once (4200-4299).
bool refusedForGood(int code) {
    return code >= 4000 && code <= 4099;
}
bool reconnectAtOnce(int code) {
    return code >= 4200 && code <= 4299;
}

} // namespace

Realtime::Realtime(Authorizer authorize, Json settings, int64_t userId, QObject *parent, Clock &clock,
                   SocketFactory socketFactory)
    : QObject(parent)
    , _authorize(std::move(authorize))
    , _settings(std::move(settings))
    , _channel(QStringLiteral("private-chat.user.%1").arg(userId))
    , _clock(clock)
    , _socketFactory(std::move(socketFactory))
    , _retryTimer(clock.createTimer(this))
    , _pingTimer(clock.createTimer(this))
    , _connectTimer(clock.createTimer(this))
    , _healthTimer(clock.createTimer(this)) {
    // The ping timer is left out here: it has to fire again and again while the subscription
    // lasts.
    _retryTimer->setSingleShot(true);
    _connectTimer->setSingleShot(true);
    _healthTimer->setSingleShot(true);
    QObject::connect(_retryTimer, &ClockTimer::timeout, this, [this] { connect(); });
    // Covers everything from opening the socket to the confirmed subscription, so a server that
    // accepts the connection but never confirms the channel is given up too.
    QObject::connect(_connectTimer, &ClockTimer::timeout, this, [this] {
        if (_socket && _state != State::Subscribed) {
            qCDebug(lcRealtime) << "no subscription within" << kConnectTimeout.count() << "s";
            reconnect();
        }
    });
    QObject::connect(_pingTimer, &ClockTimer::timeout, this, [this] {
        // The answer to a ping needs no handling of its own, since its arrival alone refreshes the
        // frame time tested here.
        if (!healthy()) {
            qCDebug(lcRealtime) << "no frame for" << kHealthWindow.count() << "s";
            reconnect();
        } else if (!send(realtime::frame(realtime::kPing))) {
            reconnect();
        }
    });
    // Health lapses by the mere passing of time; this timer makes that visible.
    QObject::connect(_healthTimer, &ClockTimer::timeout, this, [this] { updateHealth(); });
}

void Realtime::connect() {
    if (_closed || _socket) return;
    const auto url = realtime::address(_settings);
    if (!url) return; // no key: the account is served by polling alone
    const auto generation = _generation.next();
    _retryTimer->stop();
    if (!url->isValid()) {
        qCDebug(lcRealtime) << "unusable address" << url->errorString();
        reconnect();
        return;
    }

    QWebSocket *socket = nullptr;
    try {
        socket =
            _socketFactory ? _socketFactory(this) : new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    } catch (const std::exception &error) {
        qCDebug(lcRealtime) << "cannot make a socket:" << error.what();
    }
    if (!socket) {
        reconnect();
        return;
    }
    socket->setParent(this);
    // Set before open(), as the handlers rely on it: the error handler, for one, ignores a call
    // while no socket is recorded.
    _socket = socket;
    _state = State::Connecting;
    _connectTimer->start(kConnectTimeout);
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation] {
        if (_generation.isCurrent(generation) && _state == State::Connecting) _state = State::Connected;
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, generation](const QString &text) { handleFrame(generation, text); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation] { handleSocketClosed(generation); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, generation](QAbstractSocket::SocketError) {
                         // A close frame with a code is followed by the disconnection, which
                         // decides what to do about that code.
                         if (!_generation.isCurrent(generation) || !_socket) return;
                         if (_socket->closeCode() >= 4000) return;
                         qCDebug(lcRealtime) << "socket error" << _socket->errorString();
                         reconnect();
                     });
    socket->open(*url);
}

// Also drops an attempt still under way, since a connection counts as healthy only once
// subscribed. Clearing the count makes the next failure start again from the shortest delay.
void Realtime::resume() {
    if (_closed || healthy()) return;
    disconnect();
    _attempt = 0;
    connect();
}

void Realtime::disconnect() {
    // Comes first, so that an authorisation still awaited finds its number outdated and sends
    // nothing on a later socket.
    _generation.invalidate();
    _retryTimer->stop();
    _pingTimer->stop();
    _connectTimer->stop();
    _healthTimer->stop();
    if (QWebSocket *socket = _socket) {
        // Cleared, and its signals cut off, before close(), which could otherwise call back into
        // handleSocketClosed() and schedule a retry after a wanted disconnection.
        _socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->close();
        // This may run inside one of the socket's own signals.
        socket->deleteLater();
    }
    _state = State::Disconnected;
    _lastFrameMs.reset();
    // Comes last because it may emit healthChanged: a listener then finds no socket, the timers
    // stopped and the state Disconnected.
    updateHealth();
}

void Realtime::close() {
    // Set before disconnecting, so that a listener told of the lost health cannot open a new
    // connection from its slot.
    _closed = true;
    disconnect();
}

bool Realtime::healthy() const {
    // A frame exactly kHealthWindow old no longer counts, which fits the health timer: it is
    // started for that same length with each frame.
    return _state == State::Subscribed && _lastFrameMs &&
           _clock.nowMs() - *_lastFrameMs < std::chrono::milliseconds(kHealthWindow).count();
}

void Realtime::handleFrame(uint64_t generation, const QString &text) {
    if (!_generation.isCurrent(generation)) return;
    // Noted before decoding: a frame of any kind shows that the line works, even one whose event
    // is not handled.
    _lastFrameMs = _clock.nowMs();
    _healthTimer->start(kHealthWindow);

    QPointer<Realtime> self(this);
    try {
        const auto decoded = json::decode(text.toUtf8());
        if (!decoded) {
            qCDebug(lcRealtime) << "a frame that is not JSON";
            reconnect();
            return;
        }
        const Json message = api::object(*decoded);
        const JsonValues values(message);
        const QString event = values.text("event");
        const Json data = realtime::eventData(values.value("data"));

        if (event == QLatin1String(realtime::kConnectionEstablished)) {
            async::spawn(authorizeAndSubscribe(generation, JsonValues(data).text("socket_id")));
        } else if (event == QLatin1String(realtime::kSubscriptionSucceeded)) {
            subscriptionSucceeded();
        } else if (event == QLatin1String(realtime::kPing)) {
            if (!send(realtime::frame(realtime::kPong))) {
                reconnect();
                return;
            }
        } else if (realtime::handedOn(event)) {
            Q_EMIT eventReceived(event, data);
        }
    } catch (const std::exception &error) {
        qCDebug(lcRealtime) << "frame handling failed:" << error.what();
        if (self && _generation.isCurrent(generation)) reconnect();
        return;
    }
    // A listener may have closed or deleted this connection meanwhile.
    if (self && _generation.isCurrent(generation)) updateHealth();
}

void Realtime::subscriptionSucceeded() {
    // A repeated confirmation must not restart the ping timer or emit connected() twice.
    if (_state == State::Subscribed) return;
    _state = State::Subscribed;
    _connectTimer->stop();
    // Reset here and in resume(), not when the socket opens: a server that takes connections but
    // refuses the channel keeps meeting the longer waits.
    _attempt = 0;
    _pingTimer->start(kPingInterval);
    QPointer<Realtime> self(this);
    updateHealth();
    if (self) Q_EMIT connected();
}

QCoro::Task<> Realtime::authorizeAndSubscribe(uint64_t generation, QString socketId) {
    QPointer self(this);
    // Copies, so that nothing here depends on the connection outliving the request.
    const Authorizer authorize = _authorize;
    const QString channel = _channel;
    // self is tested first, because the object may be gone after the wait and its members must not
    // be read then.
    const auto stillWanted = [this, &self, generation] {
        return self && !_closed && _generation.isCurrent(generation);
    };
    Json reply;
    try {
        if (!authorize) throw std::bad_function_call();
        reply = co_await authorize(socketId, channel);
    } catch (const std::exception &error) {
        qCDebug(lcRealtime) << "authorisation failed:" << error.what();
        if (stillWanted()) reconnect();
        co_return;
    }
    if (!stillWanted()) co_return;
    if (!reply.is_object()) {
        qCDebug(lcRealtime) << "authorisation reply is not an object";
        reconnect();
        co_return;
    }
    // For user 7 and a reply of {"auth": "x"} the data becomes {"channel": "private-chat.user.7",
    // "auth": "x"}. The reply's members are copied last, so one named "channel" would replace the
    // value set here.
    Json data = Json::object();
    data["channel"] = channel.toStdString();
    for (const auto &[key, value] : reply.items())
        data[key] = value;
    if (!send(realtime::frame(realtime::kSubscribe, std::move(data)))) reconnect();
}

bool Realtime::send(const Json &frame) {
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState) return false;
    const QByteArray bytes = json::dumpBytes(frame);
    // The count returned is in UTF-8 bytes, not characters, hence the comparison with the encoded
    // length. A short count is a failure, and the callers then reconnect.
    return _socket->sendTextMessage(QString::fromUtf8(bytes)) == bytes.size();
}

void Realtime::handleSocketClosed(uint64_t generation) {
    if (!_generation.isCurrent(generation) || !_socket) return;
    const int code = _socket->closeCode();
    // Read now, because disconnect() resets the state.
    const bool wasSubscribed = _state == State::Subscribed;
    qCDebug(lcRealtime) << "connection closed with code" << code << _socket->closeReason();
    if (refusedForGood(code)) {
        // Trying again unchanged would be refused again; a resume() may try later.
        qCWarning(lcRealtime) << "the realtime service refused the connection:" << code << _socket->closeReason();
        disconnect();
        return;
    }
    if (reconnectAtOnce(code) && wasSubscribed) {
        // Only a working connection comes back at once: a server that closes every new
        // connection this way meets the back-off instead of a tight loop.
        disconnect();
        connect();
        return;
    }
    // What is left waits its turn: an ordinary close such as 1001, a 4100, or a 4200 that came
    // before the subscription.
    reconnect();
}

void Realtime::reconnect() {
    // Kept from before disconnect(), whose healthChanged signal may run a listener that changes
    // the count through resume().
    const int failuresBefore = _attempt;
    disconnect();
    // Tested after disconnecting, since such a listener may also have closed the connection.
    if (_closed) return;
    _attempt = std::min(_attempt + 1, 1000);
    qCDebug(lcRealtime) << "next attempt in" << retryDelay(failuresBefore).count() << "ms";
    _retryTimer->start(retryDelay(failuresBefore));
}

void Realtime::updateHealth() {
    const bool now = healthy();
    if (now == _reportedHealthy) return;
    // Stored before the signal, so a listener that leads back here does not cause the same change
    // to be reported twice.
    _reportedHealthy = now;
    Q_EMIT healthChanged(now);
}
