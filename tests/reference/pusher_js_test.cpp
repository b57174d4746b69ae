// Checks the fake realtime service against the protocol's reference client (pusher-js, run with
// Node.js): the reference client and ours connect to the same fake, subscribe to the same private
// channel with signatures from the fake workspace's authorisation endpoint, and must receive the
// same events, also across a reconnection the service asks for.

#include "build_paths.h"
#include "core/net/realtime.h"
#include "fake_realtime_server.h"
#include "fake_workspace_server.h"
#include "test_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

using namespace std::chrono_literals;

namespace {

constexpr int64_t kUserId = 42;
const QString kChannel = QStringLiteral("private-chat.user.42");
const QByteArray kToken = "reference-token";
constexpr int kNodeStartMs = 20000;
constexpr int kStepMs = 10000;

// The workspace's authorisation endpoint: signs the signed-in user's own channel only, for a
// request with the user's token. pusher-js posts a form, our client posts JSON.
FakeReply authorizeSubscription(const FakeRealtimeServer &realtime, const FakeRequest &request) {
    if (request.header("Authorization") != "Bearer " + kToken)
        return FakeReply::json({{"message", "Unauthenticated."}}, 401);
    QString socketId;
    QString channel;
    if (request.json.is_object()) {
        socketId = json::toQString(request.json.value("socket_id", std::string()));
        channel = json::toQString(request.json.value("channel_name", std::string()));
    } else {
        const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
        socketId = form.queryItemValue(QStringLiteral("socket_id"), QUrl::FullyDecoded);
        channel = form.queryItemValue(QStringLiteral("channel_name"), QUrl::FullyDecoded);
    }
    if (socketId.isEmpty() || channel != kChannel) return FakeReply::json({{"message", "Forbidden."}}, 403);
    return FakeReply::json(realtime.authorize(socketId, channel));
}

// Our client's authoriser, posting to the same endpoint as the session does.
QCoro::Task<Json> postAuthorization(QNetworkAccessManager &network, QUrl endpoint, QString socketId, QString channel) {
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + kToken);
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, json::dumpBytes(realtime::authorizationBody(socketId, channel))));
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto body = json::decode(reply->readAll());
    if (status != 200 || !body) throw std::runtime_error("authorisation refused");
    co_return *body;
}

// The reference client in its own process, its report lines collected as they come.
class ReferenceClient {
public:
    ReferenceClient() {
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
            while (_process.canReadLine()) {
                if (auto line = json::decode(_process.readLine().trimmed())) lines.push_back(*line);
            }
        });
    }
    ~ReferenceClient() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.closeWriteChannel(); // the client disconnects and ends
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    QString start(const Json &config) {
        const QString node = testing_support::buildPath("ORVEL_NODE_EXECUTABLE");
        const QDir folder(testing_support::buildPath("ORVEL_REFERENCE_DIR"));
        if (!QFileInfo(node).isExecutable()) return QStringLiteral("Node.js was not found: run scripts/setup");
        if (!folder.exists(QStringLiteral("node_modules/pusher-js/package.json")))
            return QStringLiteral("pusher-js is not installed in %1: run scripts/setup").arg(folder.path());
        _process.setWorkingDirectory(folder.path());
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(node,
                       {folder.filePath(QStringLiteral("pusher_js_client.js")), json::toQString(json::dump(config))});
        if (!_process.waitForStarted(5000)) return QStringLiteral("cannot start Node.js: ") + _process.errorString();
        return {};
    }

    int count(const QString &type) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const Json &line) {
            return line.value("type", std::string()) == type.toStdString();
        }));
    }
    // The events received, in order, as {"event", "data"}.
    QList<Json> events() const {
        QList<Json> out;
        for (const auto &line : lines) {
            if (line.value("type", std::string()) == "event")
                out.append(Json{{"event", line["event"]}, {"data", line["data"]}});
        }
        return out;
    }
    bool running() const { return _process.state() == QProcess::Running; }

    std::vector<Json> lines;

private:
    QProcess _process;
};

} // namespace

class PusherJsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void referenceClientReceivesWhatOurClientReceives() {
        FakeRealtimeServer realtimeServer;
        FakeWorkspaceServer workspace;
        QVERIFY2(workspace.isListening(), qPrintable(workspace.errorString()));
        workspace.route("POST", realtime::kAuthorizationPath, [&realtimeServer](const FakeRequest &request) {
            return authorizeSubscription(realtimeServer, request);
        });
        const QUrl endpoint(workspace.url(realtime::kAuthorizationPath));

