// Mail end to end against the local test workspace's mail routes, signed in as the demo user: the
// rail, lists, opening, flags and moves; the saved copies when the workspace stops; a message
// queued offline and sent once on the return; a send whose reply is lost; a refused message
// corrected and sent.

#include "core/account/session.h"
#include "core/mail/mail_composition.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_module.h"
#include "core/mail/mail_outbox.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "mail_routes.h"
#include "memory_store.h"
#include "json_compare.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QTest>
#include <memory>

using testing_support::wait;
using testing_support::waitUntil;

namespace {

// A real Session and ApiClient talking to the local test workspace. Each test builds its own, so
// nothing carries over from one to the next. The server is declared first because the workspace
// and the mail routes are built on it.
struct Workspace {
    FakeWorkspaceServer server;
    TestWorkspace workspace{server};
    // A second set of the mail routes over the first: the test can look at and wrap its state.
    std::shared_ptr<mail_routes::State> mail = mail_routes::install(server, workspace);
    // While set, every request is dropped: the workspace cannot be reached.
    bool down = false;
    // Shared by the client and the session, so their time moves only when a test advances it.
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<Session> session;

    // The route set here lies over the mail routes, which the member initialisers have already
    // installed. While `down` is false it passes each request on to them; while true it drops GET
    // and POST requests under /api/v1.
    Workspace() {
        for (const QByteArray method : {"GET", "POST"}) {
            server.route(method, QStringLiteral("/api/v1/**"),
                         [this](const FakeRequest &) { return down ? FakeReply::drop() : FakeReply::pass(); });
        }
        // A separate client without a token signs in. The token it gets goes into the client that
        // the session then owns.
        ApiClient signIn(server.baseUrl());
        RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"username", "demo"}, {"password", "demo"}}};
        const Json token = wait(signIn.request(QStringLiteral("/api/v1/auth/login"), std::move(options)));
        auto client = std::make_unique<ApiClient>(server.baseUrl(), json::toQString(token["token"].get<std::string>()),
                                                  ApiClientOptions{.clock = &clock});
        const Json me{{"user", {{"id", 1}, {"name", "Demo User"}}}};
        session = std::make_unique<Session>(std::move(client), me, store,
                                            SessionOptions{.clock = &clock, .plugs = mail::stores()});
    }
    // The session closes while the server can still answer. The routes go last, since their
    // handlers hold `this`.
    ~Workspace() {
        if (session) wait(session->close());
        server.clearRoutes();
    }

    int outboxRows() const { return static_cast<int>(mail_routes::outbox(*mail).size()); }
    // Reads the workspace's own state, not the controller's, so a test can see that a change
    // really arrived. An unknown id gives null.
    Json message(int64_t id) const {
        for (const Json &message : mail_routes::messages(*mail)) {
            if (message["id"] == id) return message;
        }
        return nullptr;
    }
};

// Waits for the refresh and then until nothing is loading, so the tests read a settled list.
void refreshed(MailController &controller) {
    wait(controller.refresh());
    waitUntil([&] { return !controller.loading(); }, "the load");
}

// Takes the ids of the first `count` rows, in list order, or of fewer if the list is shorter. The
// tests pass 1000 to mean the whole list.
QList<int64_t> idsOf(const Json &rows, int count) {
    QList<int64_t> ids;
    for (const Json &row : rows) {
        if (ids.size() < count) ids << row["id"].get<int64_t>();
    }
    return ids;
}

} // namespace

class MailWorkspaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void railListsOpenFlagsMoves() {
        Workspace w;
        MailController controller(*w.session, [] { return true; });
        refreshed(controller);
        QCOMPARE(controller.view(), QStringLiteral("role:inbox"));
        QCOMPARE(controller.mailboxes().size(), size_t(2));
        QCOMPARE(controller.folders().size(), size_t(10));
        const Json rows = controller.entries();
        QVERIFY(rows.size() >= 20);
        // The test filters by the Other and Focused buckets next, so buckets must apply to this
        // list.
        QVERIFY(controller.page()["buckets"]["applies"].get<bool>());

        controller.filter(QStringLiteral("other"));
        QVERIFY(waitUntil([&] { return !controller.loading(); }, "the Other bucket"));
        Json unread;
        for (const Json &row : controller.entries()) {
            // The loop does not stop at a match, so this ends up as the last unseen row.
            if (!row["is_seen"].get<bool>()) unread = row;
        }
        QVERIFY(!unread.is_null());
        wait(controller.open(unread));
        QCOMPARE_JSON((*controller.message())["id"], unread["id"]);
        // Opening the message must mark it as seen in the workspace too, not just in the list.
        QVERIFY(w.message(unread["id"].get<int64_t>())["is_seen"].get<bool>());

        // Flags: the read-only mailbox's rows are refused, the others flagged.
        controller.filter(QStringLiteral("focused"));
        QVERIFY(waitUntil([&] { return !controller.loading(); }, "the Focused bucket"));
        const QList<int64_t> ids = idsOf(controller.entries(), 30);
        MailFlagChange change{.flagged = true};
        wait(controller.flags(ids, change));
        QCOMPARE(controller.error(), QStringLiteral("archive@orvel.test: This mailbox is read-only."));
        int flagged = 0;
        for (const int64_t id : ids) flagged += w.message(id)["is_flagged"].get<bool>();
        // Some but not all: the refusal of one mailbox's rows must not hold back the others in the
        // same call, nor may it count them as flagged.
        QVERIFY(flagged > 0 && flagged < ids.size());

