/*
 * Runs a Pusher-style WebSocket service on loopback inside the process that creates it. accept()
 * turns each pending socket into a Connection, logs its address and greets it, and handleFrame()
 * then logs and answers what the client sends. The list of open connections is shared by the push,
 * ping and closing actions, and an entry leaves it when its socket reports that it is
 * disconnected. Replies, pushes and pings go out through sendTo(), which writes nothing while the
 * server is silent; sendRaw() makes the same check itself.
 */
#include "fake_realtime_server.h"

#include <QMessageAuthenticationCode>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

// Held by raw pointer in _connections. The disconnected handler deletes it, or the server's
// destructor does for those still open. The socket is a child of the server object and is not
// deleted with it.
struct FakeRealtimeServer::Connection {
    int id = 0;
    QWebSocket *socket = nullptr;
    QString socketId;
    QStringList channels;
};

namespace {

// The payload ends up encoded twice: {"a":1} is sent as "data":"{\"a\":1}", so a receiver has to
// decode the frame and then its data. An empty channel leaves the "channel" member out altogether.
Json frame(const QString &event, const Json &data, const QString &channel = {}) {
    Json out = Json::object();
    out["event"] = event.toStdString();
    if (!channel.isEmpty()) out["channel"] = channel.toStdString();
    // The service sends "data" as a text holding JSON.
    out["data"] = json::dump(data);
    return out;
}

// The code is a Json value rather than an int so that it can be null, as it is for a rejected
// subscription.
Json errorData(const Json &code, const QString &message) {
    Json data = Json::object();
    data["code"] = code;
    data["message"] = message.toStdString();
    return data;
}

} // namespace

FakeRealtimeServer::FakeRealtimeServer(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
    , _server(new QWebSocketServer(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode, this)) {
    connect(_server, &QWebSocketServer::newConnection, this, &FakeRealtimeServer::accept);
    connect(_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) {
                // The authenticator allows a connection unless told otherwise, so returning here
                // lets the handshake go on.
                if (_handshake != Handshake::Refuse) return;
                authenticator->setAllowed(false);
                ++_refused;
            });
    // Port 0 lets the system pick a free port, which port() then reports. A failure to listen ends
    // the process.
    if (!_server->listen(QHostAddress::LocalHost, 0)) qFatal("fake realtime server cannot listen on loopback");
}

FakeRealtimeServer::~FakeRealtimeServer() {
    for (Connection *connection : std::as_const(_connections)) {
        // The sockets outlive this loop as children of the server, so the handlers that captured
        // the connection are cut off before it is deleted.
        disconnect(connection->socket, nullptr, this, nullptr);
        delete connection;
    }
}

quint16 FakeRealtimeServer::port() const {
    return _server->serverPort();
}

Json FakeRealtimeServer::settings() const {
    Json settings = Json::object();
    settings["scheme"] = "http";
    settings["host"] = "127.0.0.1";
    settings["port"] = port();
    settings["key"] = _options.key.toStdString();
    return settings;
}

// With the default key, socket id "1001.4243" and channel "private-a", the hashed text is
// "1001.4243:private-a" and the result is "test-key:" followed by 64 hex digits.
QString FakeRealtimeServer::signature(const QString &socketId, const QString &channel) const {
    const QByteArray digest = QMessageAuthenticationCode::hash((socketId + u':' + channel).toUtf8(),
                                                               _options.secret.toUtf8(), QCryptographicHash::Sha256);
    return _options.key + u':' + QString::fromLatin1(digest.toHex());
}

Json FakeRealtimeServer::authorize(const QString &socketId, const QString &channel) const {
    Json reply = Json::object();
    reply["auth"] = signature(socketId, channel).toStdString();
    return reply;
}

void FakeRealtimeServer::setHandshake(Handshake handshake) {
    _handshake = handshake;
    if (handshake == Handshake::Ignore) {
        // Clients can still reach the listening port, but their handshakes are not read until
        // another mode resumes accepting. Refuse must resume too, because the refusal is given
        // while a handshake is processed.
        _server->pauseAccepting();
    } else {
        _server->resumeAccepting();
    }
}

void FakeRealtimeServer::setSilent(bool silent) {
    _silent = silent;
}

void FakeRealtimeServer::accept() {
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QWebSocket *socket = _server->nextPendingConnection()) {
        auto *connection = new Connection;
        connection->id = ++_counter;
        connection->socket = socket;
        // The first connection gets "1001.4243". lastSocketId() builds the same text from
        // _counter, so both formulas must change together.
        connection->socketId = QStringLiteral("%1.%2").arg(1000 + connection->id).arg(4242 + connection->id);
        socket->setParent(this);
        _connections.append(connection);
        const QUrl url = socket->requestUrl();
        // Logged before the checks below, so acceptedCount() includes clients that are then closed
        // with 4001 or 4007.
        _requests.append(url);

        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, connection](const QString &text) { handleFrame(*connection, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, connection] {
            disconnect(connection->socket, nullptr, this, nullptr);
            _connections.removeOne(connection);
            // The socket is the sender of the signal being handled, so it may only be deleted
            // later, from the event loop.
            connection->socket->deleteLater();
            delete connection;
            Q_EMIT clientDisconnected();
        });
        Q_EMIT clientConnected();

        // What the service checks before it greets: the application key and the protocol version.
        if (url.path() != QStringLiteral("/app/") + _options.key) {
            // The connection stays listed, and counted by openConnections(), until its socket
            // reports the disconnect.
            socket->close(QWebSocketProtocol::CloseCode(4001), QStringLiteral("Application does not exist"));
            continue;
        }
        if (QUrlQuery(url).queryItemValue(QStringLiteral("protocol")) != QLatin1String("7")) {
            socket->close(QWebSocketProtocol::CloseCode(4007), QStringLiteral("Unsupported protocol version"));
            continue;
        }
        Json established = Json::object();
        established["socket_id"] = connection->socketId.toStdString();
        established["activity_timeout"] = _options.activityTimeout;
        sendTo(*connection, frame(QStringLiteral("pusher:connection_established"), established));
    }
}

