/*
 * Polls the mail and approval alert feeds of signed-in sessions against a scripted fake server and
 * checks what they deliver and where they leave their cursors. Accounts opens the sessions over
 * one server, one clock and one device store; Delivered supplies the callback that collects
 * payloads. A typical test sets the reply route, optionally seeds a cursor in the store, runs poll
 * to its end, then inspects the recorded requests, payloads and stored cursor. An account without
 * a stored cursor gets a baseline on its first poll, so tests that expect alerts either poll once
 * beforehand or write the cursor before polling.
 */
#include "core/account/session.h"
#include "core/approvals/approval_notification_feed.h"
#include "core/base/api.h"
#include "core/mail/mail_notification_feed.h"
#include "core/net/api_client.h"
#include "core/session_fixture.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "memory_store.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using testing_support::wait;

namespace {

// The decode result is dereferenced unchecked, so the text has to be valid JSON.
Json parse(const char *text) {
    return *json::decode(std::string_view(text));
}

// With null modules the key is left out altogether, which is not the same as an empty list: the
// mail feed polls for an account without the key, but not for one whose list lacks mail.
Json meOf(int64_t userId, Json modules = nullptr) {
    Json me{{"workspace_id", "w1"}, {"user", {{"id", userId}, {"name", "Ada"}}}};
    if (!modules.is_null()) me["modules"] = std::move(modules);
    return me;
}

// The seen flag goes out as the number 1 or 0, not as a boolean, so the feed has to read it in
// that form.
Json message(int64_t id, bool seen = false) {
    return {{"id", id},
            {"mailbox_id", 2},
            {"folder_id", 3},
            {"from_name", "Bo"},
            {"subject", "Invoice"},
            {"snippet", "Please find"},
            {"is_seen", seen ? 1 : 0}};
}

// The type here differs from the one delivered: the feed replaces "approval_update" with
// "erp_notification", which approvalsOverTwoPages checks.
Json notification(int64_t id, bool read = false) {
    return {{"id", id},
            {"type", "approval_update"},
            {"url", QStringLiteral("/hr/leave/requests/%1").arg(id).toStdString()},
            {"title", "Leave"},
            {"read", read}};
}

// The signed-in accounts of one workspace on fake time, each with its own device token, sharing
// one device store, with doubles for the chat and mail outboxes.
struct Accounts {
    // The catch-all answers GETs that a test does not script with an empty object. Routes added
    // later for a specific path take precedence over it.
    Accounts() { server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::json(Json::object())); }
    // Sessions still open are closed here, while the server, clock and store they use are all
    // alive. A test may have closed its session already, hence the check.
    ~Accounts() {
        for (auto &session : sessions) {
            if (!session->isClosed()) wait(session->close());
        }
    }

    // The returned reference stays valid when further accounts are opened, because the vector
    // holds pointers and growing it does not move the sessions themselves.
    Session &open(Json me) {
        // User 7 gets "token-7", which cursorsPerAccount later looks for in the Authorization
        // header. The id has to be read before me is moved into the session below.
        const QString token = QStringLiteral("token-%1").arg(JsonValues(me["user"]).number("id"));
        auto client = std::make_unique<ApiClient>(server.baseUrl(), token, ApiClientOptions{.clock = &clock});
        // The factories capture this, so Accounts must stay at one address. Its vector of unique
        // pointers rules out copying, and the declared destructor suppresses the implicit move.
        std::vector<SessionPlug> plugs{
            {chat::kOutboxComponent,
             [this](Session &session) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<session_testing::OutboxDouble>(session, hooks);
             }},
            {session_testing::kMailOutbox,
             [this](Session &) -> std::unique_ptr<SessionComponent> {
                 return std::make_unique<session_testing::RecordingComponent>(QStringLiteral("mail outbox"), hooks);
             }},
        };
        // The client and me are handed over, while the store is passed as a shared pointer, so a
        // cursor written through one session lands in the same store as the others'.
        sessions.push_back(std::make_unique<Session>(std::move(client), std::move(me), store,
                                                     SessionOptions{.clock = &clock, .plugs = std::move(plugs)}));
        return *sessions.back();
    }

    // The requests of one path (any query), in order.
    QList<FakeRequest> requestsTo(const QString &path) const {
        QList<FakeRequest> found;
        for (const auto &request : server.requests()) {
            if (request.path == path) found << request;
        }
        return found;
    }

    // Reads the store directly instead of asking the feed, so it shows what was really persisted.
    // The result is empty when no cursor was written, which differs from a cursor of "0".
    std::optional<QString> cursor(Session &session, const char *key) const {
        return store->value(session.keyPrefix() + QLatin1String(key));
    }

    FakeWorkspaceServer server;
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<QStringList> hooks = std::make_shared<QStringList>();
    // Declared last so that it is destroyed first: the sessions' clients hold a pointer to the
    // clock and talk to the server above.
    std::vector<std::unique_ptr<Session>> sessions;
};