        // Moves: to the sending mailbox's archive.
        QList<int64_t> own;
        for (const int64_t id : ids) {
            // Only rows of mailbox 1 can move to its archive; the checks below need at least one
            // of them.
            if (w.message(id)["mailbox_id"] == 1 && own.size() < 2) own << id;
        }
        wait(controller.moveRole(own, QStringLiteral("archive")));
        QVERIFY(controller.error().isEmpty());
        QCOMPARE_JSON(w.message(own[0])["folder_id"], Json(16));
        // The moved message has to leave the list on show as well as change its folder in the
        // workspace.
        QVERIFY(!idsOf(controller.entries(), 1000).contains(own[0]));
    }

    void stoppedWorkspaceAnswersFromSavedCopies() {
        Workspace w;
        MailController controller(*w.session, [] { return true; });
        refreshed(controller);
        const QList<int64_t> online = idsOf(controller.entries(), 1000);
        // Opening the first message while online leaves a saved copy of it, which the later
        // controller opens offline. Both lists are the same, so it is the same row.
        wait(controller.open(controller.entries()[0]));
        w.down = true;

        // A new controller on the same session has nothing loaded of its own, so what it shows
        // must come from the saved copies.
        MailController later(*w.session, [] { return true; });
        // The rail must appear before any refresh is asked for.
        QVERIFY(waitUntil([&] { return !later.rail().empty(); }, "the saved rail"));
        refreshed(later);
        QVERIFY(later.offline());
        QCOMPARE(idsOf(later.entries(), 1000), online);
        wait(later.open(later.entries()[0]));
        // Reading a saved copy is reported as being offline, not as an error.
        QVERIFY(later.readerOffline());
        QVERIFY(later.readerError().isEmpty());
        // A search offline runs over the saved messages.
        later.search(QStringLiteral("invoice"));
        QVERIFY(waitUntil([&] { return !later.loading(); }, "the offline search"));
        QVERIFY(later.page()["_saved_search"].get<bool>());
        QVERIFY(!later.entries().empty());
    }

    void queuedOfflineIsSentOnceOnReturn() {
        Workspace w;
        // Set only now, because signing in above needs a workspace that answers.
        w.down = true;
        MailComposition composition(*w.session, Json{{"mailbox_id", 1}, {"to", "ann@example.org"}, {"subject", "From the train"}});
        // Sending while offline still gives a result: the message is queued and its status says
        // what it waits for.
        const auto queued = wait(composition.send(std::nullopt));
        QCOMPARE_JSON((*queued)["status"], Json("Waiting for connection"));
        // A flush that cannot reach the workspace must fail and keep the message in the queue for
        // the next one.
        QVERIFY(!testing_support::failureOf(MailOutbox::of(*w.session).flush()).isEmpty());
        w.down = false;
        wait(MailOutbox::of(*w.session).flush());
        // The second flush finds nothing left to send; a repeated send would show as a second row
        // below.
        wait(MailOutbox::of(*w.session).flush());
        QCOMPARE(w.outboxRows(), 1);
        // Once the message is sent, its local draft is gone.
        QVERIFY(wait(MailDraftStore::of(*w.session).list()).empty());
    }

    void lostReplyLeavesOneMessageAndAnUncertainDraft() {
        Workspace w;
        bool first = true;
        auto state = w.mail;
        w.server.route("POST", QStringLiteral("/api/v1/mail/send"), [state, &first](const FakeRequest &request) {
            // The workspace takes the message in before the reply is cut off, so it has the
            // message while the client cannot know. std::exchange gives true only on the first
            // call; later sends would get their whole reply.
            const FakeReply reply = mail_routes::sendReply(*state, request);
            if (!std::exchange(first, false)) return reply;
            return FakeReply::dropMidBody(reply.body);
        });
        MailComposition composition(*w.session, Json{{"mailbox_id", 1}, {"to", "ann@example.org"}, {"subject", "Once"}});
        QVERIFY(!wait(composition.send(std::nullopt)));
        QVERIFY(composition.uncertain());
        QCOMPARE(w.outboxRows(), 1);
        // Neither the composer nor the outbox sends it again.
        QVERIFY(!wait(composition.send(std::nullopt)));
        wait(MailOutbox::of(*w.session).flush());
        QCOMPARE(w.outboxRows(), 1);
        // The draft is kept and marked uncertain, where a confirmed send would have removed it.
        const Json drafts = wait(MailDraftStore::of(*w.session).list());
        QCOMPARE(drafts.size(), size_t(1));
        QCOMPARE_JSON(drafts[0]["send_uncertain"], Json(true));
    }

    void refusedDraftCorrectedGoesOut() {
        Workspace w;
        MailComposition composition(*w.session, Json{{"mailbox_id", 1}, {"to", "ann"}, {"subject", "Typo"}});
        QVERIFY(!wait(composition.send(std::nullopt)));
        QCOMPARE(composition.error(), QStringLiteral("Check the recipient addresses."));
        // Changes only the recipient; the mailbox and subject stay as they were given.
        wait(composition.update({{"to", "ann@example.org"}}));
        const auto sent = wait(composition.send(std::nullopt));
        QVERIFY(sent);
        QVERIFY((*sent)["id"].get<int64_t>() > 0);
        // One row in all: the refused attempt left nothing behind in the workspace.
        QCOMPARE(w.outboxRows(), 1);
    }
};

ORVEL_TEST(MailWorkspaceTest)
#include "mail_workspace_test.moc"