void FakeRealtimeServer::handleFrame(Connection &connection, const QString &text) {
    const auto decoded = json::decode(text.toUtf8());
    const Json message = decoded && decoded->is_object() ? *decoded : Json();
    QString event;
    if (message.is_object() && message.contains("event") && message["event"].is_string())
        event = json::toQString(message["event"].get<std::string>());
    // Every text frame is logged before it is answered, also one that is not JSON or has no event
    // name; its event is then empty.
    _received.append({connection.id, text, decoded ? *decoded : Json(), event});
    Q_EMIT frameReceived(event);

    if (event == QLatin1String("pusher:ping")) {
        sendTo(connection, frame(QStringLiteral("pusher:pong"), Json::object()));
        return;
    }
    // Other events are only logged, so an unsubscribe does not change the channel list. Past this
    // point the message is known to be an object, which value() requires.
    if (event != QLatin1String("pusher:subscribe")) return;

    // The client sends "data" as an object; accept a text holding one as well.
    Json data = message.value("data", Json::object());
    if (data.is_string()) data = json::decode(std::string_view(data.get_ref<const std::string &>())).value_or(Json());
    // Data that is no object ends as an empty one, which gives an empty channel and so the error
    // reply below.
    if (!data.is_object()) data = Json::object();
    const QString channel = json::toQString(data.value("channel", std::string()));
    const QString auth = json::toQString(data.value("auth", std::string()));
    const bool needsSignature =
        channel.startsWith(QLatin1String("private-")) || channel.startsWith(QLatin1String("presence-"));
    // The signature is computed for this connection's own socket id, so one obtained for an
    // earlier connection is rejected after a reconnect. Channels without either prefix need none.
    if (channel.isEmpty() || (needsSignature && auth != signature(connection.socketId, channel))) {
        sendTo(connection,
               frame(QStringLiteral("pusher:error"),
                     errorData(nullptr, QStringLiteral("Invalid signature for channel '%1'").arg(channel))));
        return;
    }
    // Subscribing again adds no second entry, so a push reaches the connection once, but the
    // success reply and the signal are repeated.
    if (!connection.channels.contains(channel)) connection.channels.append(channel);
    sendTo(connection, frame(QStringLiteral("pusher_internal:subscription_succeeded"), Json::object(), channel));
    Q_EMIT subscribed(channel);
}

void FakeRealtimeServer::sendTo(Connection &connection, const Json &message) {
    if (_silent) return;
    connection.socket->sendTextMessage(QString::fromUtf8(json::dumpBytes(message)));
}

int FakeRealtimeServer::push(const QString &channel, const QString &event, const Json &data) {
    int reached = 0;
    for (Connection *connection : std::as_const(_connections)) {
        if (!connection->channels.contains(channel)) continue;
        sendTo(*connection, frame(event, data, channel));
        ++reached;
    }
    // sendTo() wrote nothing if the server is silent, so the counted subscribers were not reached.
    return _silent ? 0 : reached;
}

int FakeRealtimeServer::sendRaw(const QString &text) {
    if (_silent) return 0;
    for (Connection *connection : std::as_const(_connections))
        connection->socket->sendTextMessage(text);
    return static_cast<int>(_connections.size());
}

int FakeRealtimeServer::ping() {
    int reached = 0;
    for (Connection *connection : std::as_const(_connections)) {
        sendTo(*connection, frame(QStringLiteral("pusher:ping"), Json::object()));
        ++reached;
    }
    return _silent ? 0 : reached;
}

int FakeRealtimeServer::dropConnections() {
    // Aborting can report the disconnect at once, and that handler removes the entry from
    // _connections; the loop therefore runs over a copy.
    const auto connections = _connections;
    for (Connection *connection : connections)
        connection->socket->abort();
    return static_cast<int>(connections.size());
}

int FakeRealtimeServer::closeConnections(int code, const QString &reason) {
    // A copy for the same reason as in dropConnections(). Here the client receives a close frame
    // with the code and reason.
    const auto connections = _connections;
    for (Connection *connection : connections)
        connection->socket->close(QWebSocketProtocol::CloseCode(code), reason);
    return static_cast<int>(connections.size());
}

QStringList FakeRealtimeServer::receivedEvents() const {
    QStringList events;
    for (const Frame &frame : _received)
        events << frame.event;
    return events;
}

int FakeRealtimeServer::openConnections() const {
    return static_cast<int>(_connections.size());
}

int FakeRealtimeServer::subscriberCount(const QString &channel) const {
    return static_cast<int>(std::count_if(_connections.begin(), _connections.end(),
                                          [&](const Connection *c) { return c->channels.contains(channel); }));
}

QString FakeRealtimeServer::lastSocketId() const {
    return _counter == 0 ? QString() : QStringLiteral("%1.%2").arg(1000 + _counter).arg(4242 + _counter);
}

// Connections, subscriptions and _counter are kept, so connection ids go on rising and
// lastSocketId() still answers after a clear.
void FakeRealtimeServer::clearLog() {
    _received.clear();
    _requests.clear();
    _refused = 0;
}
