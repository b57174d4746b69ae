/*
 * Serves HTTP on loopback from routes installed at run time. accept() wraps each socket in a
 * Connection, which gathers one request and passes it to onRequest(); that logs it, lets answer()
 * pick a route and gives the reply back to the connection's send(). Delays and faults are fields
 * of the reply, acted on only in send(). A connection may vanish at any point between these steps,
 * so the server refers to connections through QPointer and timers are bound to the connection's
 * lifetime.
 */
#include "fake_workspace_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <exception>
#include <optional>
#include <utility>

namespace {

// A status not listed here can still be sent; it goes out with the placeholder phrase "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Content";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool matches(const QString &pattern, const QString &path) {
    const QStringList want = pattern.split(u'/');
    const QStringList have = path.split(u'/');
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] == u"**" && i == want.size() - 1) return true;
        if (i >= have.size()) return false;
        if (want[i] == u"*") {
            if (have[i].isEmpty()) return false;
            continue;
        }
        if (want[i] != have[i]) return false;
    }
    // The pattern is used up here; a longer path such as "/a/b" against "/a" must still fail.
    return want.size() == have.size();
}

// Upper bound on what one request may carry, so a runaway client cannot exhaust the test's memory.
constexpr qsizetype kMaxRequestBytes = 256 * 1024 * 1024;

} // namespace

QByteArray FakeRequest::header(QByteArrayView name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

bool FakeRequest::hasHeader(QByteArrayView name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString FakeRequest::queryItem(const QString &name) const {
    QString plusDecoded = query;
    // QUrlQuery does not read "+" as a space, so it is rewritten before decoding. An encoded plus
    // is untouched by this: "a+b%2Bc" becomes "a b+c".
    plusDecoded.replace(u'+', QStringLiteral("%20"));
    return QUrlQuery(plusDecoded).queryItemValue(name, QUrl::FullyDecoded);
}

FakeReply FakeReply::json(const Json &value, int status) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = json::dumpBytes(value);
    return reply;
}

FakeReply FakeReply::text(QByteArray body, int status, QByteArray contentType) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", std::move(contentType)}};
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::empty(int status) {
    FakeReply reply;
    reply.status = status;
    return reply;
}

FakeReply FakeReply::redirect(const QString &location, int status) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Location", location.toUtf8()}};
    return reply;
}

// Only the passed flag matters: answer() discards this reply and goes on to earlier routes.
FakeReply FakeReply::pass() {
    FakeReply reply;
    reply.passed = true;
    return reply;
}

FakeReply FakeReply::drop() {
    FakeReply reply;
    reply.fault = Fault::Drop;
    return reply;
}

