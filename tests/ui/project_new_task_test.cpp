// The new task form against the local test workspace: the body it sends for its values (no status
// field without columns, blank dates as null, the parent of a subtask, "No" for "Assign to me"),
// the column it preselects, a body the validator refuses never sent, and a create whose reply was
// lost sent again under the same key while a changed one is refused.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/projects/project_form.h"
#include "features/projects/project_task.h"
#include "json_compare.h"
#include "projects_routes.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"
#include "wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

// The third column has a string id where the others have numbers, so the forms opened with this
// list also meet an entry whose id is not a number.
const Json kColumns = Json::parse(R"([{"id":31,"name":"Backlog"},{"id":32,"name":"To do"},{"id":"x","name":"Odd"}])");

// One signed-in workspace with a window that hosts the form, built afresh for each test row.
// Members are destroyed in reverse order, so the window and the forms in it go before the session
// and the workspace they talk to.
struct FormPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    // The two optionals keep three outcomes apart: outer empty while the form is still open, outer
    // set with inner empty when it closed without a task, both set when a task was created. It is
    // shared so the coroutine can still write to it if the page has gone.
    std::shared_ptr<std::optional<std::optional<Json>>> result = std::make_shared<std::optional<std::optional<Json>>>();

    FormPage() {
        // The override is static state that outlives the page, so the destructor has to clear it
        // or the next test would inherit it.
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace);
        window.resize(1000, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        // A child widget counts as visible only when its window is shown, and form() finds nothing
        // but visible forms.
        window.show();
    }
    ~FormPage() { theme::setPlatformForTesting(std::nullopt); }
    // Starts the create flow for project 3, the same project posts() filters on, and returns once
    // its form is on screen. The outcome arrives later through result, after the test has
    // submitted or cancelled.
    ProjectForm *open(Json columns, project_task::NewTaskOptions options = {}) {
        auto done = result;
        // Everything goes in as parameters, which are copied into the coroutine frame. Captures
        // would live in the temporary lambda and be gone after the first suspension.
        async::spawn([](QWidget *context, Session *session, Json columns, project_task::NewTaskOptions options,
                        std::shared_ptr<std::optional<std::optional<Json>>> done) -> QCoro::Task<> {
            *done = co_await project_task::createProjectTask(context, *session, 3, std::move(columns), options);
        }(&window, session, std::move(columns), options, done));
        ProjectForm *found = nullptr;
        // QTRY_VERIFY leaves its function with a bare return on failure, which open() cannot do as
        // it returns a pointer; the inner lambda gives it a void function. After a timeout the
        // failure is recorded and open() returns null.
        [&] { QTRY_VERIFY((found = form())); }();
        return found;
    }
    ProjectForm *form() const {
        for (auto *form : window.findChildren<ProjectForm *>()) {
            if (form->isVisible()) return form;
        }
        return nullptr;
    }
    // Replaces the field's text through real key events, as a user would. An empty text just
    // leaves the field cleared.
    void type(ProjectForm *form, const QString &key, const QString &text) {
        auto *input = form->control(key)->findChild<OrvelInput *>(QStringLiteral("field"));
        input->lineEdit()->clear();
        QTest::keyClicks(input->lineEdit(), text);
    }
    void press(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    QList<FakeRequest> posts() const { return workspace.server.requests("POST", QStringLiteral("/api/v1/projects/3/tasks")); }
    bool shows(ProjectForm *form, const QString &text) const {
        for (QLabel *label : form->findChildren<QLabel *>()) {
            if (label->text() == text) return true;
        }
        return false;
    }
};

} // namespace

class ProjectNewTaskTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Form values are all strings, while the body is typed: "32" becomes 32, "true" becomes true
    // and a blank date becomes null. A blank description stays an empty string.
    void theBodyFollowsTheValues_data() {
        QTest::addColumn<Json>("values");
        QTest::addColumn<bool>("hasStatus");
        QTest::addColumn<int>("parent"); // 0: none
        QTest::addColumn<Json>("body");
        const Json values = Json::parse(R"({"title":"Plan","description":"","priority":"high","column_id":"32","due_date":"",
            "assign_me":"true"})");
        QTest::newRow("a task") << values << true << 0
                                << Json::parse(R"({"title":"Plan","description":"","priority":"high","due_date":null,"column_id":32,
                                       "parent_task_id":null,"assign_me":true})");
        // The values still hold column "32", but without a status field it must not reach the
        // body.
        QTest::newRow("no status field") << values << false << 0
                                         << Json::parse(R"({"title":"Plan","description":"","priority":"high","due_date":null,
                                                "column_id":null,"parent_task_id":null,"assign_me":true})");
        Json odd = values;
        // An id that does not parse as a number is sent as null.
        odd["column_id"] = "x";
        odd["assign_me"] = "false";
        odd["due_date"] = "2025-03-01";
        QTest::newRow("a subtask, an odd column, not assigned") << odd << true << 14
                                     << Json::parse(R"({"title":"Plan","description":"","priority":"high","due_date":"2025-03-01",
                                            "column_id":null,"parent_task_id":14,"assign_me":false})");
    }
    void theBodyFollowsTheValues() {
        QFETCH(Json, values);
        QFETCH(bool, hasStatus);
        QFETCH(int, parent);
        QFETCH(Json, body);
        QCOMPARE_JSON(project_task::newTaskBody(values, hasStatus, parent ? std::optional<int64_t>(parent) : std::nullopt), body);
    }

    // A column or parent of 0 means the option is left unset. The status is the text the form
    // should hold, so the first row expects "31" from the first column and the second expects the
    // given "32".
    void theFormOffersItsFields_data() {
        QTest::addColumn<Json>("columns");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("parent");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status"); // "-" for no status field
        QTest::newRow("the first column") << kColumns << 0 << 0 << "New task" << "31";
        QTest::newRow("a given column") << kColumns << 32 << 0 << "New task" << "32";
        QTest::newRow("no columns") << Json::array() << 0 << 0 << "New task" << "-";
        QTest::newRow("a subtask") << kColumns << 0 << 14 << "New subtask" << "31";
    }
    void theFormOffersItsFields() {
        QFETCH(Json, columns);
        QFETCH(int, column);
        QFETCH(int, parent);
        QFETCH(QString, title);
        QFETCH(QString, status);
        FormPage page;
        project_task::NewTaskOptions options;
        if (column) options.column = column;
        if (parent) options.parent = parent;
        ProjectForm *form = page.open(columns, options);
        QVERIFY(page.shows(form, title));
        QCOMPARE(form->submitButton()->text(), QStringLiteral("Create task"));
        QCOMPARE(form->value(QStringLiteral("priority")), QStringLiteral("none"));
        QCOMPARE(form->value(QStringLiteral("assign_me")), QStringLiteral("true"));
        if (status == QLatin1String("-")) {
            QVERIFY(!form->control(QStringLiteral("column_id")));
        } else {
            QCOMPARE(form->value(QStringLiteral("column_id")), status);
        }
        // The spaces around the title must be trimmed before it is sent.
        page.type(form, QStringLiteral("title"), QStringLiteral("  Check the forms "));
        page.press(form->submitButton());
        // The create runs asynchronously, so the requests are read only after the flow has
        // finished.
        QTRY_VERIFY(page.result->has_value());
        QVERIFY(page.result->value().has_value());
        QCOMPARE(page.posts().size(), 1);
        const Json body = page.posts().front().json;
        const JsonValues sent(body);
        QCOMPARE(sent.text("title"), QStringLiteral("Check the forms"));
        // The form holds the id as text, but the body must carry it as a number: "31" is sent as
        // 31.
        QCOMPARE_JSON(sent.value("column_id"), status == QLatin1String("-") ? Json(nullptr) : Json(status.toLongLong()));
        QCOMPARE_JSON(sent.value("parent_task_id"), parent ? Json(parent) : Json(nullptr));
    }

    void aRefusedBodyIsNeverSent_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("error");
        QTest::newRow("month 13") << "Plan" << "2025-13-01" << "Enter a valid due date in YYYY-MM-DD format.";
        // 2025 is not a leap year, so the date has the right shape but does not exist.
        QTest::newRow("30 February") << "Plan" << "2025-02-30" << "Enter a valid due date in YYYY-MM-DD format.";
        // One character over the limit of 255.
        QTest::newRow("256 characters") << QString(256, QLatin1Char('a')) << "" << "Keep the title within 255 characters.";
    }
    void aRefusedBodyIsNeverSent() {
        QFETCH(QString, title);
        QFETCH(QString, due);
        QFETCH(QString, error);
        FormPage page;
        ProjectForm *form = page.open(kColumns);
        form->setValue(QStringLiteral("title"), title);
        page.type(form, QStringLiteral("due_date"), due);
        page.press(form->submitButton());
        // Waiting for the message first means the submit has been handled by the time the request
        // list is checked; an empty list before that would prove nothing.
        QTRY_COMPARE(form->errorText(), error);
        QVERIFY(page.posts().isEmpty());
        // A refusal leaves the form open, so the values can be corrected.
        QVERIFY(page.form());
        // Closed without a task: nothing comes back.
        page.press(form->cancelButton());
        QTRY_VERIFY(page.result->has_value());
        QVERIFY(!page.result->value().has_value());
    }

    // The reply of the first create is lost: the same values go again under the same key and the
    // workspace keeps one task; changed values are refused meanwhile.
    void aLostCreateIsRetriedUnderTheSameKey() {
        FormPage page;
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        ProjectForm *form = page.open(kColumns);
        page.type(form, QStringLiteral("title"), QStringLiteral("Write the style guide"));
        page.press(form->submitButton());
        QTRY_COMPARE(form->errorText(), QStringLiteral("Unable to reach your workspace. Check your connection and try again."));
        // One added letter is enough to make this a different request from the unconfirmed one.
        page.type(form, QStringLiteral("title"), QStringLiteral("Write the style guides"));
        page.press(form->submitButton());
        // This text differs from the previous error, so the wait cannot pass on the old message.
        QTRY_COMPARE(form->errorText(), QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed."));
        // Still one request: the changed values were stopped before reaching the workspace.
        QCOMPARE(page.posts().size(), 1);
        page.type(form, QStringLiteral("title"), QStringLiteral("Write the style guide"));
        page.press(form->submitButton());
        QTRY_VERIFY(page.result->has_value());
        QCOMPARE(page.posts().size(), 2);
        QCOMPARE(page.posts()[0].header("Idempotency-Key"), page.posts()[1].header("Idempotency-Key"));
        // The count comes from the workspace's own board, not from what the form returned.
        const Json board = wait(page.session->client().request(QStringLiteral("/api/v1/projects/3")));
        int found = 0;
        for (const Json &column : board["columns"]) {
            // Each match adds 1, across every column. A total of 0 would mean the task was not
            // kept, 2 that the retry created it again.
            for (const Json &task : column["tasks"]) found += task["title"] == "Write the style guide";
        }
        QCOMPARE(found, 1);
    }
};

ORVEL_TEST(ProjectNewTaskTest)
#include "project_new_task_test.moc"
