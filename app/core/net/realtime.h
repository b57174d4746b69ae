#pragma once
// The account's live connection to the workspace's realtime service (the Pusher Channels protocol,
// version 7, over WebSocket). It subscribes to the account's private channel, keeps the connection
// alive with pings, judges its health and reconnects with a growing delay. It carries no data of
// the client's own: it only tells the session that something changed ("message.sent", "call.*"),
// and its health decides how often everything else polls.

#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWebSocket;

namespace realtime {

// The workspace endpoint that signs a private-channel subscription.
inline constexpr auto kAuthorizationPath = "/api/v1/broadcasting/auth";
// The body the authorisation request carries.
Json authorizationBody(const QString &socketId, const QString &channel);

// The events handed on; every other event is ignored.
inline constexpr auto kMessageSent = "message.sent";
inline constexpr auto kCallPrefix = "call.";
bool isHandedOn(const QString &event);

// The name this client gives itself in the connection address.
inline constexpr auto kClientName = "orvel-desktop";

// The connection address the "realtime" settings describe, or nothing without a "key".
std::optional<QUrl> address(const Json &settings);

} // namespace realtime

class Realtime : public QObject {
    Q_OBJECT
public:
    // Signs a subscription: given the socket id and the channel name, yields the reply of the
    // workspace's authorisation endpoint (normally {"auth": "<key>:<signature>"}). The session
    // posts realtime::authorizationBody to realtime::kAuthorizationPath through its ApiClient.
    using Authorizer = std::function<QCoro::Task<Json>(QString socketId, QString channel)>;

    // Makes the WebSocket of each attempt (by default a plain QWebSocket), owned by the given parent.
    using SocketFactory = std::function<QWebSocket *(QObject *parent)>;

    enum class State { Disconnected, Connecting, Connected, Subscribed };
    Q_ENUM(State)

    static constexpr auto kPingInterval = std::chrono::seconds(30);
    static constexpr auto kHealthWindow = std::chrono::seconds(75);
    static constexpr auto kConnectTimeout = std::chrono::seconds(15);
    static constexpr auto kMaxRetryDelay = std::chrono::seconds(30);

    // Opens nothing until connect().
    Realtime(Authorizer authorize, Json settings, int64_t userId, QObject *parent = nullptr,
             Clock &clock = Clock::system(), SocketFactory socketFactory = {});

    // Opens a connection when none is open and the settings carry a key.
    void connect();
    // When not closed and not healthy: drops the connection and tries again at once with a fresh
    // back-off. Does nothing to a healthy connection.
    void resume();
    // Drops the connection without scheduling anything.
    void disconnect();
    // Drops the connection for good: nothing reconnects afterwards.
    void close();

    // Subscribed, and a frame arrived less than 75 s ago.
    bool healthy() const;
    State state() const { return _state; }
    bool isClosed() const { return _closed; }
    // "private-chat.user." followed by the user id.
    QString channelName() const { return _channel; }

Q_SIGNALS:
    // After every successful (re)subscription.
    void connected();
    // An event acted on ("message.sent" or "call.*") with its data as an object.
    void eventReceived(const QString &name, const Json &data);
    // Whenever healthy() changes, also when it lapses because no frame arrived for 75 s.
    void healthChanged(bool healthy);

private:
    void handleFrame(uint64_t generation, const QString &text);
    void handleSocketClosed(uint64_t generation);
    void subscriptionSucceeded();
    QCoro::Task<> authorizeAndSubscribe(uint64_t generation, QString socketId);
    bool send(const Json &frame);
    // Drops the connection and schedules the next attempt with the growing delay.
    void reconnect();
    void updateHealth();

    Authorizer _authorize;
    Json _settings;
    QString _channel;
    Clock &_clock;
    SocketFactory _socketFactory;

    QPointer<QWebSocket> _socket;
    ClockTimer *_retryTimer;
    ClockTimer *_pingTimer;
    ClockTimer *_connectTimer;
    ClockTimer *_healthTimer;
    async::Generation _generation;
    int _attempt = 0;
    bool _closed = false;
    State _state = State::Disconnected;
    std::optional<qint64> _lastFrameMs;
    bool _reportedHealthy = false;
};