// send() announces the full size but writes half: of the default 64 bytes, 32 arrive before the
// connection is reset.
FakeReply FakeReply::dropMidBody(QByteArray body) {
    FakeReply reply;
    reply.fault = Fault::DropMidBody;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::hold() {
    FakeReply reply;
    reply.fault = Fault::Hold;
    return reply;
}

FakeReply FakeReply::holdMidBody(QByteArray body) {
    FakeReply reply;
    reply.fault = Fault::HoldMidBody;
    reply.body = std::move(body);
    return reply;
}

// Like the other modifiers, it changes a copy, so a reply kept for several routes stays as it was.
FakeReply FakeReply::delayed(std::chrono::milliseconds by) const {
    FakeReply copy = *this;
    copy.delay = by;
    return copy;
}

// Has no effect on drop(), hold() or holdMidBody(), which leave send() before this delay is looked
// at.
FakeReply FakeReply::withBodyDelay(std::chrono::milliseconds by) const {
    FakeReply copy = *this;
    copy.bodyDelay = by;
    return copy;
}

FakeReply FakeReply::withHeader(QByteArray name, QByteArray value) const {
    FakeReply copy = *this;
    copy.headers.append({std::move(name), std::move(value)});
    return copy;
}

// One accepted connection: reads one request, hands it to the server, writes the reply it gets.
class FakeWorkspaceServer::Connection : public QObject {
public:
    // Ownership runs from server to connection to socket, so deleting the connection also closes
    // its socket. When the client disconnects, the connection deletes itself.
    Connection(QTcpSocket *socket, FakeWorkspaceServer *server) : QObject(server), _socket(socket), _server(server) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

    void send(const FakeReply &reply) {
        // Checked before the delay, since there is nothing to wait for. The socket stays open
        // until the client leaves or dropConnections() runs.
        if (reply.fault == FakeReply::Fault::Hold) return;
        if (reply.delay.count() > 0) {
            FakeReply later = reply;
            // Without the reset, the second call would only schedule a third. The timer has this
            // connection as its context, so it does not fire once the connection is deleted.
            later.delay = std::chrono::milliseconds(0);
            QTimer::singleShot(reply.delay, this, [this, later] { send(later); });
            return;
        }
        // Comes after the delay, so a delayed drop first keeps the client waiting.
        if (reply.fault == FakeReply::Fault::Drop) {
            close();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        for (const auto &[name, value] : reply.headers) head += name + ": " + value + "\r\n";
        // The length is that of the whole body even when only half will be written; that is how
        // the client can tell the body was cut.
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        _socket->write(head);
        const bool cut = reply.fault == FakeReply::Fault::DropMidBody || reply.fault == FakeReply::Fault::HoldMidBody;
        // The half is rounded down: a body of 5 bytes is cut to 2.
        const QByteArray body = cut ? reply.body.left(reply.body.size() / 2) : reply.body;
        if (reply.fault == FakeReply::Fault::HoldMidBody) {
            _socket->write(body);
            _socket->flush();
            return; // the rest never comes; the connection stays open
        }
        const bool dropAfter = reply.fault == FakeReply::Fault::DropMidBody;
        if (reply.bodyDelay.count() > 0) {
            // Pushes the head out now, so that the client has status and headers while it waits
            // for the body.
            _socket->flush();
            QTimer::singleShot(reply.bodyDelay, this, [this, body, dropAfter] { finish(body, dropAfter); });
        } else {
            finish(body, dropAfter);
        }
    }

    void close() {
        // An unconnected socket will emit no further disconnected signal, so the deletion tied to
        // that signal has to be requested here.
        if (_socket->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
            return;
        }
        // Bytes still waiting are written before the socket closes; its disconnected signal then
        // deletes this connection.
        _socket->disconnectFromHost();
    }

private:
    void finish(const QByteArray &body, bool drop) {
        _socket->write(body);
        _socket->flush();
        if (drop) {
            // A reset rather than an orderly close: the client must not mistake the cut body for a whole one.
            _socket->abort();
            deleteLater();
            return;
        }
        close();
    }

    // Runs for each piece that arrives, as a request may come in any number of pieces. The buffer
    // holds the head until its blank line is found, and after that only the body.
    void read() {
        // One request is served per connection, so whatever follows it is read and thrown away.
        if (_answered) {
            _socket->readAll();
            return;
        }
        _buffer += _socket->readAll();
        // The limit applies to whatever is buffered, head included, so it also stops a client that
        // never finishes its head.
        if (_buffer.size() > kMaxRequestBytes) {
            _socket->abort();
            deleteLater();
            return;
        }
        if (!_request) {
            const qsizetype end = _buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            if (!parseHead(_buffer.left(end))) {
                _answered = true;
                // A malformed request is answered here and does not reach onRequest(), so it is
                // neither logged nor matched against routes.
                send(FakeReply::json({{"code", "bad_request"}, {"message", "Malformed request."}}, 400));
                return;
            }
            // Skips the four bytes of the blank line; what remains is the start of the body.
            _buffer.remove(0, end + 4);
        }
        if (_buffer.size() < _contentLength) return;
        // Bytes beyond the announced length are dropped.
        _request->body = _buffer.left(_contentLength);
        _request->json = json::decode(_request->body).value_or(Json());
        _buffer.clear();
        // Set before the request is moved out, so that a later readyRead cannot take it up again.
        _answered = true;
        _server->onRequest(this, std::move(*_request));
    }

    bool parseHead(const QByteArray &head) {
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) return false;
        FakeRequest request;
        request.method = start[0];
        const QByteArray target = start[1];
        // Only the first question mark separates: "/a?b=1?c" gives the path "/a" and the query
        // "b=1?c".
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) return false;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        if (request.header("Transfer-Encoding").size() > 0) return false; // only Content-Length framing
        bool ok = true;
        const QByteArray length = request.header("Content-Length");
        // Without a Content-Length the body counts as empty, and the request is complete as soon
        // as its head is.
        _contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || _contentLength < 0 || _contentLength > kMaxRequestBytes) return false;
        // Stored only once every check has passed, because read() takes a set _request to mean
        // that the head is done.
        _request = std::move(request);
        return true;
    }

    QTcpSocket *_socket;
    FakeWorkspaceServer *_server;
    QByteArray _buffer;
    std::optional<FakeRequest> _request;
    qint64 _contentLength = 0;
    bool _answered = false;
};

