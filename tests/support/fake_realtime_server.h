#pragma once
// A realtime service on loopback speaking the Pusher Channels protocol, version 7: it greets every
// connection with pusher:connection_established, checks the signatures of private-channel
// subscriptions, answers pings, pushes events to subscribers, and on request misbehaves (goes
// silent, drops connections, closes with a protocol close code, refuses or never answers the
// WebSocket handshake). It logs every frame it receives.

#include "core/base/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebSocket;
class QWebSocketServer;

class FakeRealtimeServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString key = QStringLiteral("test-key");
        // The application secret that signs private subscriptions; a test setting, not a real one.
        QString secret = QStringLiteral("test-secret");
        int activityTimeout = 120;
    };

    // What happens to a WebSocket handshake.
    enum class Handshake {
        Accept,
        Refuse, // answered with an HTTP error
        Ignore, // never answered: connections wait in the listen queue
    };

    // Listens on 127.0.0.1 at a port of the system's choosing.
    explicit FakeRealtimeServer(QObject *parent = nullptr)
        : FakeRealtimeServer(Options{}, parent) {}
    explicit FakeRealtimeServer(Options options, QObject *parent = nullptr);
    ~FakeRealtimeServer() override;

    quint16 port() const;
    const QString &key() const { return _options.key; }
    const QString &secret() const { return _options.secret; }

    // The "realtime" settings entry a workspace would hand out for this server.
    Json settings() const;

    // "<key>:<hex HMAC-SHA256 of '<socket id>:<channel>' under the secret>".
    QString signature(const QString &socketId, const QString &channel) const;
    // The reply of a workspace's authorisation endpoint: {"auth": signature}.
    Json authorize(const QString &socketId, const QString &channel) const;

    // Behaviour.
    void setHandshake(Handshake handshake);
    // A silent server sends nothing at all: no greeting, no pong, no event, no subscription reply.
    void setSilent(bool silent);

    // Actions on the open connections. Each returns how many connections it reached.
    // An event to every subscriber of the channel, its data encoded as a JSON text as the service does.
    int push(const QString &channel, const QString &event, const Json &data);
    // Any text frame to every open connection, as it stands.
    int sendRaw(const QString &text);
    int ping();
    // Ends every connection without a close frame.
    int dropConnections();
    int closeConnections(int code, const QString &reason = {});

    // What happened.
    struct Frame {
        int connection; // 1 for the first connection accepted, and so on
        QString text;
        Json message; // the frame decoded, or null when it was not JSON
        QString event;
    };
    const QList<Frame> &received() const { return _received; }
    QStringList receivedEvents() const;
    // Address of every WebSocket handshake accepted, in order.
    const QList<QUrl> &requests() const { return _requests; }
    int acceptedCount() const { return static_cast<int>(_requests.size()); }
    int refusedCount() const { return _refused; }
    int openConnections() const;
    int subscriberCount(const QString &channel) const;
    // The socket id the server gave the most recent connection.
    QString lastSocketId() const;
    void clearLog();

Q_SIGNALS:
    void frameReceived(const QString &event);
    void subscribed(const QString &channel);
    void clientConnected();
    void clientDisconnected();

private:
    struct Connection;
    void accept();
    void handleFrame(Connection &connection, const QString &text);
    void sendTo(Connection &connection, const Json &frame);

    Options _options;
    QWebSocketServer *_server;
    QList<Connection *> _connections;
    QList<Frame> _received;
    QList<QUrl> _requests;
    int _refused = 0;
    int _counter = 0;
    bool _silent = false;
    Handshake _handshake = Handshake::Accept;
};
