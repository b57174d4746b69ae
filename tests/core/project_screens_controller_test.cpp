// The controllers under the project screens against the fake workspace: what each loads, that a
// slower earlier load never shows over a newer one, paging that asks for a failed page again, the
// paths, methods and bodies their writes and forms send (the new project's body read from hostile
// text included), a refused write reaching the caller as the server's one sentence, and a write
// whose reply was lost going out again under the same "Idempotency-Key" while any other is refused.

#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "core/projects/initiative_controller.h"
#include "core/projects/project_member_writes.h"
#include "core/projects/project_task_controller.h"
#include "core/projects/project_workspace_controller.h"
#include "core/projects/project_portfolio_controller.h"
#include "core/projects/project_settings_controller.h"
#include "core/projects/project_workspace_tab_loader.h"
#include "core/projects/projects_controller.h"
#include "core/projects/projects_directory_controller.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>
#include <functional>
#include <map>

using namespace session_testing;
using namespace std::chrono_literals;
using testing_support::failureOf;
using testing_support::wait;
using testing_support::waitUntil;

// Lets the tables below have Json columns. The macro has to stand at global scope, before the
// first addColumn<Json>.
Q_DECLARE_METATYPE(Json)

namespace {

// The paths in the tables spell these ids out as 42, 3 and 5, so a changed constant needs the same
// change in those texts.
constexpr int64_t kTask = 42;
constexpr int64_t kProject = 3;
constexpr int64_t kInitiative = 5;

const QString kTaskPath = QStringLiteral("/api/v1/projects/tasks/42");

// A write the table names, started on the controllers of one project, task and initiative.
struct Controllers {
    // The three controllers share one session, which has to outlive them. Retry tests must repeat
    // a write on the same Controllers, because the key of an uncertain write is held there and a
    // new set would not know it.
    explicit Controllers(Session &session)
        : task(session, kTask), project(session, kProject), initiative(session, kInitiative) {}
    ProjectTaskController task;
    ProjectWorkspaceController project;
    InitiativeController initiative;
};
using Write = std::function<QCoro::Task<Json>(Controllers &)>;

// Lets a table row name a write by text, since a row holds plain values and the call needs live
// controllers. The lambdas just return the controller's task and are no coroutines themselves, so
// they keep no reference to their argument. "status" and "move card" post to the same path through
// different controllers, the second with the order of the cards as well.
const std::map<QString, Write> &writes() {
    static const std::map<QString, Write> all{
        {"follow", [](Controllers &c) { return c.task.act(QStringLiteral("/watch")); }},
        {"status", [](Controllers &c) { return c.task.act(QStringLiteral("/move"), Json{{"column_id", 9}}); }},
        {"unlink", [](Controllers &c) { return c.task.act(QStringLiteral("/relations/8"), Json::object(), QStringLiteral("DELETE")); }},
        {"delete task", [](Controllers &c) { return c.task.remove(); }},
        {"delete attachment", [](Controllers &c) { return c.task.removeAttachment(31); }},
        {"react", [](Controllers &c) { return c.task.reactToComment(900, QStringLiteral("👍")); }},
        {"delete comment", [](Controllers &c) { return c.task.removeComment(900); }},
        {"move card", [](Controllers &c) { return c.project.move(kTask, 9, Json::array({kTask, 43})); }},
        {"add member", [](Controllers &c) { return c.project.addMember(11); }},
        {"member role", [](Controllers &c) { return c.project.setRole(12, QStringLiteral("viewer")); }},
        {"remove member", [](Controllers &c) { return c.project.removeMember(12); }},
        {"add initiative member", [](Controllers &c) { return c.initiative.addMember(11); }},
        {"initiative role", [](Controllers &c) { return c.initiative.setRole(12, QStringLiteral("lead")); }},
        {"remove initiative member", [](Controllers &c) { return c.initiative.removeMember(12); }},
    };
    return all;
}

struct ControllerFixture : Fixture {
    // A pointer, because the controllers need the session and can be made only once open() has
    // run. As a member of the derived class it is destroyed before the base, so the controllers go
    // before the session they refer to.
    std::unique_ptr<Controllers> controllers;
    ControllerFixture() {
        open();
        controllers = std::make_unique<Controllers>(*session);
    }
    // Gives one entry per request, so the size of the list also tells how often the write was
    // sent. The retry tests compare the entries by position, the first try being at 0.
    QList<QByteArray> keys(const QByteArray &method, const QString &path) const {
        QList<QByteArray> sent;
        for (const FakeRequest &request : server.requests(method, path)) sent << request.header("Idempotency-Key");
        return sent;
    }
};

// The server wraps the task in a "task" object; the controller's task() gives the inner part,
// which is why the tests read "title" from it directly. Nested braces whose first item is text
// become JSON objects here.
Json taskReply(const char *title) { return {{"task", {{"id", kTask}, {"title", title}, {"project_id", kProject}}}}; }

} // namespace