FakeWorkspaceServer::FakeWorkspaceServer(quint16 port, QObject *parent)
    : QObject(parent), _server(new QTcpServer(this)) {
    connect(_server, &QTcpServer::newConnection, this, &FakeWorkspaceServer::accept);
    // A failure, such as a port already in use, is not reported here; callers find it through
    // isListening() and errorString().
    _server->listen(QHostAddress::LocalHost, port);
}

FakeWorkspaceServer::~FakeWorkspaceServer() {
    // Stops listening first, so no new client is taken in while the open connections are dropped.
    _server->close();
    dropConnections();
}

bool FakeWorkspaceServer::isListening() const { return _server->isListening(); }

QString FakeWorkspaceServer::errorString() const { return _server->errorString(); }

quint16 FakeWorkspaceServer::port() const { return _server->serverPort(); }

QString FakeWorkspaceServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString FakeWorkspaceServer::url(const QString &path) const { return baseUrl() + path; }

void FakeWorkspaceServer::route(const QByteArray &method, const QString &pattern, Handler handler) {
    // Order matters: answer() searches from the end, so a route added later overrides this one
    // where both match.
    _routes.append({method, pattern, std::move(handler)});
}

void FakeWorkspaceServer::route(const QByteArray &method, const QString &pattern, FakeReply reply) {
    // The handler holds its own copy and returns the same reply for every request.
    route(method, pattern, [reply](const FakeRequest &) { return reply; });
}

void FakeWorkspaceServer::clearRoutes() { _routes.clear(); }

QList<FakeRequest> FakeWorkspaceServer::requests(const QByteArray &method, const QString &path) const {
    QList<FakeRequest> found;
    for (const auto &request : _requests) {
        // The path is compared literally, so wildcards have no meaning here, and the query is not
        // considered.
        if (request.method == method && request.path == path) found.append(request);
    }
    return found;
}

void FakeWorkspaceServer::dropConnections() {
    // Deleting closes the socket at once; nothing of a held or delayed reply is written afterwards.
    const auto open = std::exchange(_connections, {});
    for (const auto &connection : open) delete connection.data();
}

void FakeWorkspaceServer::accept() {
    // Connections delete themselves when their client leaves, which turns their pointers null;
    // those entries are cleared here.
    _connections.removeIf([](const QPointer<Connection> &connection) { return connection.isNull(); });
    while (QTcpSocket *socket = _server->nextPendingConnection()) _connections.append(new Connection(socket, this));
}

FakeReply FakeWorkspaceServer::answer(const FakeRequest &request) const {
    // Runs from the newest route to the oldest. A handler that returns pass() sends the search on
    // to the next older match, and if none is left the 404 below answers.
    for (auto it = _routes.crbegin(); it != _routes.crend(); ++it) {
        if (it->method != request.method || !matches(it->pattern, request.path)) continue;
        try {
            FakeReply reply = it->handler(request);
            if (reply.passed) continue;
            return reply;
        } catch (const std::exception &error) {
            // An exception in a handler becomes a 500 carrying its text, rather than travelling up
            // into the event loop.
            return FakeReply::json({{"code", "fake_server_error"}, {"message", error.what()}}, 500);
        }
    }
    return FakeReply::json({{"code", "not_found"},
                            {"message", ("No route for " + request.method + ' ' + request.path.toUtf8()).toStdString()}},
                           404);
}

void FakeWorkspaceServer::onRequest(Connection *connection, FakeRequest request) {
    _requests.append(request);
    // A slot of requestReceived or the route's handler may call dropConnections(), which deletes
    // this connection; the pointer then turns null and the reply is discarded.
    QPointer<Connection> alive(connection);
    // Emitted before the routes are searched, so a directly connected slot can still install the
    // route that answers this request.
    Q_EMIT requestReceived();
    const FakeReply reply = answer(request);
    if (alive) alive->send(reply);
}