        // The reference client first, so that it is connection 1 of the fake.
        ReferenceClient reference;
        Json config = Json::object();
        config["key"] = realtimeServer.key().toStdString();
        config["port"] = realtimeServer.port();
        config["channel"] = kChannel.toStdString();
        config["authEndpoint"] = endpoint.toString().toStdString();
        config["token"] = kToken.toStdString();
        config["activityTimeout"] = 1000; // pings after one quiet second
        const QString problem = reference.start(config);
        if (!problem.isEmpty()) QFAIL(qPrintable(problem));
        QTRY_VERIFY_WITH_TIMEOUT(reference.count("subscribed") == 1 || !reference.running(), kNodeStartMs);
        QCOMPARE(reference.count("subscribed"), 1);

        QNetworkAccessManager network;
        Realtime ours(
            [&network, endpoint](QString socketId, QString channel) {
                return postAuthorization(network, endpoint, std::move(socketId), std::move(channel));
            },
            realtimeServer.settings(), kUserId);
        QSignalSpy connected(&ours, &Realtime::connected);
        QSignalSpy events(&ours, &Realtime::eventReceived);
        ours.connect();
        QTRY_COMPARE_WITH_TIMEOUT(ours.state(), Realtime::State::Subscribed, kStepMs);
        QCOMPARE(realtimeServer.subscriberCount(kChannel), 2);

        // Both were signed by the workspace: pusher-js with a form, ours with JSON.
        const auto authorizations = workspace.requests("POST", realtime::kAuthorizationPath);
        QCOMPARE(authorizations.size(), 2);
        QVERIFY(authorizations[0].header("Content-Type").startsWith("application/x-www-form-urlencoded"));
        QVERIFY(authorizations[1].json.is_object());

        // Pings both ways: the reference client's own after its quiet second, and the service's.
        QTRY_VERIFY_WITH_TIMEOUT(hasFrame(realtimeServer, 1, "pusher:ping"), kStepMs);
        QCOMPARE(realtimeServer.ping(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            hasFrame(realtimeServer, 1, "pusher:pong") && hasFrame(realtimeServer, 2, "pusher:pong"), kStepMs);

        const QList<std::pair<QString, Json>> pushed = {
            {"message.sent", Json{{"conversation_id", 7}, {"message", {{"id", 1}, {"body", "h\u00e9llo \u2713"}}}}},
            {"message.deleted", Json{{"conversation_id", 7}, {"id", 1}}},
            {"call.ringing", Json{{"call_id", 3}, {"caller", {{"id", 9}}}}},
            {"typing", Json{{"user_id", 9}}},
            {"call.ended", Json{{"call_id", 3}, {"reason", nullptr}}},
        };
        for (const auto &[event, data] : pushed)
            QCOMPARE(realtimeServer.push(kChannel, event, data), 2);
        QTRY_COMPARE_WITH_TIMEOUT(reference.events().size(), pushed.size(), kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, kStepMs);
        compare(reference, events);
        if (QTest::currentTestFailed()) return;

        // The service asks everyone to come back at once: both resubscribe and keep receiving.
        QCOMPARE(realtimeServer.closeConnections(4200, QStringLiteral("Generic reconnect immediately")), 2);
        QTRY_VERIFY_WITH_TIMEOUT(reference.count("subscribed") == 2 && connected.size() == 2, kStepMs);
        QCOMPARE(realtimeServer.subscriberCount(kChannel), 2);
        QCOMPARE(realtimeServer.push(kChannel, QStringLiteral("message.sent"), Json{{"conversation_id", 8}}), 2);
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, kStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(reference.events().size(), pushed.size() + 1, kStepMs);
        compare(reference, events);
        // The only errors it saw are the close code it was sent.
        for (const auto &line : reference.lines) {
            if (line.value("type", std::string()) == "error")
                QVERIFY2(line.value("code", Json()) == 4200, line.dump().c_str());
        }
        QCOMPARE(reference.count("subscription_error"), 0);
        ours.close();
    }

private:
    static bool hasFrame(const FakeRealtimeServer &server, int connection, const QString &event) {
        return std::any_of(server.received().begin(), server.received().end(),
                           [&](const FakeRealtimeServer::Frame &frame) {
                               return frame.connection == connection && frame.event == event;
                           });
    }

    // The events the reference client received that ours acts on are exactly those ours received.
    static void compare(const ReferenceClient &reference, const QSignalSpy &ours) {
        QList<Json> expected;
        for (const auto &event : reference.events()) {
            if (realtime::isHandedOn(json::toQString(event["event"].get<std::string>()))) expected.append(event);
        }
        QCOMPARE(ours.size(), expected.size());
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const Json received{{"event", ours[i][0].toString().toStdString()}, {"data", ours[i][1].value<Json>()}};
            if (!json::same(received, expected[i]))
                QFAIL(qPrintable(
                    QStringLiteral("event %1: ours %2, reference %3")
                        .arg(i)
                        .arg(json::toQString(json::dump(received)), json::toQString(json::dump(expected[i])))));
        }
    }
};

ORVEL_TEST(PusherJsTest)
#include "pusher_js_test.moc"