// The test slots build their own ControllerFixture, so routes, recorded requests and held keys do
// not carry over from one row to the next. wait() runs a task to its end and gives its result,
// while failureOf() is for a task expected to fail and gives the message. Rows name their write by
// its key in writes().
class ProjectScreensControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mainLoads() {
        ControllerFixture f;
        f.server.route("GET", kTaskPath, FakeReply::json(taskReply("Ship it")));
        // The path carries the project's id alone: the board is what the plain project address
        // returns, while the overview has an address of its own.
        f.server.route("GET", QStringLiteral("/api/v1/projects/3"), FakeReply::json({{"columns", Json::array({{{"id", 9}}})}}));
        f.server.route("GET", QStringLiteral("/api/v1/projects/3/overview"), FakeReply::json({{"members", Json::array()}}));
        f.server.route("GET", QStringLiteral("/api/v1/initiatives/5"), FakeReply::json({{"initiative", {{"name", "Web"}}}}));
        Controllers &c = *f.controllers;

        // The routes must be in place before this first load, as the request goes out as soon as
        // the load is started.
        wait(c.task.reload());
        QCOMPARE_JSON(c.task.task()["title"], Json("Ship it"));
        QVERIFY(!c.task.state().error());

        wait(c.project.loadBoard());
        // The board's data is the whole reply, so the columns are read at its top level.
        QCOMPARE_JSON(c.project.board().data()["columns"][0]["id"], Json(9));
        // The overview is handed back to the caller, unlike the board, which is read from the
        // controller's state. The extra parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE_JSON(wait(c.project.overview()), (Json{{"members", Json::array()}}));

