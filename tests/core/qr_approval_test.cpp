// Approving another device's QR sign-in: which texts are sign-in codes, how a reply's life is read,
// and the approval model against the local test workspace (the whole round trip to the other
// device's claim, the countdown on elapsed time, and a decision whose outcome is unknown).

#include "core/account/session.h"
#include "core/approvals/qr_approval.h"
#include "core/net/api_client.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// Forty characters lies inside the accepted range of 32 to 256, so code() passes the format check
// and the tests that use it get as far as the request.
const QString kToken = QString(40, QLatin1Char('a'));

// Signed in as demo; codes come from the workspace as the other device's sign-in screen gets them.
struct Approver {
    // Declared before device because members are initialised in this order and device takes its
    // base address from the workspace.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    // Points at the session that signIn() returns by reference. It is not owned here, so a model
    // built on it must not outlive the Approver.
    Session *session = nullptr;
    ApiClient device{workspace.base()};

    Approver() { session = &signedIn.signIn(workspace); }
    // The destructor body runs before any member is destroyed, so device is closed while the
    // workspace it talks to still exists.
    ~Approver() { device.close(); }

    // A fresh code, as the device that signs in shows it.
    QString startCode() {
        // The payload in the reply is the whole code text, prefix included, because scan() and
        // claim() both take it in that form.
        RequestOptions options{.method = QStringLiteral("POST")};
        const Json reply = wait(device.request(QStringLiteral("/api/v1/auth/qr/start"), std::move(options)));
        return QString::fromStdString(reply["payload"].get<std::string>());
    }
    // The code must be well formed: the optional from orvelLoginToken is dereferenced unchecked.
    // The reply comes back as compact JSON text, so a test can compare it with a literal such as
    // {"status":"pending"}, which also shows that no further field was sent.
    QString claim(const QString &code) {
        RequestOptions options{.method = QStringLiteral("POST"), .body = Json::object()};
        const Json reply = wait(device.request(
            QStringLiteral("/api/v1/auth/qr/") + *qr_approval::orvelLoginToken(code) + QStringLiteral("/claim"),
            std::move(options)));
        return QString::fromStdString(reply.dump());
    }
    // How many requests went to paths that end so.
    qsizetype sentTo(const QString &ending) const {
        // One copy of the list is taken so that begin() and end() belong to the same container. An
        // empty ending matches every path under the prefix, which turns this into a count of all
        // QR requests, whatever their method.
        const QList<FakeRequest> requests = workspace.server.requests();
        return std::count_if(requests.begin(), requests.end(), [&ending](const FakeRequest &request) {
            return request.path.startsWith(QLatin1String("/api/v1/auth/qr/")) && request.path.endsWith(ending);
        });
    }
    // The pending sign-in as the workspace gives it, with the decisions left as they are.
    void answerCheck(Json reply) {
        // The wildcard covers any token, so kToken works although the workspace never issued it.
        // decisionOutcomes calls this a second time and depends on the later reply being the one
        // served.
        workspace.server.route("GET", QStringLiteral("/api/v1/auth/qr/*"), FakeReply::json(reply));
    }
};

// The life is a Json value rather than an int, so a caller can pass any JSON type. The default of
// 120 is well below the 601 seconds that checkRefusals expects to be refused.
Json pendingRecord(Json expiresIn = 120) {
    return {{"expires_in", std::move(expiresIn)}, {"workspace", "Orvel test workspace"}, {"browser", "Firefox"},
            {"ip", "10.0.0.2"}};
}