// What a poll delivered, in order.
struct Delivered {
    QList<Json> payloads;
    // The callback keeps a pointer to this object, so a Delivered must outlive the polls it is
    // passed to. It does not suspend, so payloads are appended in the order the feed hands them
    // over.
    MailNotificationFeed::Deliver deliver() {
        return [this](Json payload) -> QCoro::Task<> {
            payloads << std::move(payload);
            co_return;
        };
    }
    QList<int64_t> ids(const char *key) const {
        QList<int64_t> found;
        for (const auto &payload : payloads)
            found << JsonValues(payload).number(key);
        return found;
    }
};

// The activity check for polls whose caller wants alerts throughout; inactivePartWay passes checks
// that turn false.
const auto always = [] { return true; };

// Paths carry no query, because routes and requestsTo match on the path alone and the tests check
// the query separately.
const QString kMailPath = QStringLiteral("/api/v1/mail/unified/inbox/messages");
const QString kNotificationsPath = QStringLiteral("/api/v1/notifications");

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need sessions build their own Accounts, so no cursor or
// request carries over from one to the next.
class AlertFeedsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- mail -------------------------------------------------------------------------------

    void mailBaselineThenNewMessages() {
        Accounts accounts;
        Session &session = accounts.open(meOf(7));
        // The highest id, 30, stands in the middle, so a baseline taken from the first or last
        // entry would fail the cursor check below.
        Json messages = Json::array({message(12), message(30), message(21)});
        // The route holds a reference to messages, so assigning a new list later changes the next
        // reply without a new route.
        accounts.server.route("GET", kMailPath, [&messages](const FakeRequest &) {
            return FakeReply::json({{"messages", messages}});
        });
        auto &feed = MailNotificationFeed::of(session);
        // Asking again for the same session yields the same feed object, which is what lets
        // separate callers share one running poll.
        QCOMPARE(&MailNotificationFeed::of(session), &feed);
        Delivered delivered;

        // The first poll of the account only records where it stands.
        wait(feed.poll(delivered.deliver(), always));
        QVERIFY(delivered.payloads.isEmpty());
        QCOMPARE(accounts.cursor(session, mail_notification_feed::kCursorKey), QStringLiteral("30"));
        QCOMPARE(accounts.requestsTo(kMailPath).first().query, QStringLiteral("bucket=focused"));

        // New mail: an unseen message and a seen one above it, listed out of order.
        messages = Json::array({message(45, true), message(31), message(30), message(29)});
        wait(feed.poll(delivered.deliver(), always));
        // Measured against the cursor 30: 45 is above it but seen, 31 is above it and unseen, 30
        // equals it and 29 lies below. That leaves 31 alone.
        QCOMPARE(delivered.ids("message_id"), QList<int64_t>{31});
        // Both sides are compared as dumped text, so the payload must have exactly these keys,
        // without extras. Subject and snippet are joined by a line break to form the body.
        QCOMPARE(json::dump(delivered.payloads.first()),
                 json::dump(parse(R"({"type":"mail","message_id":31,"mailbox_id":2,"folder_id":3,"title":"Bo",
                    "body":"Invoice\nPlease find","workspace_id":"w1","to_user_id":7})")));
        // The seen message still moves the cursor.
        QCOMPARE(accounts.cursor(session, mail_notification_feed::kCursorKey), QStringLiteral("45"));

        // Nothing new: nothing delivered, nothing written.
        const int writes = accounts.store->writes();
        wait(feed.poll(delivered.deliver(), always));
        QCOMPARE(delivered.payloads.size(), 1);
        QCOMPARE(accounts.store->writes(), writes);
    }

    void mailPayload_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("sender and texts")
            << R"({"id":1,"from_name":"Bo","from_email":"bo@x.test","subject":"Hi","snippet":"Soon"})"
            << "Bo"
            << "Hi\nSoon";
        // An empty from_name is treated like a missing one, so the title falls back to the
        // address. Without a snippet the body is the subject alone, with no trailing line break.
        QTest::newRow("address without name") << R"({"id":1,"from_name":"","from_email":"bo@x.test","subject":"Hi"})"
                                              << "bo@x.test"
                                              << "Hi";
        QTest::newRow("nothing at all") << R"({"id":1})"
                                        << "New mail"
                                        << "(no subject)";
        // The placeholder takes the subject's line, so the snippet still lands on the second line
        // of the body.
        QTest::newRow("snippet without subject") << R"({"id":1,"snippet":"Soon"})"
                                                 << "New mail"
                                                 << "(no subject)\nSoon";
        QTest::newRow("numbers as texts") << R"({"id":1,"from_name":42,"subject":7})"
                                          << "42"
                                          << "7";
    }
    void mailPayload() {
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // Calls the payload builder directly with the account's me, so these rows need neither a
        // server nor a session.
        const Json payload = mail_notification_feed::alertPayload(*json::decode(message.toUtf8()), meOf(7));
        QCOMPARE(JsonValues(payload).text("title"), title);
        QCOMPARE(JsonValues(payload).text("body"), body);
    }

    void mailNeedsTheMailModule() {
        Accounts accounts;
        Session &withoutMail = accounts.open(meOf(7, Json::array({"chat"})));
        Delivered delivered;
        wait(MailNotificationFeed::of(withoutMail).poll(delivered.deliver(), always));
        QVERIFY(accounts.requestsTo(kMailPath).isEmpty());
        // The skipped poll also leaves no baseline behind: the key is absent, not zero.
        QVERIFY(!accounts.cursor(withoutMail, mail_notification_feed::kCursorKey));
    }

    // Each account keeps its own cursor: a second account's first poll is its own baseline.
    void cursorsPerAccount() {
        Accounts accounts;
        Session &ada = accounts.open(meOf(7));
        Session &bo = accounts.open(meOf(8));
        // Both accounts ask the same path of the same server, so the bearer token made by open
        // decides whose mailbox is returned.
        accounts.server.route("GET", kMailPath, [](const FakeRequest &request) {
            const bool ada = request.header("Authorization") == "Bearer token-7";
            return FakeReply::json(
                {{"messages", ada ? Json::array({message(5), message(9)}) : Json::array({message(70)})}});
        });
        // One collector serves both accounts. With a shared cursor, the first account's 9 would
        // make the second account's 70 look new and the list below would not be empty.
        Delivered delivered;
        wait(MailNotificationFeed::of(ada).poll(delivered.deliver(), always));
        wait(MailNotificationFeed::of(bo).poll(delivered.deliver(), always));
        QVERIFY(delivered.payloads.isEmpty());
        QCOMPARE(accounts.cursor(ada, mail_notification_feed::kCursorKey), QStringLiteral("9"));
        QCOMPARE(accounts.cursor(bo, mail_notification_feed::kCursorKey), QStringLiteral("70"));
        QVERIFY(ada.keyPrefix() != bo.keyPrefix());

        // Ada's next poll sees her message 10 as new; Bo's 70 is not new to him.
        accounts.server.route("GET", kMailPath, [](const FakeRequest &request) {
            const bool ada = request.header("Authorization") == "Bearer token-7";
            return FakeReply::json({{"messages", ada ? Json::array({message(10)}) : Json::array({message(70)})}});
        });
        wait(MailNotificationFeed::of(ada).poll(delivered.deliver(), always));
        wait(MailNotificationFeed::of(bo).poll(delivered.deliver(), always));
        // Message 10 is above user 7's cursor of 9 but below user 8's 70, so a shared cursor would
        // have swallowed it. The to_user_id confirms which account the alert belongs to.
        QCOMPARE(delivered.ids("message_id"), QList<int64_t>{10});
        QCOMPARE(delivered.ids("to_user_id"), QList<int64_t>{7});
    }

    // --- approvals --------------------------------------------------------------------------

    void approvalsBaseline() {
        Accounts accounts;
        Session &session = accounts.open(meOf(7));
        // The reply claims more pages, yet the baseline takes latest_id from the first one and
        // stops, which the request count of 1 below confirms.
        accounts.server.route(
            "GET", kNotificationsPath,
            FakeReply::json(
                {{"notifications", Json::array({notification(44)})}, {"latest_id", 44}, {"has_more", true}}));
        Delivered delivered;
        wait(ApprovalNotificationFeed::of(session).poll(delivered.deliver(), always));
        QVERIFY(delivered.payloads.isEmpty());
        QCOMPARE(accounts.requestsTo(kNotificationsPath).size(), 1);
        // With no stored cursor the feed asks from 0.
        QCOMPARE(accounts.requestsTo(kNotificationsPath).first().query, QStringLiteral("per_page=50&since=0"));
        QCOMPARE(accounts.cursor(session, approval_notification_feed::kCursorKey), QStringLiteral("44"));
    }

    void approvalsOverTwoPages() {
        Accounts accounts;
        Session &session = accounts.open(meOf(7));
        // Seeding the cursor before polling makes this an ordinary poll instead of a baseline, so
        // alerts are expected.
        accounts.store->values[session.keyPrefix() + QLatin1String(approval_notification_feed::kCursorKey)] =
            QStringLiteral("40");
        accounts.server.route("GET", kNotificationsPath, [](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("page")) == QLatin1String("2")) {
                // A later page repeats 42, now read; 46 arrived after the poll began.
                return FakeReply::json({{"notifications", Json::array({notification(45), notification(42, true),
                                                                       notification(44), notification(46)})},
                                        {"latest_id", 46},
                                        {"has_more", false}});
            }
            // The ids are out of order and include 40, which equals the cursor and so is not new.
            // The has_more value is the number 1, which must count as true for page 2 to be
            // requested.
            return FakeReply::json({{"notifications", Json::array({notification(43), notification(41), notification(42),
                                                                   notification(40)})},
                                    {"latest_id", 45},
                                    {"has_more", 1}});
        });
        Delivered delivered;
        wait(ApprovalNotificationFeed::of(session).poll(delivered.deliver(), always));

        const auto requests = accounts.requestsTo(kNotificationsPath);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).query, QStringLiteral("per_page=50&since=40"));
        // The first page's latest_id, 45, is sent as until_id with page 2, which fixes the upper
        // end of the poll while new records keep arriving.
        QCOMPARE(requests.at(1).query, QStringLiteral("per_page=50&since=40&page=2&until_id=45"));
        // The pages are merged by id, with the later copy winning: 42 drops out because page 2
        // shows it read, 40 is not above the cursor and 46 exceeds the limit of 45. The rest
        // arrive in ascending order, whatever their order in the replies.
        QCOMPARE(delivered.ids("id"), (QList<int64_t>{41, 43, 44, 45}));
        // The cursor stops at 45 although page 2 reports 46, so 46 is still ahead of it for the
        // next poll. Moving to 46 would lose that alert.
        QCOMPARE(accounts.cursor(session, approval_notification_feed::kCursorKey), QStringLiteral("45"));
        // The server's record with the account's keys: "type" in its place, the others at the end.
        QCOMPARE(json::dump(delivered.payloads.first()),
                 json::dump(parse(R"({"id":41,"type":"erp_notification","url":"/hr/leave/requests/41","title":"Leave",
                    "read":false,"workspace_id":"w1","to_user_id":7})")));
    }

    // A backlog beyond a hundred pages is passed over: no alerts, and the cursor moves to the
    // latest id, so the next poll asks for what is new since then instead of the same pages again.
    void approvalsBacklogBeyondTheLastPage() {
        Accounts accounts;
        Session &session = accounts.open(meOf(7));
        accounts.store->values[session.keyPrefix() + QLatin1String(approval_notification_feed::kCursorKey)] =
            QStringLiteral("10");
        accounts.server.route("GET", kNotificationsPath, [](const FakeRequest &request) {
            const int64_t since = request.queryItem(QStringLiteral("since")).toLongLong();
            // This branch answers only once the cursor has reached 9000; until then has_more stays
            // true on all pages, so the backlog has no end.
            if (since >= 9000) {
                return FakeReply::json(
                    {{"notifications", Json::array({notification(9001)})}, {"latest_id", 9001}, {"has_more", false}});
            }
            // The first request carries no page parameter, which converts to 0, so it is raised to
            // 1. Page 1 then returns id 11 and page 100 returns id 110.
            const int page = qMax(1, request.queryItem(QStringLiteral("page")).toInt());
            return FakeReply::json(
                {{"notifications", Json::array({notification(10 + page)})}, {"latest_id", 9000}, {"has_more", true}});
        });
        Delivered delivered;
        auto &feed = ApprovalNotificationFeed::of(session);
        // The poll makes a hundred requests one after another, hence the longer wait.
        wait(feed.poll(delivered.deliver(), always), std::chrono::seconds(120));
        QCOMPARE(accounts.requestsTo(kNotificationsPath).size(), approval_notification_feed::kMaxPages);
        QCOMPARE(accounts.requestsTo(kNotificationsPath).last().queryItem(QStringLiteral("page")),
                 QStringLiteral("100"));
        // Ids 11 to 110 were fetched and unread, but an incomplete backlog is not delivered in
        // part.
        QVERIFY(delivered.payloads.isEmpty());
        QCOMPARE(accounts.cursor(session, approval_notification_feed::kCursorKey), QStringLiteral("9000"));

        accounts.server.clearRequests();
        wait(feed.poll(delivered.deliver(), always));
        QCOMPARE(accounts.requestsTo(kNotificationsPath).size(), 1);
        QCOMPARE(delivered.ids("id"), QList<int64_t>{9001});
        QCOMPARE(accounts.cursor(session, approval_notification_feed::kCursorKey), QStringLiteral("9001"));
    }

    // Replies and states that end a poll; the cursor only moves where it says.
    void approvalsStops_data() {
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delivered");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<bool>("fails");
        const QString me = QStringLiteral(R"({"workspace_id":"w1","user":{"id":7}})");
        // The records have no read flag and the reply no has_more: missing flags count as unread
        // and as the last page. The payslip link is delivered too, so the feed does not filter on
        // approval addresses.
        const QString two = QStringLiteral(
            R"({"notifications":[{"id":41,"url":"/me/payslips"},{"id":42,"url":"/approvals"}],"latest_id":42})");
        QTest::newRow("delivers") << me << two << 200 << 2 << "42" << false;
        // Without latest_id the poll has no upper end, so even the listed 41 is held back and the
        // cursor stays at 40.
        QTest::newRow("no latest id") << me << R"({"notifications":[{"id":41,"url":"/approvals"}]})" << 200 << 0 << "40"
                                      << false;
        // A numeric text is not accepted as an id, so "42" is handled like a missing latest_id.
        QTest::newRow("latest id as text")
            << me << R"({"notifications":[],"latest_id":"42"})" << 200 << 0 << "40" << false;
        QTest::newRow("no list") << me << R"({"notifications":{},"latest_id":42})" << 200 << 0 << "40" << false;
        // The body would deliver two alerts, but status 500 makes the poll fail before it is used.
        // This is the one row where the caller sees an error.
        QTest::newRow("failed request") << me << two << 500 << 0 << "40" << true;
        // With user id 0 there is nobody to address the alerts to, yet the cursor still moves on
        // to 42.
        QTest::newRow("account without user id")
            << R"({"workspace_id":"w1","user":{"id":0}})" << two << 200 << 0 << "42" << false;
        // The cursor follows the server downwards as well, from 40 to 12.
        QTest::newRow("latest below the cursor")
            << me << R"({"notifications":[],"latest_id":12})" << 200 << 0 << "12" << false;
    }
    void approvalsStops() {
        QFETCH(QString, me);
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(int, delivered);
        QFETCH(QString, cursor);
        QFETCH(bool, fails);
        Accounts accounts;
        Session &session = accounts.open(*json::decode(me.toUtf8()));
        const QString key = session.keyPrefix() + QLatin1String(approval_notification_feed::kCursorKey);
        accounts.store->values[key] = QStringLiteral("40");
        accounts.server.route("GET", kNotificationsPath, FakeReply::json(*json::decode(reply.toUtf8()), status));
        Delivered got;
        // An empty text means the poll ended without an error, so malformed replies that are
        // quietly ignored can be told apart from a failed request.
        const QString failure =
            testing_support::failureOf(ApprovalNotificationFeed::of(session).poll(got.deliver(), always));
        QCOMPARE(!failure.isEmpty(), fails);
        QCOMPARE(got.payloads.size(), delivered);
        QCOMPARE(accounts.store->value(key), cursor);
    }

    // A caller that stops wanting alerts part-way leaves the cursor where it was, so nothing is lost.
    void inactivePartWay() {
        Accounts accounts;
        Session &session = accounts.open(meOf(7));
        const QString key = session.keyPrefix() + QLatin1String(approval_notification_feed::kCursorKey);
        accounts.store->values[key] = QStringLiteral("40");
        accounts.server.route(
            "GET", kNotificationsPath,
            FakeReply::json({{"notifications", Json::array({notification(41), notification(42)})}, {"latest_id", 42}}));
        bool active = true;
        QList<int64_t> ids;
        // Both locals are captured by reference, so the poll has to finish before this function
        // returns; the waits below see to that.
        const ApprovalNotificationFeed::Deliver deliver = [&](Json payload) -> QCoro::Task<> {
            ids << JsonValues(payload).number("id");
            active = false; // the hub closed while it raised the first toast
            co_return;
        };
        wait(ApprovalNotificationFeed::of(session).poll(deliver, [&] { return active; }));
        // The activity check is asked again between deliveries, so 41 goes out and 42 does not. As
        // the cursor stays at 40, a later poll would fetch both again: 41 may repeat, but 42 is
        // not lost.
        QCOMPARE(ids, QList<int64_t>{41});
        QCOMPARE(accounts.store->value(key), QStringLiteral("40"));
        // Not active at all: not even a request.
        accounts.server.clearRequests();
        wait(ApprovalNotificationFeed::of(session).poll(deliver, [] { return false; }));
        QVERIFY(accounts.requestsTo(kNotificationsPath).isEmpty());
    }

    // Concurrent callers share the running poll; closing the session waits for it.
    void onePollAtATime() {
        Accounts accounts;
        Session &session = accounts.open(meOf(7));
        // The delay keeps the reply outstanding long enough for a second caller to join and,
        // further down, for the session to close during the poll.
        accounts.server.route("GET", kNotificationsPath,
                              FakeReply::json({{"notifications", Json::array()}, {"latest_id", 3}})
                                  .delayed(std::chrono::milliseconds(150)));
        auto &feed = ApprovalNotificationFeed::of(session);
        Delivered delivered;
        // The task starts running when poll is called, not when it is awaited, so polling is
        // already true on the next line.
        auto first = feed.poll(delivered.deliver(), always);
        QVERIFY(feed.polling());
        auto second = feed.poll(delivered.deliver(), always);
        // Waiting for the second caller first shows that it finishes with the shared poll and not
        // ahead of it: polling is false before the first task has been awaited.
        wait(std::move(second));
        QVERIFY(!feed.polling());
        wait(std::move(first));
        // A single request served both callers.
        QCOMPARE(accounts.requestsTo(kNotificationsPath).size(), 1);

        accounts.server.clearRequests();
        auto third = feed.poll(delivered.deliver(), always);
        wait(session.close());
        // The feed reference is still usable after closing, because Accounts keeps the session
        // object until the end of the test.
        QVERIFY(!feed.polling());
        // The session closed under the poll: it ended without moving the cursor.
        testing_support::failureOf(std::move(third));
        QCOMPARE(accounts.cursor(session, approval_notification_feed::kCursorKey), QStringLiteral("3"));
        // A closed session polls no more.
        accounts.server.clearRequests();
        // Polling a closed session ends quietly instead of raising an error, so a late caller
        // needs no check of its own.
        wait(feed.poll(delivered.deliver(), always));
        QVERIFY(accounts.requestsTo(kNotificationsPath).isEmpty());
    }
};

// The moc file included below is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
ORVEL_TEST(AlertFeedsTest)
#include "alert_feeds_test.moc"
