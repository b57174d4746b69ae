/*
 * Tests how QrSignInController takes a scanned sign-in code from start through repeated claims to
 * approval, rejection, expiry or error. A test builds a Fixture, sets what the fake workspace
 * server answers, then lets a claim go out by advancing the fake clock or by calling poll().
 * Controller timers move only with that clock, while HTTP replies arrive through the real event
 * loop, so a check after advance() often has to wait. An approved token can end up in
 * StubAccounts::signIns or in a logout request that gives it back, and the tests look in both
 * places.
 */
#include "core/account/account_sign_in.h"
#include "core/account/qr_signin.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// 38 characters, inside the accepted 32 to 256, with an upper-case letter, digits, an underscore
// and a hyphen. None of them needs escaping in a URL, so claims() can put the code into a path as
// it is.
const QString kCode = QStringLiteral("Abcdefghijklmnopqrstuvwxyz_-0123456789");
constexpr auto kDeviceToken = "device-token-1";

// The payload is built from the token because the controller refuses a reply where the two
// disagree. The default of 600 seconds is the longest lifetime the tests expect to pass; 601 is
// refused.
Json startReply(const QString &token = kCode, int64_t expiresIn = 600) {
    return {{"token", token.toStdString()},
            {"payload", ("ORVEL-LOGIN:" + token).toStdString()},
            {"expires_in", expiresIn}};
}

// The account registry as the QR flow sees it: records the token sign-ins and answers as told.
class StubAccounts final : public TokenSignIn {
public:
    bool busy() const override { return isBusy; }
    QString notice() const override { return noticeText; }
    const ClientFactory &clientFactory() const override { return factory; }
    // Records the call before it looks at the result, so a refused sign-in is listed too. There is
    // no suspension point, so the answer is ready as soon as the caller awaits it.
    QCoro::Task<bool> signInWithToken(QString workspace, QString token, std::function<bool()> isCurrent) override {
        signIns.append({workspace, token});
        // Kept beyond the call so that a test can ask again later, for example after reset(),
        // whether the flow is still current.
        currentTest = std::move(isCurrent);
        if (!result) noticeText = QStringLiteral("The workspace refused the token.");
        co_return result;
    }

    bool isBusy = false;
    bool result = true;
    QString noticeText;
    ClientFactory factory = account_sign_in::defaultClientFactory();
    QList<std::pair<QString, QString>> signIns;
    std::function<bool()> currentTest;
};

struct Fixture {
    // Routed here so that a plain Fixture can start a code at once. A test that needs another
    // reply routes the same path again before starting, and the newer reply is the one served.
    Fixture() { server.route("POST", "/api/v1/auth/qr/start", FakeReply::json(startReply())); }

    // Starts a code and waits until it is pending.
    void startPending() {
        wait(controller.start(server.baseUrl()));
        QCOMPARE_EQ(controller.phase(), QrSignInPhase::Pending);
    }
    // The wildcard answers a claim for whatever code was started, while claims() counts only those
    // for kCode.
    void claimAnswers(FakeReply reply) { server.route("POST", "/api/v1/auth/qr/*/claim", std::move(reply)); }
    int claims() const { return server.requests("POST", "/api/v1/auth/qr/" + kCode + "/claim").size(); }
    // Returns whole header values, so expected entries include the "Bearer " prefix. There is one
    // entry per logout request, so comparing with a list of one also shows that the token was
    // given back only once.
    QList<QByteArray> logoutTokens() const {
        QList<QByteArray> tokens;
        for (const FakeRequest &request : server.requests("POST", "/api/v1/auth/logout")) {
            tokens.append(request.header("Authorization"));
        }
        return tokens;
    }

    FakeWorkspaceServer server;
    FakeClock clock;
    StubAccounts accounts;
    // Declared last because it is built from accounts and clock: they exist before it and are
    // destroyed after it.
    QrSignInController controller{accounts, clock};
};

} // namespace

class QrSignInTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty error column means the code must be accepted. The limits are tested from both
    // sides: tokens of 32 and 256 characters pass while 31 and 257 fail, and a lifetime of 600
    // passes while 0 and 601 fail.
    void startChecksTheCode_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("The workspace returned an invalid sign-in code.");
        const QString unavailable =
            QStringLiteral("QR sign-in is not available on this workspace. Use your password to sign in.");
        const auto reply = [](const Json &value) { return json::toQString(json::dump(value)); };
        // The token itself stays valid, so only the payload that names something else can cause
        // the refusal.
        Json otherPayload = startReply();
        otherPayload["payload"] = "ORVEL-LOGIN:other";
        QTest::newRow("valid") << 200 << reply(startReply()) << "";
        QTest::newRow("token of 32") << 200 << reply(startReply(QString(32, QLatin1Char('a')))) << "";
        QTest::newRow("token of 256") << 200 << reply(startReply(QString(256, QLatin1Char('a')))) << "";
        QTest::newRow("token of 31") << 200 << reply(startReply(QString(31, QLatin1Char('a')))) << invalid;
        QTest::newRow("token of 257") << 200 << reply(startReply(QString(257, QLatin1Char('a')))) << invalid;
        QTest::newRow("token with a dot") << 200 << reply(startReply(kCode + QLatin1Char('.'))) << invalid;
        // The whole token is checked: nothing may follow it, not even a line break.
        QTest::newRow("token and a line feed") << 200 << reply(startReply(kCode + QLatin1Char('\n'))) << invalid;
        QTest::newRow("token and CR LF") << 200 << reply(startReply(kCode + QStringLiteral("\r\n"))) << invalid;
        QTest::newRow("token and a space") << 200 << reply(startReply(kCode + QLatin1Char(' '))) << invalid;
        QTest::newRow("other payload") << 200 << reply(otherPayload) << invalid;
        QTest::newRow("expires in 0") << 200 << reply(startReply(kCode, 0)) << invalid;
        QTest::newRow("expires in 601") << 200 << reply(startReply(kCode, 601)) << invalid;
        // For 404 and 405 the server's own message is replaced by the hint to use a password; for
        // 401 and 500 it is shown unchanged.
        QTest::newRow("404") << 404 << R"({"message":"Not here."})" << unavailable;
        QTest::newRow("405") << 405 << R"({"message":"No."})" << unavailable;
        QTest::newRow("401 shows the server") << 401 << R"({"message":"Sign in first."})" << "Sign in first.";
        QTest::newRow("500 shows the server") << 500 << R"({"message":"Broken."})" << "Broken.";
    }
    void startChecksTheCode() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, error);
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/auth/qr/start", FakeReply::json(*json::decode(reply.toUtf8()), status));
        QSignalSpy changes(&fixture.controller, &Notifier::changed);
        // The spaces and the trailing slash must be gone from workspace() below, which is compared
        // with the bare base address.
        wait(fixture.controller.start(QStringLiteral(" ") + fixture.server.baseUrl() + QStringLiteral("/ ")));
        QCOMPARE(fixture.controller.error(), error);
        QCOMPARE(fixture.controller.phase(), error.isEmpty() ? QrSignInPhase::Pending : QrSignInPhase::Error);
        QCOMPARE(fixture.controller.workspace(), fixture.server.baseUrl());
        // A pending code keeps exactly one timer active, and a failed start must leave none
        // behind.
        QCOMPARE(fixture.clock.activeTimers(), error.isEmpty() ? 1 : 0);
        if (error.isEmpty()) QVERIFY(fixture.controller.payload().startsWith(QLatin1String("ORVEL-LOGIN:")));
        QVERIFY(changes.size() >= 2); // loading, then the outcome
        // The start request carries no token.
        QVERIFY(!fixture.server.requests().constFirst().hasHeader("Authorization"));
    }

    // The "user@" part counts as credentials. The address is refused before anything is sent,
    // which the empty request list shows.
    void unusableAddressShowsTheRule() {
        Fixture fixture;
        wait(fixture.controller.start(QStringLiteral("http://user@host.example")));
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Error);
        QCOMPARE(fixture.controller.error(),
                 QStringLiteral("Enter a workspace address without credentials, query parameters or fragments."));
        QVERIFY(fixture.server.requests().isEmpty());
    }

    // A busy account registry stops start() before it changes the phase, so the controller stays
    // Idle instead of showing an error.
    void nothingStartsWhileASignInRuns() {
        Fixture fixture;
        fixture.accounts.isBusy = true;
        wait(fixture.controller.start(fixture.server.baseUrl()));
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Idle);
        QVERIFY(fixture.server.requests().isEmpty());
    }

    // Start, a claim still pending, then the approval signs the account in with the token.
    void approvalSignsIn() {
        Fixture fixture;
        fixture.startPending();
        fixture.claimAnswers(FakeReply::json({{"status", "pending"}}));
        fixture.clock.advance(1s);
        QCOMPARE(fixture.claims(), 0); // the first claim waits 2 s
        fixture.clock.advance(1s);
        QTRY_COMPARE(fixture.claims(), 1);
        // The 2 s to the next claim count from the end of this one. Advancing the clock before the
        // reply was handled would move time while no new claim is scheduled yet.
        QTRY_VERIFY(!fixture.controller.polling());
        const FakeRequest claim = fixture.server.requests().constLast();
        // The device name is the whole body; the code travels only in the path.
        QVERIFY(claim.json == Json({{"device_name", account_sign_in::deviceName().toStdString()}}));
        QVERIFY(!claim.hasHeader("Authorization"));
        // The check above takes the name from deviceName() itself, so this literal is what pins
        // its actual text.
        QCOMPARE(account_sign_in::deviceName(), QStringLiteral("Orvel Desktop (linux)"));

        fixture.claimAnswers(FakeReply::json({{"status", "approved"}, {"token", kDeviceToken}}));
        fixture.clock.advance(2s); // the next claim 2 s after the last one ended
        QTRY_COMPARE(fixture.claims(), 2);
        QTRY_COMPARE(fixture.controller.phase(), QrSignInPhase::Complete);
        QCOMPARE(fixture.accounts.signIns.size(), 1);
        QCOMPARE(fixture.accounts.signIns.constFirst().first, fixture.server.baseUrl());
        QCOMPARE(fixture.accounts.signIns.constFirst().second, QString::fromLatin1(kDeviceToken));
        QCOMPARE(fixture.controller.payload(), QString());
        QCOMPARE(fixture.clock.activeTimers(), 0);
        // The flow's test stays true until it is reset.
        QVERIFY(fixture.accounts.currentTest());
        fixture.controller.reset();
        QVERIFY(!fixture.accounts.currentTest());
        // A token that was used for a sign-in must not be logged out, not even by the reset above.
        QVERIFY(fixture.logoutTokens().isEmpty());
    }

    void countdownAndExpiry() {
        Fixture fixture;
        fixture.server.route("POST", "/api/v1/auth/qr/start", FakeReply::json(startReply(kCode, 5)));
        fixture.claimAnswers(FakeReply::json({{"status", "pending"}}));
        fixture.startPending();
        QCOMPARE(fixture.controller.remaining(), 5);
        // 5 s minus 3.8 s leaves 1.2 s, which remaining() rounds up to 2. The first claim, due
        // after 2 s, also falls into this step.
        fixture.clock.advance(3800ms); // 1.2 s left
        QCOMPARE(fixture.controller.remaining(), 2);
        QTRY_COMPARE(fixture.claims(), 1);
        // Lets the pending reply be handled first, so that the expiry below is reached with no
        // claim under way.
        QTRY_VERIFY(!fixture.controller.polling());
        fixture.clock.advance(1200ms);
        QCOMPARE(fixture.controller.remaining(), 0);
        QTRY_COMPARE(fixture.controller.phase(), QrSignInPhase::Expired);
        QCOMPARE(fixture.controller.payload(), QString());
        QCOMPARE(fixture.clock.activeTimers(), 0);

        // A second fixture with its own clock: no time has passed on it, so the full default
        // lifetime is shown.
        Fixture full;
        full.startPending();
        QCOMPARE(full.controller.remaining(), 600);
    }

    // Rejection and expiry are ordinary ends and carry no error text. 404 and 410 both count as
    // expired and hide the server's message, while 403 is an error that shows it.
    void claimOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("error");
        QTest::newRow("rejected") << 200 << R"({"status":"rejected"})" << int(QrSignInPhase::Rejected) << "";
        QTest::newRow("expired") << 200 << R"({"status":"expired"})" << int(QrSignInPhase::Expired) << "";
        QTest::newRow("unknown code") << 404 << R"({"message":"Gone."})" << int(QrSignInPhase::Expired) << "";
        QTest::newRow("410") << 410 << R"({"message":"Gone."})" << int(QrSignInPhase::Expired) << "";
        QTest::newRow("unknown status") << 200 << R"({"status":"maybe"})" << int(QrSignInPhase::Error)
                                        << "The workspace returned an unknown sign-in status.";
        QTest::newRow("refused") << 403 << R"({"message":"Not allowed."})" << int(QrSignInPhase::Error) << "Not allowed.";
        QTest::newRow("approved without token") << 200 << R"({"status":"approved"})" << int(QrSignInPhase::Error)
                                                << "The workspace did not return a device token.";
    }
    void claimOutcomes() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(int, phase);
        QFETCH(QString, error);
        Fixture fixture;
        fixture.startPending();
        fixture.claimAnswers(FakeReply::json(*json::decode(reply.toUtf8()), status));
        // Claims at once instead of waiting for the 2 s timer. Whatever the row, the flow must
        // then be over: no payload, no timer and no sign-in.
        wait(fixture.controller.poll());
        QCOMPARE(int(fixture.controller.phase()), phase);
        QCOMPARE(fixture.controller.error(), error);
        QCOMPARE(fixture.controller.payload(), QString());
        QCOMPARE(fixture.clock.activeTimers(), 0);
        QVERIFY(fixture.accounts.signIns.isEmpty());
    }

    // A failing connection keeps the code, says so, and claims again after 5 s instead of 2.
    void connectionTroubleRetries() {
        Fixture fixture;
        fixture.startPending();
        // 503 counts as connection trouble and keeps the code pending, unlike the 403 in
        // claimOutcomes, which ends the flow.
        fixture.claimAnswers(FakeReply::json({{"message", "Busy."}}, 503));
        wait(fixture.controller.poll());
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Pending);
        QCOMPARE(fixture.controller.error(), QStringLiteral("Connection interrupted. Retrying while this code is valid…"));
        fixture.claimAnswers(FakeReply::json({{"status", "pending"}}));
        fixture.clock.advance(4s);
        // Gives a claim sent too early the chance to reach the server; without this the count
        // below could pass just because nothing had arrived yet.
        drainEvents();
        QCOMPARE(fixture.claims(), 1);
        fixture.clock.advance(1s);
        QTRY_COMPARE(fixture.claims(), 2);
        // A reply that is merely pending is enough to clear the message; the phase never left
        // Pending.
        QTRY_COMPARE(fixture.controller.error(), QString());
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Pending);
        QTRY_VERIFY(!fixture.controller.polling());

        // The other kind of trouble: the connection is cut and there is no HTTP status at all, yet
        // the code survives in the same way.
        fixture.claimAnswers(FakeReply::drop());
        wait(fixture.controller.poll());
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Pending);
        QVERIFY(!fixture.controller.error().isEmpty());
    }

    // An approval that arrives after the address was edited is given back at once.
    void staleApprovalIsGivenBack() {
        Fixture fixture;
        fixture.startPending();
        // The delay is real time and holds the approval back long enough for reset() to run first.
        fixture.claimAnswers(FakeReply::json({{"status", "approved"}, {"token", kDeviceToken}}).delayed(150ms));
        auto claim = fixture.controller.poll();
        // The claim must have reached the server before the reset, or there would be no approval
        // to give back.
        QTRY_COMPARE(fixture.claims(), 1);
        fixture.controller.reset();
        // poll() is followed to its end although the flow was reset, because the logout has to be
        // received by the time it is checked below.
        wait(std::move(claim));
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Idle);
        QVERIFY(fixture.accounts.signIns.isEmpty());
        QCOMPARE(fixture.logoutTokens(), QList<QByteArray>{QByteArray("Bearer ") + kDeviceToken});
    }

    // The registry was free when the code was started, so this shows that busy() is asked again
    // when the approval arrives. The token cannot be used then and is given back.
    void approvalWhileAnotherSignInRuns() {
        Fixture fixture;
        fixture.startPending();
        fixture.claimAnswers(FakeReply::json({{"status", "approved"}, {"token", kDeviceToken}}).delayed(100ms));
        auto claim = fixture.controller.poll();
        QTRY_COMPARE(fixture.claims(), 1);
        fixture.accounts.isBusy = true; // a password sign-in started meanwhile
        wait(std::move(claim));
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Error);
        QCOMPARE(fixture.controller.error(),
                 QStringLiteral("Another sign-in is in progress. Generate a new code to try again."));
        QVERIFY(fixture.accounts.signIns.isEmpty());
        QCOMPARE(fixture.logoutTokens(), QList<QByteArray>{QByteArray("Bearer ") + kDeviceToken});
    }

    void failedTokenSignIn() {
        Fixture fixture;
        // The stub now refuses and sets its notice, which the controller places between its own
        // opening words and the advice to generate a new code.
        fixture.accounts.result = false;
        fixture.startPending();
        fixture.claimAnswers(FakeReply::json({{"status", "approved"}, {"token", kDeviceToken}}));
        wait(fixture.controller.poll());
        QCOMPARE(fixture.controller.phase(), QrSignInPhase::Error);
        QCOMPARE(fixture.controller.error(),
                 QStringLiteral("Approved on your phone, but sign-in could not finish. The workspace refused the token. "
                                "Generate a new code to try again."));
    }

    void disposeDropsTheReply() {
        Fixture fixture;
        fixture.startPending();
        fixture.claimAnswers(FakeReply::json({{"status", "approved"}, {"token", kDeviceToken}}).delayed(100ms));
        auto claim = fixture.controller.poll();
        QTRY_COMPARE(fixture.claims(), 1);
        fixture.controller.dispose();
        // The timer is gone as soon as dispose() returns, even though the claim is still on its
        // way.
        QCOMPARE(fixture.clock.activeTimers(), 0);
        wait(std::move(claim));
        // Longer than both the normal 2 s and the 5 s wait after trouble, so a claim still
        // scheduled by either would show up in the count.
        fixture.clock.advance(10s);
        QCOMPARE(fixture.claims(), 1);
        QVERIFY(fixture.accounts.signIns.isEmpty());
        QCOMPARE(fixture.logoutTokens(), QList<QByteArray>{QByteArray("Bearer ") + kDeviceToken});
    }
};

// The generated moc source is included below because the Q_OBJECT class is defined in this source
// file rather than in a header.
ORVEL_TEST(QrSignInTest)
#include "qr_signin_test.moc"
