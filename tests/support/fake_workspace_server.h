#pragma once
// A workspace server on the loopback interface, for tests and for the local test workspace.
//
// It speaks just enough HTTP/1.1 for the client: one request per connection (every reply says
// "Connection: close"), bodies framed by Content-Length. Each test installs the routes it needs:
//
//     FakeWorkspaceServer server;                       // 127.0.0.1, a free port
//     server.route("GET", "/api/v1/me", FakeReply::json({{"user", {{"id", 1}}}}));
//     server.route("POST", "/api/v1/chat/conversations/*/messages", [](const FakeRequest &request) {
//         return FakeReply::json({{"echo", request.json}}, 201);
//     });
//     ApiClient client(server.baseUrl(), ...);
//     ...
//     QCOMPARE(server.requests().size(), 2);
//
// A request that matches no route gets a 404 with a JSON body. Faults are replies too: delays
// (real time, keep them short), a connection dropped before the reply or in the middle of the body,
// a connection held open without any answer, bodies that are not JSON, any status, redirects.
// Every request is logged before it is answered.

#include "core/base/json.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <utility>

class QTcpServer;
class QTcpSocket;

using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the server received it.
struct FakeRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;       // as sent, percent-encoding kept, without the query
    QString query;      // the raw query text after "?", empty when none
    FakeHeaders headers; // in the order sent, names as sent
    QByteArray body;
    Json json;          // the body decoded as JSON; null when the body is empty or not JSON

    // The first value of a header (names compare case-insensitively); empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // A decoded query value ("+" read as a space); empty when absent.
    QString queryItem(const QString &name) const;
};

// What the server answers. Build one with the factories, then adjust it with the modifiers:
//     FakeReply::json(reply).delayed(300ms)
struct FakeReply {
    enum class Fault {
        None,
        Drop,        // close the connection without writing anything
        DropMidBody, // write the head announcing the whole body, then half of it, then close
        Hold,        // never answer; the connection stays open until the client gives up
        HoldMidBody, // write the head announcing the whole body, then half of it, then nothing more
    };

    int status = 200;
    FakeHeaders headers; // beside Content-Length and Connection, which the server writes itself
    QByteArray body;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};     // before the head is written
    std::chrono::milliseconds bodyDelay{0}; // between the head and the body
    bool passed = false;                    // leaves the request to an earlier matching route

    static FakeReply json(const Json &value, int status = 200);
    static FakeReply text(QByteArray body, int status = 200, QByteArray contentType = "text/html; charset=utf-8");
    static FakeReply empty(int status = 204);
    static FakeReply redirect(const QString &location, int status = 302);
    static FakeReply drop();
    static FakeReply dropMidBody(QByteArray body = QByteArray(64, 'x'));
    static FakeReply hold();
    static FakeReply holdMidBody(QByteArray body);
    // Not this route's request: the next earlier route that matches answers it.
    static FakeReply pass();

    FakeReply delayed(std::chrono::milliseconds by) const;
    FakeReply withBodyDelay(std::chrono::milliseconds by) const;
    FakeReply withHeader(QByteArray name, QByteArray value) const;
};
// So that replies can be columns of test data tables.
Q_DECLARE_METATYPE(FakeReply)

class FakeWorkspaceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const FakeRequest &)>;

    // Listens on 127.0.0.1 at the port (0: a free one chosen by the system).
    explicit FakeWorkspaceServer(quint16 port = 0, QObject *parent = nullptr);
    ~FakeWorkspaceServer() override;

    bool isListening() const;
    // Why listening failed, when it did.
    QString errorString() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>", the form the client keeps as a workspace's base address.
    QString baseUrl() const;
    // baseUrl() followed by the path.
    QString url(const QString &path) const;

    // Answers requests with this method whose path (without the query) matches the pattern. A
    // pattern is an exact path, or holds "*" standing for one path segment (no "/"), or ends with
    // "**" standing for any rest of the path. A later route wins over an earlier one that matches too.
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    void route(const QByteArray &method, const QString &pattern, FakeReply reply);
    void clearRoutes();

    // Every request received, in arrival order, logged before it is answered.
    QList<FakeRequest> requests() const { return _requests; }
    // The logged requests for one method and exact path.
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const;
    void clearRequests() { _requests.clear(); }

    // Closes every open connection, also those held by Hold replies.
    void dropConnections();

Q_SIGNALS:
    // A request was logged; its route has not answered yet.
    void requestReceived();

private:
    struct Route {
        QByteArray method;
        QString pattern;
        Handler handler;
    };
    class Connection;

    void accept();
    FakeReply answer(const FakeRequest &request) const;
    void onRequest(Connection *connection, FakeRequest request);

    QTcpServer *_server;
    QList<Route> _routes;
    QList<FakeRequest> _requests;
    QList<QPointer<Connection>> _connections;
};
