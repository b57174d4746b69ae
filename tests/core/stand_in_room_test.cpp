// The local stand-in media room in calls between two people's clients on the local test
// workspace: the room shows whoever is in the call, as a media server's room would, and drops
// whoever leaves, so the call overlay lists the right people.

#include "core/calls/account_call_controller.h"
#include "core/calls/stand_in_room.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using testing_support::wait;

namespace {

// demo (user 1) and sam (user 2) signed in, each with a call controller over stand-in rooms; both
// clients poll for incoming calls, so the workspace lets their calls ring until they answer.
struct StandInRig {
    StandInRig() {
        demo = &registry.signIn(workspace, QStringLiteral("demo"));
        sam = &registry.signIn(workspace, QStringLiteral("sam"));
        demoCalls = controllerFor(*demo);
        samCalls = controllerFor(*sam);
    }
    ~StandInRig() {
        for (auto &controller : controllers) wait(controller->close());
        controllers.clear();
        drainEvents();
        registry.shutDown();
    }
    AccountCallController *controllerFor(Session &session) {
        AccountCallController::Options options;
        options.rooms = [] { return std::make_unique<StandInMediaRoom>(); };
        controllers.push_back(std::make_unique<AccountCallController>(session, options));
        return controllers.back().get();
    }
    // demo calls the conversation; sam answers in their own client.
    void callAndAnswer(int64_t conversationId) {
        QTRY_VERIFY(workspace.server.requests("GET", QStringLiteral("/api/v1/chat/calls/incoming")).size() >= 2);
        wait(demoCalls->start(conversationId, false));
        QVERIFY(demoCalls->room());
        Q_EMIT sam->events(QStringLiteral("call.incoming"));
        QTRY_VERIFY(samCalls->incomingCall().has_value());
        wait(samCalls->answer());
        QVERIFY(samCalls->room());
    }

    testing_support::Workspace workspace;
    testing_support::SignedIn registry;
    Session *demo = nullptr;
    Session *sam = nullptr;
    std::vector<std::unique_ptr<AccountCallController>> controllers;
    AccountCallController *demoCalls = nullptr;
    AccountCallController *samCalls = nullptr;
};

// "identity name" of each remote participant of the room, in the room's order; "gone" without a room.
QStringList remotes(const media::MediaRoom *room) {
    if (!room) return {QStringLiteral("gone")};
    QStringList out;
    for (const media::Participant *participant : room->remoteParticipants()) {
        out << participant->identity() + QLatin1Char(' ') + participant->name();
    }
    return out;
}

} // namespace

class StandInRoomTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachSideShowsTheOtherOnceAnswered() {
        StandInRig rig;
        rig.callAndAnswer(102);
        QTRY_COMPARE(remotes(rig.demoCalls->room()), QStringList{QStringLiteral("u-2 Sam Rivera")});
        QTRY_COMPARE(remotes(rig.samCalls->room()), QStringList{QStringLiteral("u-1 Demo User")});
        const auto *sam = rig.demoCalls->room()->remoteParticipants().constFirst();
        QVERIFY(sam->publication(media::TrackSource::microphone).has_value());
    }

    // In a group call, who leaves is dropped and the others stay; those without a client of their
    // own come in once they answer by themselves.
    void dropsWhoLeavesAndKeepsTheRest() {
        StandInRig rig;
        rig.callAndAnswer(103);
        const QStringList everyone{QStringLiteral("u-2 Sam Rivera"), QStringLiteral("u-3 Alex Chen"),
                                   QStringLiteral("u-4 Lina Park")};
        QTRY_COMPARE_WITH_TIMEOUT([&] { QStringList seen = remotes(rig.demoCalls->room()); seen.sort(); return seen; }(),
                                  everyone, 15'000);
        QPointer<media::MediaRoom> demoRoom = rig.demoCalls->room();
        wait(rig.samCalls->leave());
        QTRY_COMPARE([&] { QStringList seen = remotes(demoRoom); seen.sort(); return seen; }(), everyone.mid(1));
        QVERIFY(rig.demoCalls->activeCall().has_value());
    }

    void rosterBaseIsTheMediaAddressOrigin_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        QTest::newRow("ws") << "ws://127.0.0.1:8765/media" << "http://127.0.0.1:8765";
        QTest::newRow("wss, default port") << "wss://media.example.test/rtc?x=1" << "https://media.example.test";
        QTest::newRow("http") << "http://127.0.0.1:9000" << "http://127.0.0.1:9000";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/media" << QString();
        QTest::newRow("no host") << "media" << QString();
    }
    void rosterBaseIsTheMediaAddressOrigin() {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QCOMPARE(stand_in_room::rosterBase(url), base);
    }
};

ORVEL_TEST(StandInRoomTest)
#include "stand_in_room_test.moc"