// For tests that fake the check's reply or want an unknown code. A test that needs the workspace
// to know the code takes it from startCode(), and its local variable named code then hides this
// function.
QString code() { return QStringLiteral("ORVEL-LOGIN:") + kToken; }

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with its rows through the _data
// suffix, so the two names must change together. The tests build their own Approver where they
// need one, which keeps requests, routes and clock from leaking between rows.
class QrApprovalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginToken_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token"); // empty: not a code
        // The shortest accepted token. The rows with 31, 32, 256 and 257 characters sit on both
        // sides of each limit.
        const QString t32(32, QLatin1Char('A'));
        QTest::newRow("32 characters") << QStringLiteral("ORVEL-LOGIN:") + t32 << t32;
        QTest::newRow("256 characters") << QStringLiteral("ORVEL-LOGIN:") + QString(256, QLatin1Char('z'))
                                        << QString(256, QLatin1Char('z'));
        // Five groups of six characters plus two make 32, the minimum, so neither length limit can
        // be what decides this row.
        QTest::newRow("all of the alphabet") << QStringLiteral("ORVEL-LOGIN:Az09_-Az09_-Az09_-Az09_-Az09_-Az")
                                             << QStringLiteral("Az09_-Az09_-Az09_-Az09_-Az09_-Az");
        QTest::newRow("white space around") << QStringLiteral("  ORVEL-LOGIN:") + t32 + QStringLiteral("\n") << t32;
        QTest::newRow("31 characters") << QStringLiteral("ORVEL-LOGIN:") + QString(31, QLatin1Char('A')) << QString();
        QTest::newRow("257 characters") << QStringLiteral("ORVEL-LOGIN:") + QString(257, QLatin1Char('A')) << QString();
        // 16 + 1 + 32 = 49 characters, well within the length limits, so only the inner space can
        // cause the refusal. White space is dropped at the ends but not inside.
        QTest::newRow("a space inside") << QStringLiteral("ORVEL-LOGIN:") + t32.left(16) + QStringLiteral(" ") + t32
                                        << QString();
        QTest::newRow("a plus inside") << QStringLiteral("ORVEL-LOGIN:") + t32 + QStringLiteral("+") << QString();
        // The token becomes a segment of the request path, as in claim(), so a slash or dots in it
        // could lead the request to another address.
        QTest::newRow("a slash inside") << QStringLiteral("ORVEL-LOGIN:") + t32 + QStringLiteral("/../x") << QString();
        QTest::newRow("prefix in lower case") << QStringLiteral("orvel-login:") + t32 << QString();
        QTest::newRow("no prefix") << t32 << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void loginToken() {
        QFETCH(QString, text);
        QFETCH(QString, token);
        const std::optional<QString> found = qr_approval::orvelLoginToken(text);
        QCOMPARE(found.value_or(QString()), token);
        // Comparing value_or() alone would let an optional that holds an empty string pass for
        // "not a code"; this line tells the two apart.
        QCOMPARE(found.has_value(), !token.isEmpty());
    }

    void expirySeconds_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<qint64>("seconds");
        // The streamed types must match the columns: the raw literal is stored as a QString, and
        // the number needs the qint64 cast because a plain int would not fit.
        QTest::newRow("whole number") << R"({"expires_in": 600})" << qint64(600);
        QTest::newRow("text") << R"({"expires_in": "600"})" << qint64(600);
        QTest::newRow("real, rounded down") << R"({"expires_in": 600.5})" << qint64(600);
        // Reading does not cap the life. The model refuses 601 later, see "life too long" in
        // checkRefusals.
        QTest::newRow("over the longest life") << R"({"expires_in": 601})" << qint64(601);
        // Rounding goes down, not towards zero: -3.5 gives -4, where a plain cast would give -3.
        QTest::newRow("negative") << R"({"expires_in": -3.5})" << qint64(-4);
        QTest::newRow("missing") << R"({})" << qint64(0);
        QTest::newRow("null") << R"({"expires_in": null})" << qint64(0);
        QTest::newRow("boolean") << R"({"expires_in": true})" << qint64(0);
        QTest::newRow("not a number") << R"({"expires_in": "soon"})" << qint64(0);
        QTest::newRow("infinity as text") << R"({"expires_in": "inf"})" << qint64(0);
        QTest::newRow("nan as text") << R"({"expires_in": "nan"})" << qint64(0);
        // Converting a double beyond the range of qint64 is undefined behaviour in C++, so a huge
        // finite value has to be limited first, here to 10^12. Infinity and NaN give 0 instead.
        QTest::newRow("huge, still defined") << R"({"expires_in": 1e300})" << qint64(1'000'000'000'000);
        QTest::newRow("not a map") << R"([600])" << qint64(0);
    }
    void expirySeconds() {
        QFETCH(QString, reply);
        QFETCH(qint64, seconds);
        QCOMPARE(qr_approval::qrExpirySeconds(Json::parse(reply.toStdString())), seconds);
    }

    // The whole round trip: the other device's code is read, its sign-in shown and approved, and
    // the other device's claim then carries a device token that the workspace accepts.
    void approvedCodeSignsTheOtherDeviceIn() {
        Approver approver;
        const QString code = approver.startCode();
        QrApproval model(*approver.session);
        wait(model.scan(QStringLiteral(" ") + code + QStringLiteral(" ")));
        QVERIFY2(model.error().isEmpty(), qPrintable(model.error()));
        QVERIFY(model.reviewing());
        // dump() keeps the JSON quotes, which is why the expected text carries them too.
        QCOMPARE(QString::fromStdString(model.pendingSignIn()["workspace"].dump()), QStringLiteral(R"("Orvel test workspace")"));
        QVERIFY(model.canDecide());
        // The life comes from the workspace's own reply, so up to ten seconds may have gone from
        // the 120 without failing the test.
        QVERIFY(model.remaining() >= 110 && model.remaining() <= 120);

        // Claiming before the decision must not use the code up: the same code is claimed again
        // below and has to yield the token then.
        QCOMPARE(approver.claim(code), QStringLiteral(R"({"status":"pending"})"));
        wait(model.decide(true));
        QCOMPARE(model.result(), QLatin1String(QrApproval::kApproved));
        QVERIFY(!model.canDecide());

        const Json claimed = Json::parse(approver.claim(code).toStdString());
        QCOMPARE(QString::fromStdString(claimed["status"].dump()), QStringLiteral(R"("approved")"));
        // A new client that holds nothing but the claimed token, so the /me reply proves that this
        // token signs in by itself.
        ApiClient signedIn(approver.workspace.base(), QString::fromStdString(claimed["token"].get<std::string>()));
        const Json me = wait(signedIn.request(QStringLiteral("/api/v1/me")));
        QCOMPARE(QString::fromStdString(me["user"]["id"].dump()), QStringLiteral("1"));
        // Approver closes its own device only, so this client is closed here while the workspace
        // is still there.
        signedIn.close();
    }

    void declinedCodeIsRejectedOnTheOtherDevice() {
        Approver approver;
        const QString code = approver.startCode();
        QrApproval model(*approver.session);
        wait(model.scan(code));
        wait(model.decide(false));
        QCOMPARE(model.result(), QLatin1String(QrApproval::kDeclined));
        QCOMPARE(approver.claim(code), QStringLiteral(R"({"status":"rejected"})"));
    }

    void checkRefusals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reply"); // empty: no request
        QTest::addColumn<QString>("error");
        QTest::newRow("not a code") << QStringLiteral("hello") << QString() << QString::fromLatin1(QrApproval::kNotACode);
        QTest::newRow("life too long") << code() << R"({"expires_in": 601, "workspace": "W"})"
                                       << "This sign-in code has expired or is invalid.";
        QTest::newRow("no life left") << code() << R"({"expires_in": 0, "workspace": "W"})"
                                      << "This sign-in code has expired or is invalid.";
        // The life of 60 seconds is acceptable, which leaves the empty workspace name as the sole
        // reason for the refusal.
        QTest::newRow("no workspace") << code() << R"({"expires_in": 60, "workspace": ""})"
                                      << "This sign-in code has expired or is invalid.";
        // "404" is a marker, not a body: without a leading brace no route is installed, and the
        // workspace itself answers for a token it never issued.
        QTest::newRow("unknown code") << code() << QStringLiteral("404")
                                      << "This sign-in code is not known.";
    }
    void checkRefusals() {
        QFETCH(QString, text);
        QFETCH(QString, reply);
        QFETCH(QString, error);
        Approver approver;
        if (reply.startsWith(QLatin1Char('{'))) approver.answerCheck(Json::parse(reply.toStdString()));
        QrApproval model(*approver.session);
        wait(model.scan(text));
        QCOMPARE(model.error(), error);
        QVERIFY(!model.reviewing());
        QVERIFY(!model.busy());
        QVERIFY(!model.canDecide());
        // No code is started in this test, so any request counted here came from scan(). Text that
        // is not a code must be refused before anything is sent.
        QCOMPARE(approver.sentTo(QString()) > 0, !reply.isEmpty());
    }

    // The code's life is counted on elapsed time from the check's reply: a step of the wall clock
    // moves nothing, time passing ends it.
    void countdownRunsOnElapsedTime() {
        Approver approver;
        approver.answerCheck(pendingRecord(90));
        FakeClock &clock = approver.signedIn.clock;
        QrApproval model(*approver.session);
        wait(model.scan(code()));
        // An exact value is possible here, unlike in the round trip, because the life is faked and
        // the test moves the clock itself.
        QCOMPARE(model.remaining(), 90);

        clock.setNow(clock.nowMs() + 3'600'000); // the user sets the clock an hour ahead
        // setNow() moves the wall clock and advance() lets time pass. Only this second may count,
        // so 90 becomes 89 despite the hour's jump.
        clock.advance(1s);
        QCOMPARE(model.remaining(), 89);
        QVERIFY(model.canDecide());
        clock.setNow(clock.nowMs() - 7'200'000); // and two hours back
        clock.advance(1s);
        QCOMPARE(model.remaining(), 88);

        QSignalSpy ticks(&model, &Notifier::changed);
        // 88 seconds were left, so this lands exactly on zero, the first moment at which the code
        // counts as expired.
        clock.advance(88s);
        QCOMPARE(model.remaining(), 0);
        QVERIFY(!model.canDecide());
        QCOMPARE(model.error(), QStringLiteral("This code expired. Generate a new code on the other device."));
        // At least one change for each second passed. It is a lower bound because expiry may
        // announce more than the tick itself.
        QVERIFY(ticks.count() >= 88);
        const int stopped = ticks.count();
        clock.advance(10s);
        QCOMPARE(ticks.count(), stopped); // the countdown stopped with the code
    }

    // Once the decision has gone out, no failure tells whether it was applied: the page says to
    // check the other device and does not offer the decision again. A re-check that fails comes
    // before anything was sent: the code shows as expired.
    void decisionOutcomes_data() {
        QTest::addColumn<QString>("recheck");  // the second check's reply; empty: as the first
        QTest::addColumn<int>("decision");     // 0: dropped mid-reply, else a status
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        const QString unconfirmed =
            QStringLiteral("The result could not be confirmed. Check the other device or generate a new code.");
        const QString other = QString::fromLatin1(QrApproval::kCheckOtherDevice);
        QTest::newRow("accepted") << QString() << 200 << R"({"ok": true})" << QString::fromLatin1(QrApproval::kApproved)
                                  << QString();
        QTest::newRow("refused after sending (409)") << QString() << 409 << R"({"message": "Already decided."})"
                                                     << other << unconfirmed;
        QTest::newRow("reply lost") << QString() << 0 << QString() << other << unconfirmed;
        QTest::newRow("reply without ok") << QString() << 200 << R"({})" << other << unconfirmed;
        QTest::newRow("ok is not true") << QString() << 200 << R"({"ok": "yes"})" << other << unconfirmed;
        // The decision route would answer with success, so the empty result shows that the failed
        // re-check kept the decision from being sent.
        QTest::newRow("expired on the re-check") << R"({"expires_in": 0})" << 200 << R"({"ok": true})" << QString()
                                                 << "This code has expired.";
    }
    void decisionOutcomes() {
        QFETCH(QString, recheck);
        QFETCH(int, decision);
        QFETCH(QString, body);
        QFETCH(QString, result);
        QFETCH(QString, error);
        Approver approver;
        approver.answerCheck(pendingRecord());
        QrApproval model(*approver.session);
        wait(model.scan(code()));
        QVERIFY(model.canDecide());
        // Swapped after scan() and before decide(): the first check sees 120 seconds, and the
        // re-check that decide() makes sees none.
        if (!recheck.isEmpty()) approver.answerCheck(Json::parse(recheck.toStdString()));
        approver.workspace.server.route("POST", QStringLiteral("/api/v1/auth/qr/*/approve"),
                                        decision == 0 ? FakeReply::dropMidBody()
                                                      : FakeReply::json(Json::parse(body.toStdString()), decision));
        wait(model.decide(true));
        QCOMPARE(model.result(), result);
        QCOMPARE(model.error(), error);
        QVERIFY(!model.busy());
        QVERIFY(!model.canDecide());
        const qsizetype decisions = approver.sentTo(QStringLiteral("/approve"));
        // Exactly one request even when the reply was lost. A silent retry could repeat a decision
        // that had already been applied.
        QCOMPARE(decisions, recheck.isEmpty() ? 1 : 0);
        wait(model.decide(true)); // never offered again
        QCOMPARE(approver.sentTo(QStringLiteral("/approve")), decisions);
    }

    // A check whose reply arrives after a newer scan, or after the page has gone, changes nothing.
    void lateCheckRepliesAreDropped() {
        Approver approver;
        // The delay leaves time to dispose of the model while the check is still under way.
        approver.workspace.server.route("GET", QStringLiteral("/api/v1/auth/qr/*"),
                                        FakeReply::json(pendingRecord()).delayed(300ms));
        QrApproval model(*approver.session);
        QSignalSpy changes(&model, &Notifier::changed);
        // Started but not awaited. busy() must already be true on the next line, so scan() has to
        // set it before the reply arrives.
        auto scanning = model.scan(code());
        QVERIFY(model.busy());
        model.dispose();
        // Counted after dispose(), so a change announced by dispose() itself does not matter; only
        // the late reply could raise the number.
        const int before = changes.count();
        // The scan still has to finish after dispose(), otherwise this wait would not return
        // normally.
        wait(std::move(scanning));
        QCOMPARE(changes.count(), before);
        QVERIFY(model.pendingSignIn().empty());
        QVERIFY(model.token().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code is included below,
// where the full class definition is already known.
ORVEL_TEST(QrApprovalTest)
#include "qr_approval_test.moc"