        wait(c.initiative.load(QStringLiteral("Overview")));
        // The section asked for is stored beside the reply, so whoever reads the state can tell
        // which section the data belongs to.
        QCOMPARE_JSON(c.initiative.state().data(),
                      (Json{{"section", "Overview"}, {"reply", {{"initiative", {{"name", "Web"}}}}}}));
    }

    void aSlowerEarlierLoadIsDropped() {
        ControllerFixture f;
        // Counts the requests as they arrive, which decides who gets the slow reply and lets the
        // test wait for the first one.
        int asked = 0;
        // The first load answers late, after the second has shown its reply.
        f.server.route("GET", kTaskPath, [&asked](const FakeRequest &) {
            return ++asked == 1 ? FakeReply::json(taskReply("Old")).delayed(400ms) : FakeReply::json(taskReply("New"));
        });
        ProjectTaskController &task = f.controllers->task;
        // Started but not awaited: the request is under way while the test goes on.
        auto first = task.reload();
        // The second load may start only when the server has the first request. Otherwise the two
        // could arrive in the other order, and the late "Old" reply would go to the newer load.
        QVERIFY(waitUntil([&asked] { return asked == 1; }, "the first request"));
        wait(task.reload());
        QCOMPARE_JSON(task.task()["title"], Json("New"));
        // A task can be moved but not copied, hence the move. Waiting for it makes sure that the
        // late reply has come in before the title is checked again; without this the second check
        // would prove nothing.
        wait(std::move(first));
        QCOMPARE_JSON(task.task()["title"], Json("New"));
        // The dropped load must not leave the state marked as loading.
        QVERIFY(!task.state().loading());
    }

    // The body column holds what the server should receive. Writes that carry no values list an
    // empty object, which the test also accepts for a request without any body.
    void writesSendTheirRequests_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        QTest::newRow("follow") << "follow" << QByteArray("POST") << kTaskPath + "/watch" << Json::object();
        QTest::newRow("status") << "status" << QByteArray("POST") << kTaskPath + "/move" << Json{{"column_id", 9}};
        QTest::newRow("unlink") << "unlink" << QByteArray("DELETE") << kTaskPath + "/relations/8" << Json::object();
        QTest::newRow("delete task") << "delete task" << QByteArray("DELETE") << kTaskPath << Json::object();
        // An attachment is addressed by its own id, not below its task, so 42 does not appear in
        // the path.
        QTest::newRow("delete attachment") << "delete attachment" << QByteArray("DELETE")
                                           << QStringLiteral("/api/v1/projects/attachments/31") << Json::object();
        QTest::newRow("react") << "react" << QByteArray("POST") << kTaskPath + "/comments/900/react" << Json{{"emoji", "👍"}};
        QTest::newRow("delete comment") << "delete comment" << QByteArray("DELETE") << kTaskPath + "/comments/900" << Json::object();
        // Both the new column and the order of the cards travel in one request, so the server gets
        // them together.
        QTest::newRow("move card") << "move card" << QByteArray("POST") << kTaskPath + "/move"
                                   << Json{{"column_id", 9}, {"ordered_ids", Json::array({kTask, 43})}};
        QTest::newRow("add member") << "add member" << QByteArray("POST") << QStringLiteral("/api/v1/projects/3/members")
                                    << Json{{"user_id", 11}};
        QTest::newRow("member role") << "member role" << QByteArray("PUT") << QStringLiteral("/api/v1/projects/3/members/12")
                                     << Json{{"role", "viewer"}};
        QTest::newRow("remove member") << "remove member" << QByteArray("DELETE") << QStringLiteral("/api/v1/projects/3/members/12")
                                       << Json::object();
        // The caller passes just the user's id; the role "member" is added by the initiative's
        // controller. The project's own "add member" row above sends no role.
        QTest::newRow("add initiative member") << "add initiative member" << QByteArray("POST")
                                               << QStringLiteral("/api/v1/initiatives/5/members")
                                               << Json{{"user_id", 11}, {"role", "member"}};
        QTest::newRow("initiative role") << "initiative role" << QByteArray("PUT") << QStringLiteral("/api/v1/initiatives/5/members/12")
                                         << Json{{"role", "lead"}};
        QTest::newRow("remove initiative member") << "remove initiative member" << QByteArray("DELETE")
                                                  << QStringLiteral("/api/v1/initiatives/5/members/12") << Json::object();
    }
    // The route answers one method and path, and the requests are looked up by the same pair, so a
    // write sent elsewhere is not counted here.
    void writesSendTheirRequests() {
        QFETCH(QString, write);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Json, body);
        ControllerFixture f;
        f.server.route(method, path, FakeReply::json({{"ok", true}}));
        // at() throws for a name that is not in the table, so a misspelled row cannot pass
        // unnoticed. The server's reply has to come back to the caller unchanged.
        QCOMPARE_JSON(wait(writes().at(write)(*f.controllers)), (Json{{"ok", true}}));
        const QList<FakeRequest> sent = f.server.requests(method, path);
        QCOMPARE(sent.size(), 1);
        // A missing body reads as null; it is turned into an empty object so that both forms of
        // "no values" compare equal.
        QCOMPARE_JSON(sent[0].json.is_null() ? Json::object() : sent[0].json, body);
        // The key has to be there on a first try too, since a later retry can only repeat a key
        // that was already sent.
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
    }

    // The rows cover the task, project and initiative controllers, so the rule is checked on each
    // of them.
    void aRefusedWriteGivesTheServersSentence_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("task action") << "follow" << QByteArray("POST") << kTaskPath + "/watch";
        QTest::newRow("card move") << "move card" << QByteArray("POST") << kTaskPath + "/move";
        QTest::newRow("member") << "member role" << QByteArray("PUT") << QStringLiteral("/api/v1/projects/3/members/12");
        QTest::newRow("initiative member") << "add initiative member" << QByteArray("POST") << QStringLiteral("/api/v1/initiatives/5/members");
    }
    void aRefusedWriteGivesTheServersSentence() {
        QFETCH(QString, write);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        ControllerFixture f;
        // A 403 is a definite answer: the server received the write and turned it down. That
        // differs from a lost reply, after which the outcome is unknown.
        f.server.route(method, path, FakeReply::json({{"code", "forbidden"}, {"message", "You cannot change this task."}}, 403));
        // The sentence must arrive alone, without the code "forbidden" or the status number.
        QCOMPARE(failureOf(writes().at(write)(*f.controllers)), QStringLiteral("You cannot change this task."));
        // A sure refusal holds nothing: the next try is a new request.
        f.server.route(method, path, FakeReply::json({{"ok", true}}));
        wait(writes().at(write)(*f.controllers));
        const QList<QByteArray> keys = f.keys(method, path);
        QCOMPARE(keys.size(), 2);
        // A repeated key would make the second try look like a repeat of the refused one.
        QVERIFY(keys[0] != keys[1]);
    }

    // An empty "other" skips the check on a second write, so just the first row tests that one.
    void aLostReplyIsRetriedUnderItsKey_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("other"); // refused while the first is uncertain
        QTest::newRow("task action") << "follow" << QByteArray("POST") << kTaskPath + "/watch" << "delete task";
        QTest::newRow("card move") << "move card" << QByteArray("POST") << kTaskPath + "/move" << "";
        QTest::newRow("member") << "add member" << QByteArray("POST") << QStringLiteral("/api/v1/projects/3/members") << "";
        QTest::newRow("initiative member") << "remove initiative member" << QByteArray("DELETE")
                                           << QStringLiteral("/api/v1/initiatives/5/members/12") << "";
    }
    // The sequence is: a try whose reply is lost, another write refused in between, the same write
    // again under the old key, and then once more under a new one. The order matters, because the
    // key is held only while the outcome is unknown.
    void aLostReplyIsRetriedUnderItsKey() {
        QFETCH(QString, write);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, other);
        ControllerFixture f;
        int sent = 0;
        // The first request is counted and then its connection is dropped, so from the client's
        // side the server may or may not have carried out the write.
        f.server.route(method, path, [&sent](const FakeRequest &) { return ++sent == 1 ? FakeReply::drop() : FakeReply::json({{"ok", true}}); });
        // Any message will do here; its wording depends on the way the connection failed.
        QVERIFY(!failureOf(writes().at(write)(*f.controllers)).isEmpty());
        if (!other.isEmpty()) {
            // "follow" and "delete task" belong to the same task controller, and while one is
            // uncertain the other is turned down with the fixed sentence. No route is set up for
            // the deletion.
            QCOMPARE(failureOf(writes().at(other)(*f.controllers)), business::retryFirstMessage());
        }
        QCOMPARE_JSON(wait(writes().at(write)(*f.controllers)), (Json{{"ok", true}}));
        const QList<QByteArray> keys = f.keys(method, path);
        QCOMPARE(keys.size(), 2);
        // The same key lets the server recognise the repeat and not carry the write out twice.
        QCOMPARE(keys[1], keys[0]);
        // Settled: the next one is a request of its own.
        wait(writes().at(write)(*f.controllers));
        QVERIFY(f.keys(method, path).at(2) != keys[0]);
    }

    // Shows the way out of an uncertain move when the user no longer wants to repeat it:
    // forgetMove() drops the held write, and a different one may then go out.
    void aForgottenMoveGoesOutAfresh() {
        ControllerFixture f;
        const QString path = kTaskPath + "/move";
        int sent = 0;
        f.server.route("POST", path, [&sent](const FakeRequest &) { return ++sent == 1 ? FakeReply::drop() : FakeReply::json({{"ok", true}}); });
        ProjectWorkspaceController &project = f.controllers->project;
        QVERIFY(!failureOf(project.move(kTask, 9, Json::array())).isEmpty());
        // The state of the held move can be read from outside, which is what tells a caller that
        // the board should be loaded again before anything else is moved.
        QVERIFY(project.moveWrite().uncertain());
        // Another move is refused until the board has been reloaded and the held move dropped.
        QCOMPARE(failureOf(project.move(kTask, 10, Json::array())), business::retryFirstMessage());
        // Has to come before the next move: with the old one still held, that move would be
        // refused just like the one above.
        project.forgetMove();
        wait(project.move(kTask, 10, Json::array()));
        const QList<QByteArray> keys = f.keys("POST", path);
        // Three moves were started but two requests arrived, so the refused one never reached the
        // server.
        QCOMPARE(keys.size(), 2);
        // The new move has another target column, 10 and not 9, and so must not travel under the
        // key of the old one.
        QVERIFY(keys[0] != keys[1]);
    }

    // "values" is what the form holds, often as text, and "body" is what should be sent once the
    // submit has converted it.
    void formsSendTheirBodies_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<Json>("values");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        // The stored description is HTML and the form shows it as plain text. If "Plan" comes back
        // unchanged, the stored "<p>Plan</p>" is sent, so saving another field does not strip the
        // formatting. The empty due date goes out as null.
        QTest::newRow("edit, description left as shown goes back as stored")
            << "edit" << Json{{"title", "T"}, {"description", "Plan"}, {"due_date", ""}} << QByteArray("PUT") << kTaskPath
            << Json{{"title", "T"}, {"description", "<p>Plan</p>"}, {"due_date", nullptr}};
        QTest::newRow("edit, a changed description is sent as typed")
            << "edit" << Json{{"title", "T"}, {"description", "Plan B"}, {"due_date", "2025-01-02"}} << QByteArray("PUT") << kTaskPath
            << Json{{"title", "T"}, {"description", "Plan B"}, {"due_date", "2025-01-02"}};
        // The other task's id is not a form value: it comes from the argument given to
        // relationSubmit.
        QTest::newRow("relation") << "relation" << Json{{"bucket", "blocks"}} << QByteArray("POST") << kTaskPath + "/relations"
                                  << Json{{"other_task_id", 8}, {"bucket", "blocks"}};
        QTest::newRow("comment edit") << "comment" << Json{{"body", "Fixed"}} << QByteArray("PUT") << kTaskPath + "/comments/900"
                                      << Json{{"body", "Fixed"}};
        // The form's "4" is text and has to go out as the number 4.
        QTest::newRow("new document") << "document" << Json{{"template_key", "blank"}, {"parent_id", "4"}} << QByteArray("POST")
                                      << QStringLiteral("/api/v1/projects/3/documents") << Json{{"template_key", "blank"}, {"parent_id", 4}};
        // An empty parent is sent as null, and sort_order is added as null though the form does
        // not have it.
        QTest::newRow("document move") << "move document" << Json{{"parent_id", ""}} << QByteArray("POST")
                                       << QStringLiteral("/api/v1/projects/3/documents/6/move")
                                       << Json{{"parent_id", nullptr}, {"sort_order", nullptr}};
    }
    void formsSendTheirBodies() {
        QFETCH(QString, form);
        QFETCH(Json, values);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Json, body);
        ControllerFixture f;
        f.server.route(method, path, FakeReply::json({{"ok", true}}));
        ProjectTaskController &task = f.controllers->task;
        // Made for each row, though only the two document forms use it. Its submits have the same
        // type as the task controller's, so one variable can hold either.
        ProjectWorkspaceTabLoader tab(*f.session, kProject, QStringLiteral("documents"));
        ProjectTaskController::Submit submit;
        if (form == QLatin1String("edit")) submit = task.editSubmit(Json("<p>Plan</p>"), QStringLiteral("Plan"));
        if (form == QLatin1String("relation")) submit = task.relationSubmit(8);
        if (form == QLatin1String("comment")) submit = task.commentEditSubmit(900);
        if (form == QLatin1String("document")) submit = tab.newDocumentSubmit();
        if (form == QLatin1String("move document")) submit = tab.moveDocumentSubmit(6);
        // A row whose form name matches none of the tests above leaves submit empty; it fails
        // here, before the empty function is called.
        QVERIFY(submit);
        wait(submit(values));
        const QList<FakeRequest> sent = f.server.requests(method, path);
        QCOMPARE(sent.size(), 1);
        // The whole body is compared, so a field that should not be sent fails the row as well.
        QCOMPARE_JSON(sent[0].json, body);
    }

    // Here the key belongs to the submit object, not to the controller: calling the same object
    // again after a lost reply repeats its key, while a second timeSubmit() brings a new one. A
    // form should therefore keep its submit for as long as it is open.
    void aFormKeepsItsKeyAcrossRetries() {
        ControllerFixture f;
        const QString path = kTaskPath + "/time";
        int sent = 0;
        f.server.route("POST", path, [&sent](const FakeRequest &) { return ++sent == 1 ? FakeReply::drop() : FakeReply::json({{"ok", true}}); });
        ProjectTaskController::Submit submit = f.controllers->task.timeSubmit();
        const Json values{{"work_date", "2025-01-02"}, {"hours", "1.5"}, {"notes", ""}, {"is_billable", "false"}};
        QVERIFY(!failureOf(submit(values)).isEmpty());
        // Same object, same values: this is the retry that must carry the first key.
        wait(submit(values));
        // A form opened afresh is a new request.
        wait(f.controllers->task.timeSubmit()(values));
        const QList<QByteArray> keys = f.keys("POST", path);
        QCOMPARE(keys.size(), 3);
        // Requests 0 and 1 come from one form and share a key; request 2 comes from a new form
        // with the very same values, so the key does not depend on what was typed.
        QCOMPARE(keys[1], keys[0]);
        QVERIFY(keys[2] != keys[0]);
    }

    void aFailedPageIsAskedForAgain_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("directory") << "directory";
        QTest::newRow("initiatives") << "initiatives";
    }
    // One test body serves both lists. The helpers below hide that the directory has a loadMore()
    // of its own while the portfolio takes a flag.
    void aFailedPageIsAskedForAgain() {
        QFETCH(QString, list);
        ControllerFixture f;
        const bool directory = list == QLatin1String("directory");
        const QString path = directory ? QStringLiteral("/api/v1/projects") : QStringLiteral("/api/v1/initiatives");
        const std::string key = directory ? "projects" : "initiatives";
        QStringList pages;
        // The log is captured by reference so that the test can read it afterwards.
        f.server.route("GET", path, [&pages, key](const FakeRequest &request) {
            const QString page = request.queryItem(QStringLiteral("page"));
            pages << page;
            // The first ask for page 2 fails; every other page holds one row named by its page.
            if (page == QLatin1String("2") && pages.count(page) == 1) return FakeReply::json({{"message", "Try later."}}, 503);
            // has_more is always true, so no reply stops the controller from asking for another
            // page.
            return FakeReply::json({{key, Json::array({{{"id", page.toInt()}}})}, {"has_more", true}});
        });
        ProjectsDirectoryController projects(*f.session, nullptr);
        ProjectPortfolioController portfolio(*f.session);
        // Naming the return type gives both branches one common type. The lambda hands on the
        // controller's task without being a coroutine itself.
        const std::function<QCoro::Task<>(bool)> load = [&](bool more) {
            if (directory) return more ? projects.loadMore() : projects.loadProjects(QStringLiteral("All"));
            return portfolio.loadInitiatives(QString(), QString(), more);
        };
        const auto page = [&] { return directory ? projects.page() : portfolio.page(); };
        ProjectsController &state = directory ? projects.state() : portfolio.state();

        wait(load(false));
        wait(load(true));
        // The page number moves on only after a success. Had it gone to 2 with the failure, the
        // next ask would be for page 3 and the rows of page 2 would be missing.
        QCOMPARE(page(), 1);
        QVERIFY(state.error());
        wait(load(true));
        QVERIFY(!state.error());
        QCOMPARE(page(), 2);
        // Page 2 is added behind page 1, whose row outlived the failure and is not doubled by the
        // retry.
        QCOMPARE_JSON(state.data()[key], Json::parse(R"([{"id": 1}, {"id": 2}])"));
        QCOMPARE(pages, (QStringList{"1", "2", "2"}));
        // A fresh load starts again at the first page.
        wait(load(false));
        QCOMPARE(page(), 1);
        // A single row shows that the fresh load replaced the list and did not add to it.
        QCOMPARE(state.data()[key].size(), size_t(1));
    }

    // Fields missing from the form still appear in the body: ids and dates as null, flags as false
    // and the budget as "0". Just reporting_unit_ids is left out unless the form has it.
    void projectBodyReadsTheFormsText_data() {
        QTest::addColumn<Json>("values");
        QTest::addColumn<Json>("body");
        // "3x" starts with a digit but is not a whole number, so it becomes null like the empty
        // text and is not cut down to 3.
        QTest::newRow("ids as whole numbers or null")
            << Json{{"manager_id", "7"}, {"client_id", ""}, {"currency_id", "3x"}}
            << Json{{"manager_id", 7}, {"client_id", nullptr}, {"currency_id", nullptr}, {"budget_amount", "0"}, {"is_public", false},
                    {"is_billable", false}, {"start_date", nullptr}, {"end_date", nullptr}};
        // The sign and the leading zeros go, but the last zero stays: "+0012.50" becomes "12.50".
        // The amount is sent as text, so it is not rounded through a floating-point number.
        QTest::newRow("budget as typed, flags and dates")
            << Json{{"budget_amount", "+0012.50"}, {"is_public", "true"}, {"is_billable", "false"}, {"start_date", "2025-01-02"}}
            << Json{{"budget_amount", "12.50"}, {"is_public", true}, {"is_billable", false}, {"start_date", "2025-01-02"},
                    {"manager_id", nullptr}, {"client_id", nullptr}, {"currency_id", nullptr}, {"end_date", nullptr}};
        // Exponents are not read as numbers here, so "1e3" becomes "0" and not 1000.
        QTest::newRow("a budget that is no number goes as zero")
            << Json{{"budget_amount", "1e3"}}
            << Json{{"budget_amount", "0"}, {"manager_id", nullptr}, {"client_id", nullptr}, {"currency_id", nullptr}, {"is_public", false},
                    {"is_billable", false}, {"start_date", nullptr}, {"end_date", nullptr}};
        // The text splits at the commas into "3", " x", "4" and an empty piece; the second and the
        // last are skipped, which leaves 3 and 4.
        QTest::newRow("reporting units, the unreadable left out")
            << Json{{"reporting_unit_ids", "3, x,4,"}}
            << Json{{"reporting_unit_ids", Json::array({3, 4})}, {"manager_id", nullptr}, {"client_id", nullptr}, {"currency_id", nullptr},
                    {"budget_amount", "0"}, {"is_public", false}, {"is_billable", false}, {"start_date", nullptr}, {"end_date", nullptr}};
    }
    void projectBodyReadsTheFormsText() {
        QFETCH(Json, values);
        QFETCH(Json, body);
        // Compared key by key: the order of the keys is not what the server reads.
        const Json made = projects_directory_controller::projectBody(values);
        // The loop visits only the keys expected, so an extra key would go unseen without this
        // comparison of sizes.
        QCOMPARE(made.size(), body.size());
        for (const auto &[key, value] : body.items()) QCOMPARE_JSON(made[key], value);
    }

    // One submit serves both new and existing properties: without an id it posts to the list, with
    // id 8 it puts to that entry.
    void settingsFormsSendTheirBodies() {
        ControllerFixture f;
        const QString properties = QStringLiteral("/api/v1/projects/3/properties");
        f.server.route("POST", properties, FakeReply::json({{"ok", true}}));
        f.server.route("PUT", properties + "/8", FakeReply::json({{"ok", true}}));
        ProjectSettingsController settings(*f.session, kProject);
        // The options are typed one to a line. "S\n\nM " has an empty line and a trailing blank,
        // and both must be gone from the list sent.
        const Json form{{"label", "Size"}, {"type", "select"}, {"required", "true"}, {"options", "S\n\nM "}};
        // The scope comes from this argument and not from the form, so the same values can be sent
        // once for "task" and once for "project".
        wait(settings.propertySubmit(std::nullopt, QStringLiteral("task"))(form));
        wait(settings.propertySubmit(8, QStringLiteral("project"))(form));
        QCOMPARE(f.server.requests("POST", properties).size(), 1);
        QCOMPARE(f.server.requests("PUT", properties + "/8").size(), 1);
        QCOMPARE_JSON(f.server.requests("POST", properties)[0].json["scope"], Json("task"));
        QCOMPARE_JSON(f.server.requests("PUT", properties + "/8")[0].json["scope"], Json("project"));
        QCOMPARE_JSON(f.server.requests("POST", properties)[0].json["label"], Json("Size"));
        QCOMPARE_JSON(f.server.requests("POST", properties)[0].json["options"], Json::array({"S", "M"}));
    }
};

// As the class is defined in this .cpp file, the .moc include below must follow it to bring in its
// meta-object code.
ORVEL_TEST(ProjectScreensControllerTest)
#include "project_screens_controller_test.moc"
