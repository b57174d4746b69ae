// The mail controller against the fake workspace: list paths, the rail and its views, paging,
// opening, flags and moves in slices, the device copy when the workspace cannot be reached, the
// offline search of saved messages, an access change, conversation threads, and the shared
// readers of mail records.

#include "core/base/errors.h"
#include "core/mail/mail_controller.h"
#include "core/mail/mail_module.h"
#include "core/mail/mail_records.h"
#include "core/mail/offline_mail_store.h"
#include "core/net/http.h"
#include "session_fixture.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using namespace session_testing;
using testing_support::wait;
using testing_support::waitUntil;

Q_DECLARE_METATYPE(Json)

namespace {

// Also the key under which accessLossClearsTheDeviceCopy() reads the rail's device copy.
const QString kRail = QStringLiteral("/api/v1/mail/rail");

Json folderOf(int64_t id, const char *name, const char *role) {
    return {{"id", id}, {"display_name", name}, {"role", role}, {"unseen_count", 0}, {"is_subscribed", true}};
}

// Folder ids carry their mailbox as the tens digit (31 to 33 in mailbox 3, 41 in mailbox 4), and
// row() depends on that. No folder record names its mailbox, so the controller has to add it.
Json railReply() {
    return {{"mailboxes", Json::array({Json{{"id", 3},
                                            {"address", "me@x.io"},
                                            {"can_send", true},
                                            {"folders", Json::array({folderOf(31, "Inbox", "inbox"), folderOf(32, "Sent", "sent"),
                                                                     folderOf(33, "Projects", "")})}},
                                       Json{{"id", 4}, {"address", "ro@x.io"}, {"folders", Json::array({folderOf(41, "Inbox", "inbox")})}}})},
            {"unified", {{"roles", Json::array({"inbox", "sent"})}, {"unread", Json::object()}}}};
}

// Derives the mailbox from the folder: 41 / 10 is 4, while 99 gives 9, which the rail does not
// have. Row 1 is dated 2 January and row 6 the 7th, so for the saved messages newest first means
// highest id first. extra is applied last and can replace a default field.
Json row(int64_t id, int64_t folder, Json extra = Json::object()) {
    Json value{{"id", id}, {"mailbox_id", folder / 10}, {"folder_id", folder}, {"subject", "Subject " + std::to_string(id)},
               {"date", "2024-01-" + std::string(id < 10 ? "0" : "") + std::to_string(id % 28 + 1)}};
    for (const auto &item : extra.items()) value[item.key()] = item.value();
    return value;
}

// A session with the mail stores and a controller on it. The routes are set before open(), and
// has_more lets a test ask for a second page. Tests route the same paths again later, and count on
// the newer route being used.
struct ControllerFixture : Fixture {
    std::unique_ptr<MailController> controller;
    ControllerFixture() {
        server.route("GET", kRail, FakeReply::json(railReply()));
        server.route("GET", QStringLiteral("/api/v1/mail/unified/inbox/messages"),
                     FakeReply::json({{"messages", Json::array({row(1, 31), row(2, 41)})}, {"page", 1}, {"has_more", true}}));
        open(defaultMe(), mail::stores());
        controller = std::make_unique<MailController>(*session, [] { return true; });
    }
    // Dereferences the store without a check, so it needs the mail::stores() given to open().
    OfflineMailStore &offline() { return *OfflineMailStore::of(*session); }
    // Waits for the refresh and then for the list load, which loading() reports separately. A
    // failed QVERIFY leaves just this helper, not the calling test.
    void refreshed() {
        wait(controller->refresh());
        QVERIFY(waitUntil([this] { return !controller->loading(); }, "the load"));
    }
    QList<int64_t> ids() const {
        QList<int64_t> list;
        for (const Json &entry : controller->entries()) list << entry["id"].get<int64_t>();
        return list;
    }
};

} // namespace

class MailControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first unified role, inbox, becomes the view. The folders of both mailboxes come out as
    // one list, 31, 32, 33 and 41, so index 3 is the folder of mailbox 4, with the mailbox_id that
    // its rail record lacks.
    void firstRefreshChoosesTheFirstRole() {
        ControllerFixture f;
        f.refreshed();
        QCOMPARE(f.controller->view(), QStringLiteral("role:inbox"));
        QCOMPARE(f.controller->title(), QStringLiteral("Inbox"));
        QCOMPARE(f.ids(), (QList<int64_t>{1, 2}));
        QCOMPARE(f.controller->folders().size(), size_t(4));
        QCOMPARE_JSON(f.controller->folders()[3]["mailbox_id"], Json(4));
        QVERIFY(f.controller->error().isEmpty());
    }

    // The fallbacks in order: without roles the first folder of the first mailbox, and without
    // folders too, drafts.
    void viewWithoutRoles_data() {
        QTest::addColumn<Json>("rail");
        QTest::addColumn<QString>("view");
        QTest::newRow("no roles: the first folder") << Json{{"mailboxes", railReply()["mailboxes"]}} << QStringLiteral("folder:31");
        QTest::newRow("no roles and no folders: drafts") << Json{{"mailboxes", Json::array()}} << QStringLiteral("drafts");
    }
    void viewWithoutRoles() {
        QFETCH(Json, rail);
        QFETCH(QString, view);
        ControllerFixture f;
        f.server.route("GET", kRail, FakeReply::json(rail));
        f.refreshed();
        QCOMPARE(f.controller->view(), view);
    }

    void listPath_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("path");
        // bucket is added to inbox views whose range stays in the view; the sent role and folder
        // 33 get none.
        QTest::newRow("unified inbox") << "role:inbox" << "" << "view" << "/api/v1/mail/unified/inbox/messages?page=1&bucket=focused";
        // A unified view keeps its own path even with the range server, which adds no scope; the
        // blank in the query becomes a plus.
        QTest::newRow("unified sent, searched") << "role:sent" << "a b" << "server" << "/api/v1/mail/unified/sent/messages?page=1&q=a+b";
        QTest::newRow("inbox folder, this folder") << "folder:31" << "x" << "view" << "/api/v1/mail/folders/31/messages?page=1&q=x&bucket=focused";
        // Both wider ranges leave the folder for the search of its mailbox, found through the
        // rail: folder 31 or 33 gives mailbox 3.
        QTest::newRow("folder, whole mailbox") << "folder:31" << "x" << "mailbox" << "/api/v1/mail/mailboxes/3/search?page=1&q=x";
        QTest::newRow("folder, on the server") << "folder:33" << "x" << "server"
                                               << "/api/v1/mail/mailboxes/3/search?page=1&q=x&scope=server";
        QTest::newRow("folder without a query ignores the range") << "folder:33" << "" << "server" << "/api/v1/mail/folders/33/messages?page=1";
        // A folder missing from the rail becomes id 0 in the path, not the number asked for.
        QTest::newRow("unknown folder") << "folder:99" << "" << "view" << "/api/v1/mail/folders/0/messages?page=1";
        QTest::newRow("drafts") << "drafts" << "x" << "view" << "/api/v1/mail/drafts";
        QTest::newRow("outbox") << "outbox" << "" << "view" << "/api/v1/mail/outbox";
    }
    void listPath() {
        QFETCH(QString, view);
        QFETCH(QString, query);
        QFETCH(QString, range);
        QFETCH(QString, path);
        ControllerFixture f;
        f.refreshed();
        f.controller->navigate(view);
        f.controller->search(query, range);
        QCOMPARE(f.controller->listPath(1), path);
    }

    // A row on two pages shows once, in its first place.
    void loadMoreKeepsTheFirstOfARepeatedRow() {
        ControllerFixture f;
        f.refreshed();
        // Page 2 repeats row 2 with another subject and adds row 5. Just row 5 is appended, the
        // subject stays Subject 2, and page() takes over the new reply's number.
        f.server.route("GET", QStringLiteral("/api/v1/mail/unified/inbox/messages"), [](const FakeRequest &request) {
            return FakeReply::json({{"messages", Json::array({row(2, 41, {{"subject", "again"}}), row(5, 31)})}, {"page", 2},
                                    {"has_more", false}, {"q", json::fromQString(request.queryItem(QStringLiteral("page")))}});
        });
        wait(f.controller->load(true));
        QCOMPARE(f.ids(), (QList<int64_t>{1, 2, 5}));
        QCOMPARE_JSON(f.controller->entries()[1]["subject"], Json("Subject 2"));
        QCOMPARE_JSON(f.controller->page()["page"], Json(2));
    }

    // Offline: the saved copy of the exact list path when there is one, else the saved messages.
    void offlineReadsTheDeviceCopy() {
        ControllerFixture f;
        f.refreshed();
        // Must equal listPath(1) of folder 33 to the letter, including page=1, as the copy is
        // found by the exact path.
        wait(f.offline().save(QStringLiteral("/api/v1/mail/folders/33/messages?page=1"),
                              {{"messages", Json::array({row(7, 33)})}}));
        // A dropped connection, unlike an error status, counts as unreachable and lets the device
        // copy step in.
        f.server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::drop());
        f.controller->navigate(QStringLiteral("folder:33"));
        QVERIFY(waitUntil([&] { return !f.controller->loading(); }, "the load"));
        QCOMPARE(f.ids(), QList<int64_t>{7});
        QVERIFY(f.controller->offline());
        QVERIFY(f.controller->error().isEmpty());

        // Role inbox's first page was saved by the refresh; the Other bucket never was.
        f.controller->navigate(QStringLiteral("role:inbox"));
        f.controller->filter(QStringLiteral("other"));
        QVERIFY(waitUntil([&] { return !f.controller->loading(); }, "the load"));
        QVERIFY(f.controller->page()["_saved_search"].get<bool>());

        // Changes are refused while offline.
        QVERIFY(!wait(f.controller->batch(QStringLiteral("messages/batch/flags"), {1}, {{"seen", true}})));
        QCOMPARE(f.controller->error(), QStringLiteral("Connect to update mail."));
    }

    void savedMessages_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QList<int64_t>>("ids");
        // Row 4 is in folder 41 and so belongs to the unified inbox. Row 3 is held back by its
        // bucket, row 5 by its folder's role, and row 6 because folder 99 is not in the rail.
        // Messages without a bucket count as focused.
        QTest::newRow("unified inbox, focused") << "role:inbox" << "" << "view" << "focused" << QList<int64_t>{4, 2, 1};
        QTest::newRow("unified inbox, other") << "role:inbox" << "" << "view" << "other" << QList<int64_t>{3};
        QTest::newRow("sent") << "role:sent" << "" << "view" << "focused" << QList<int64_t>{5};
        QTest::newRow("folder, this folder") << "folder:31" << "" << "view" << "focused" << QList<int64_t>{2, 1};
        // The mailbox range takes in the sent folder and both buckets, but not row 4 of mailbox 4.
        // The query matches the subjects regardless of case.
        QTest::newRow("folder, query over the mailbox, any bucket") << "folder:31" << "subject" << "mailbox" << "focused"
                                                                    << QList<int64_t>{5, 3, 2, 1};
        QTest::newRow("query in sender and body") << "role:inbox" << "ANN" << "view" << "focused" << QList<int64_t>{4};
        QTest::newRow("query matches nothing") << "role:inbox" << "zzz" << "view" << "focused" << QList<int64_t>{};
    }
    void savedMessages() {
        QFETCH(QString, view);
        QFETCH(QString, query);
        QFETCH(QString, range);
        QFETCH(QString, bucket);
        QFETCH(QList<int64_t>, ids);
        ControllerFixture f;
        f.refreshed();
        // The refresh has already saved rows 1 and 2, with row 2 in folder 41; here it is saved
        // again in folder 31. The expected lists hold it once and under folder 31, so the later
        // save counts. The path /p/1 belongs to no view, since the search goes over saved messages
        // and not over paths.
        wait(f.offline().save(QStringLiteral("/p/1"),
                              {{"messages", Json::array({row(1, 31), row(2, 31), row(3, 31, {{"bucket", "other"}}),
                                                         row(4, 41, {{"from_name", "Ann"}}), row(5, 32), row(6, 99)})}}));
        f.controller->navigate(view);
        f.controller->search(query, range);
        // Focused needs no call, being the bucket in force after a refresh.
        if (bucket == QLatin1String("other")) f.controller->filter(bucket);
        const Json page = wait(f.controller->savedMessages());
        QList<int64_t> got;
        for (const Json &message : page["messages"]) got << message["id"].get<int64_t>();
        QCOMPARE(got, ids);
        QCOMPARE_JSON(page["_saved_search"], Json(true));
    }

    void openMarksReadOnlyOnline() {
        ControllerFixture f;
        f.refreshed();
        // The reply still says unseen; is_seen turns true in the reader and in the list because
        // the message was opened online.
        f.server.route("GET", QStringLiteral("/api/v1/mail/messages/1"),
                       FakeReply::json({{"message", row(1, 31, {{"is_seen", false}, {"body_url", "https://x"}})}}));
        f.server.route("POST", QStringLiteral("/api/v1/mail/messages/opened"), FakeReply::json(Json::object()));
        wait(f.controller->open(row(1, 31)));
        QCOMPARE_JSON((*f.controller->message())["is_seen"], Json(true));
        QCOMPARE_JSON(f.controller->entries()[0]["is_seen"], Json(true));
        QCOMPARE_JSON(f.server.requests("POST", QStringLiteral("/api/v1/mail/messages/opened")).at(0).json,
                 (Json{{"folder_id", 31}, {"ids", Json::array({1})}}));

        f.server.clearRequests();
        f.server.route("GET", QStringLiteral("/api/v1/**"), FakeReply::drop());
        wait(f.controller->open(row(1, 31)));
        QVERIFY(f.controller->readerOffline());
        // Offline the message comes from the device copy, which still has is_seen false as the
        // reply gave it, and it is shown without body_url. No opened request goes out for it.
        QCOMPARE_JSON((*f.controller->message())["is_seen"], Json(false));
        QVERIFY(!f.controller->message()->contains("body_url"));
        QVERIFY(f.server.requests("POST", QStringLiteral("/api/v1/mail/messages/opened")).isEmpty());
    }

    // 450 ids (one repeated) go in slices of 200, 200 and 50, then the page is refreshed.
    void batchesOf200() {
        ControllerFixture f;
        f.refreshed();
        f.server.route("POST", QStringLiteral("/api/v1/mail/messages/batch/flags"),
                       FakeReply::json({{"refused", Json::array({Json{{"address", "ro@x.io"}, {"message", "Read-only."}}})}}));
        QList<int64_t> ids;
        for (int64_t id = 1; id <= 450; ++id) ids << id;
        // 451 entries with 450 different ids: without dropping the repeat the last slice would
        // hold 51.
        ids << 7;
        // Unset members stay out of the body, so the request says nothing about seen.
        MailFlagChange change{.flagged = true};
        wait(f.controller->flags(ids, change));
        const auto requests = f.server.requests("POST", QStringLiteral("/api/v1/mail/messages/batch/flags"));
        QCOMPARE(requests.size(), 3);
        QCOMPARE_JSON(requests[0].json["ids"].size(), size_t(200));
        QCOMPARE_JSON(requests[2].json["ids"].size(), size_t(50));
        QCOMPARE_JSON(requests[0].json["flagged"], Json(true));
        QVERIFY(!requests[0].json.contains("seen"));
        QCOMPARE(f.controller->error(), QStringLiteral("ro@x.io: Read-only."));
        QVERIFY(!f.controller->busy());
    }

    // After a 401 the device copy is gone and a reply requested before it changes nothing.
    void accessLossClearsTheDeviceCopy() {
        ControllerFixture f;
        f.refreshed();
        QVERIFY(wait(f.offline().read(kRail)));
        // The 200 ms delay lets the 403 on the rail arrive while the message is still under way.
        f.server.route("GET", QStringLiteral("/api/v1/mail/messages/1"), FakeReply::json({{"message", row(1, 31)}}).delayed(std::chrono::milliseconds(200)));
        auto open = f.controller->open(row(1, 31));
        f.server.route("GET", kRail, FakeReply::json({{"message", "Forbidden"}}, 403));
        wait(f.controller->refresh());
        // The late reply has to be in before the checks, as it must not save message 1 after the
        // copies were cleared.
        wait(std::move(open));
        QVERIFY(!wait(f.offline().read(kRail)));
        QVERIFY(!wait(f.offline().read(QStringLiteral("/api/v1/mail/messages/1"))));
        QVERIFY(f.controller->rail().empty());
        QCOMPARE(f.controller->error(), QStringLiteral("Forbidden"));
    }

    // A reply that is not JSON is one line of error; the saved copies stay as they were.
    void unreadableReplyLeavesTheCopies() {
        ControllerFixture f;
        f.refreshed();
        // A reply did arrive, so this is not a lost connection and gets its own message;
        // unreachable() draws the same line.
        f.server.route("GET", QStringLiteral("/api/v1/mail/unified/inbox/messages"), FakeReply::text("<html>oops"));
        wait(f.controller->load());
        QCOMPARE(f.controller->error(), QStringLiteral("The workspace returned an unexpected response."));
        // listPath(1) is the path the refresh saved, which the bad reply neither replaced nor
        // removed.
        QVERIFY(wait(f.offline().read(f.controller->listPath(1))));
    }

    void threadsFetchOncePerThread() {
        ControllerFixture f;
        // The 50 ms delay keeps the first load open while the second starts, so both must share
        // one request.
        f.server.route("GET", QStringLiteral("/api/v1/mail/mailboxes/3/thread"),
                       FakeReply::json({{"messages", Json::array({row(1, 31)})}}).delayed(std::chrono::milliseconds(50)));
        MailThreads threads(*f.session);
        auto first = threads.load(3, QStringLiteral("t/1"));
        auto second = threads.load(3, QStringLiteral("t/1"));
        QCOMPARE(wait(std::move(first)).size(), size_t(1));
        QCOMPARE(wait(std::move(second)).size(), size_t(1));
        QVERIFY(threads.cached(3, QStringLiteral("t/1")));
        wait(threads.load(3, QStringLiteral("t/1")));
        const auto requests = f.server.requests("GET", QStringLiteral("/api/v1/mail/mailboxes/3/thread"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].query, QStringLiteral("thread_id=t%2F1"));
        threads.clear();
        QVERIFY(!threads.cached(3, QStringLiteral("t/1")));
    }

    void mailAddresses_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("text");
        // An empty name leaves the bare address, a plain string is taken as an address, and the
        // empty string is skipped without a stray comma.
        QTest::newRow("list") << Json::array({Json{{"email", "a@x.io"}, {"name", ""}}, "b@x.io", ""}) << "a@x.io, b@x.io";
        QTest::newRow("named") << Json{{"email", "a@x.io"}, {"name", "Ann"}} << "Ann <a@x.io>";
        QTest::newRow("nothing") << Json(nullptr) << "";
    }
    void mailAddresses() {
        QFETCH(Json, value);
        QFETCH(QString, text);
        QCOMPARE(mail::mailAddresses(value), text);
    }

    // kind is an index into errors[] of the test, so rows and array must keep the same order.
    void unreachable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("status 0") << 0 << true;
        QTest::newRow("connection failure") << 1 << true;
        QTest::newRow("a reply of 503") << 2 << false;
        QTest::newRow("an unreadable reply") << 3 << false;
        QTest::newRow("our own refusal") << 4 << false;
    }
    void unreachable() {
        QFETCH(int, kind);
        QFETCH(bool, unreachable);
        // Getting no reply counts as unreachable. A 503 and an unreadable 200 are replies, and a
        // FormatException is raised without asking the workspace, so they do not count.
        const std::exception_ptr errors[] = {
            std::make_exception_ptr(api::networkError()), std::make_exception_ptr(HttpException("timed out")),
            std::make_exception_ptr(ApiException(503, QStringLiteral("x"), QStringLiteral("x"))),
            std::make_exception_ptr(ApiException(200, QStringLiteral("invalid_response"), QStringLiteral("x"))),
            std::make_exception_ptr(FormatException(QStringLiteral("x")))};
        QCOMPARE(mail::isUnreachable(errors[kind]), unreachable);
    }

    // done is what mutate() yields and error what the controller shows. A 404 counts as done when
    // goneIsDone is set, while a 500 fails even then. The skipped change yields false with no
    // error, so a caller must look at the result, not at error().
    void mutateSaysWhetherTheChangeWasMade_data() {
        QTest::addColumn<int>("status");    // of the change's reply
        QTest::addColumn<bool>("goneIsDone");
        QTest::addColumn<bool>("running");  // another change runs meanwhile
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("error");
        QTest::newRow("made") << 200 << false << false << true << "";
        QTest::newRow("a 404 is a failure") << 404 << false << false << false << "Gone.";
        QTest::newRow("a 404 of a deletion: already deleted") << 404 << true << false << true << "";
        QTest::newRow("another failure of a deletion") << 500 << true << false << false << "Gone.";
        QTest::newRow("skipped while another change runs: not done") << 200 << true << true << false << "";
    }
    void mutateSaysWhetherTheChangeWasMade() {
        QFETCH(int, status);
        QFETCH(bool, goneIsDone);
        QFETCH(bool, running);
        QFETCH(bool, done);
        QFETCH(QString, error);
        ControllerFixture f;
        f.refreshed();
        const QString path = QStringLiteral("/api/v1/mail/drafts/5");
        f.server.route("DELETE", path,
                       status == 200 ? FakeReply::json(Json::object()) : FakeReply::json({{"message", "Gone."}}, status));
        // Delayed so that the flag change still runs when the deletion is tried.
        f.server.route("POST", QStringLiteral("/api/v1/mail/messages/batch/flags"),
                       FakeReply::json(Json::object()).delayed(std::chrono::milliseconds(100)));
        // Holds the running change so it can be awaited at the end, before the fixture is
        // destroyed.
        std::optional<QCoro::Task<>> other;
        if (running) {
            other.emplace(f.controller->flags({1}, {.seen = true}));
            // Skipping needs a change under way, so flags() must have set busy() by the time it
            // hands back its task.
            QVERIFY(f.controller->busy());
        }
        MailMutation deletion{.method = QStringLiteral("DELETE"), .goneIsDone = goneIsDone};
        QCOMPARE(wait(f.controller->mutate(QStringLiteral("drafts/5"), std::move(deletion))), done);
        QCOMPARE(f.server.requests("DELETE", path).size(), running ? 0 : 1);
        if (other) wait(std::move(*other));
        QCOMPARE(f.controller->error(), error);
    }
};

ORVEL_TEST(MailControllerTest)
#include "mail_controller_test.moc"
