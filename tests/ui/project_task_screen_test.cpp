// A task's screen as a user meets it, signed in to the local test workspace, on task 14 of
// "Website relaunch": what typed property values and hours become (numbers through the strict
// decimal reader: "nan" and "inf" refused), the description's markup kept as text, the controls
// each permission gives, a quick action whose reply was lost, attachments checked against the
// upload limit before anything is read and the reload after a run that sent a file, a deleted
// task closing its modal, and the links an attachment may open.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/projects/project_task_rules.h"
#include "core/projects/projects_controller.h"
#include "features/projects/project_form.h"
#include "features/projects/project_task.h"
#include "features/projects/project_task_screen.h"
#include "features/projects/project_views.h"
#include "json_compare.h"
#include "project_task_page.h"
#include "projects_routes.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/markdown/markdown_view.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

QString failureOf(const std::function<Json()> &run) {
    try {
        run();
    } catch (const FormatException &error) {
        return error.message();
    }
    return {};
}

} // namespace

class ProjectTaskScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPropertyValueIsConverted_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Json>("value"); // null when refused
        QTest::addColumn<QString>("error");
        const QString numeric = QStringLiteral("Enter a numeric value.");
        QTest::newRow("empty is null") << "number" << "" << Json(nullptr) << "";
        QTest::newRow("a whole number") << "number" << "-3" << Json(-3) << "";
        QTest::newRow("a decimal") << "number" << "12.50" << Json(12.5) << "";
        QTest::newRow("nan") << "number" << "nan" << Json(nullptr) << numeric;
        QTest::newRow("inf") << "number" << "inf" << Json(nullptr) << numeric;
        QTest::newRow("an exponent") << "number" << "1e3" << Json(nullptr) << numeric;
        QTest::newRow("grouped") << "number" << "1,000" << Json(nullptr) << numeric;
        QTest::newRow("checkbox no") << "checkbox" << "false" << Json(false) << "";
        QTest::newRow("checkbox yes") << "checkbox" << "true" << Json(true) << "";
        QTest::newRow("two options, blanks between commas") << "multi_select" << "Web, ,, iOS" << Json::array({"Web", "iOS"}) << "";
        QTest::newRow("an option not offered") << "multi_select" << "Web, web" << Json(nullptr)
                                               << "Choose values from the available options.";
        QTest::newRow("a date") << "date" << "2024-02-29" << Json("2024-02-29") << "";
        QTest::newRow("30 February") << "date" << "2025-02-30" << Json(nullptr) << "Enter a valid date.";
        QTest::newRow("any other type") << "url" << "nan" << Json("nan") << "";
    }
    void aPropertyValueIsConverted() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(Json, value);
        QFETCH(QString, error);
        const QStringList options{QStringLiteral("Web"), QStringLiteral("iOS"), QStringLiteral("Android")};
        QCOMPARE(failureOf([&] { return project_task_rules::propertyValue(type, text, options); }), error);
        if (error.isEmpty()) QCOMPARE_JSON(project_task_rules::propertyValue(type, text, options), value);
    }

    void loggedTimeNeedsADateAndPositiveHours_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<Json>("sent"); // null when refused
        QTest::newRow("hours and a date") << "2025-03-03" << "1.5"
                                          << Json::parse(R"({"work_date":"2025-03-03","hours":1.5,"notes":"n","is_billable":true})");
        QTest::newRow("zero") << "2025-03-03" << "0" << Json(nullptr);
        QTest::newRow("negative") << "2025-03-03" << "-1" << Json(nullptr);
        QTest::newRow("not a number") << "2025-03-03" << "two" << Json(nullptr);
        QTest::newRow("nan") << "2025-03-03" << "nan" << Json(nullptr);
        QTest::newRow("inf") << "2025-03-03" << "inf" << Json(nullptr);
        QTest::newRow("30 February") << "2025-02-30" << "2" << Json(nullptr);
    }
    void loggedTimeNeedsADateAndPositiveHours() {
        QFETCH(QString, date);
        QFETCH(QString, hours);
        QFETCH(Json, sent);
        const Json values = {{"work_date", date.toStdString()}, {"hours", hours.toStdString()}, {"notes", "n"}, {"is_billable", "true"}};
        const QString error = failureOf([&] { return project_task_rules::timeEntryBody(values); });
        if (sent.is_null()) {
            QCOMPARE(error, QStringLiteral("Enter a valid date and positive hours."));
        } else {
            QCOMPARE_JSON(project_task_rules::timeEntryBody(values), sent);
        }
    }

    // The description's markup is read as text: the escaped tag in the HTML stays visible text,
    // never a picture, and the rest keeps its light marks.
    void theDescriptionKeepsMarkupAsText() {
        TaskPage page;
        page.open();
        QCOMPARE(page.screen->titleLabel()->text(), QStringLiteral("Prepare the quarterly onboarding checklist"));
        QVERIFY(page.screen->descriptionText().contains(QStringLiteral("<img src=x onerror=alert(1)>")));
        auto *view = page.screen->details()->findChild<MarkdownView *>(QStringLiteral("taskDescription"));
        QVERIFY(view);
        QVERIFY(view->blockWidgets().isEmpty());
        const QString dump = markdown::dump(view->document());
        QVERIFY2(dump.contains(QStringLiteral("<img src=x onerror=alert(1)>")), qPrintable(dump));
        QVERIFY2(dump.contains(QStringLiteral("**day one**")), qPrintable(dump));
        testing_support::screenshot(&page.window, QStringLiteral("project-task"));
    }

    // The edit form shows the description as the details read it, never its HTML; saved as shown
    // it goes back as it was stored, so its formatting survives, and an edited one goes as typed.
    void editingShowsTheDescriptionAsText_data() {
        QTest::addColumn<QString>("typed"); // empty: left as shown
        QTest::newRow("left as shown") << "";
        QTest::newRow("edited") << "Check the **new** list";
    }
    void editingShowsTheDescriptionAsText() {
        QFETCH(QString, typed);
        TaskPage page;
        page.open();
        const Json stored = page.taskValue("description");
        QVERIFY(QString::fromStdString(stored.get<std::string>()).contains(QStringLiteral("<strong>")));
        QTest::mouseClick(page.screen->editButton(), Qt::LeftButton);
        ProjectForm *form = nullptr;
        QTRY_VERIFY((form = page.form()));
        const QString shown = form->value(QStringLiteral("description"));
        QCOMPARE(shown, page.screen->descriptionText().trimmed());
        QVERIFY2(!shown.contains(QStringLiteral("<strong>")) && shown.contains(QStringLiteral("**day one**")), qPrintable(shown));
        if (!typed.isEmpty()) form->setValue(QStringLiteral("description"), typed);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        const QString path = QStringLiteral("/api/v1/projects/tasks/%1").arg(kChecklist);
        QTRY_COMPARE(page.requests("PUT", path).size(), 1);
        QCOMPARE_JSON(page.requests("PUT", path).front().json["description"], typed.isEmpty() ? stored : Json(typed.toStdString()));
        // The form closes once the workspace has answered, ending the edit that opened it.
        QTRY_VERIFY(!page.form());
        page.settle();
    }

    // The task's activity shows each event's time as a reader writes it, never the ISO text the
    // server sent.
    void activityTimesAreReadable() {
        TaskPage page;
        page.open();
        QVERIFY(!api::rows(page.taskValue("events")).empty());
        const QRegularExpression iso(QStringLiteral("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}"));
        const QRegularExpression readable(QStringLiteral("\\d{1,2} [A-Z][a-z]{2} \\d{4} · \\d{1,2}:\\d{2} [AP]M"));
        int readableTimes = 0;
        for (const QLabel *label : page.screen->details()->findChildren<QLabel *>()) {
            QVERIFY2(!iso.match(label->text()).hasMatch(), qPrintable(label->text()));
            if (readable.match(label->text()).hasMatch()) ++readableTimes;
        }
        QVERIFY(readableTimes >= int(api::rows(page.taskValue("events")).size()));
    }

    // The details are made anew by every reload; the reader stays where they were.
    void aReloadKeepsTheDetailsWhereTheyWere() {
        TaskPage page;
        page.window.resize(1100, 520);
        page.open();
        QScrollBar *bar = page.screen->detailsScroll()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 200);
        const int position = bar->maximum() - 40;
        bar->setValue(position);
        const QPointer<QWidget> before = page.screen->detailsScroll()->widget();
        QVERIFY(QMetaObject::invokeMethod(page.screen, [&page] { async::spawn(page.screen->reload()); }));
        QTRY_VERIFY(!before); // the details were made anew
        page.settle();
        QTRY_COMPARE(bar->value(), position);
    }

    void theControlsFollowThePermissions_data() {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("everything allowed") << true;
        QTest::newRow("nothing allowed") << false;
    }
    void theControlsFollowThePermissions() {
        QFETCH(bool, allowed);
        TaskPage page;
        if (!allowed) {
            page.workspace.server.route("GET", QStringLiteral("/api/v1/projects/tasks/14"), [](const FakeRequest &) {
                return FakeReply::json({{"task", {{"title", "Read only"}, {"project_id", 3}, {"column_id", 99},
                                                   {"columns", Json::array({{{"id", 1}, {"name", "Open"}}})},
                                                   {"fields", Json::array({{{"definition_id", 1}, {"label", "Points"}, {"type", "number"}}})}}}});
            });
        }
        page.open();
        const QStringList controls{QStringLiteral("Status"), allowed ? QStringLiteral("Unassign me") : QStringLiteral("Assign me"), QStringLiteral("Edit tags"),
                                   QStringLiteral("Subtask"), QStringLiteral("Link task"), QStringLiteral("Attach file"),
                                   QStringLiteral("Log time"), allowed ? QStringLiteral("Edit Story points") : QStringLiteral("Edit Points")};
        for (const QString &name : controls) QVERIFY2(bool(page.screen->control(name)) == allowed, qPrintable(name));
        QCOMPARE(page.screen->editButton()->isVisibleTo(page.screen), allowed);
        QCOMPARE(page.screen->deleteButton()->isVisibleTo(page.screen), allowed);
        // Following and muting are always offered.
        QVERIFY(page.screen->control(allowed ? QStringLiteral("Following") : QStringLiteral("Follow")));
        QVERIFY(page.screen->control(QStringLiteral("Mute")));
    }

    // After "Follow" lost its reply, "Mute" is refused and "Follow" again goes out under the same id.
    void aLostQuickActionHoldsTheOthers() {
        TaskPage page;
        page.open();
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        page.press(QStringLiteral("Following"));
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Unable to reach your workspace. Check your connection and try again."));
        QTRY_VERIFY(!page.screen->busy());
        page.press(QStringLiteral("Mute"));
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Retry the previous action before changing this request. Its result has not been confirmed."));
        QVERIFY(page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/mute")).isEmpty());
        page.press(QStringLiteral("Following"));
        const auto watches = [&page] { return page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/watch")); };
        QTRY_COMPARE(watches().size(), 2);
        QCOMPARE(watches()[0].header("Idempotency-Key"), watches()[1].header("Idempotency-Key"));
        page.settle();
        // Applied once: demo no longer follows.
        QTRY_VERIFY(page.screen->control(QStringLiteral("Follow")));
    }

    // Every size is checked before anything is read: one file over the limit sends nothing.
    void anAttachmentOverTheLimitSendsNothing() {
        TaskPage page(1);
        page.open();
        QTemporaryDir dir;
        QFile small(dir.filePath(QStringLiteral("small.txt")));
        QVERIFY(small.open(QIODevice::WriteOnly) && small.write("hello") == 5);
        small.close();
        QFile big(dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(2 * 1024 * 1024));
        big.close();
        wait(page.screen->attachFiles({small.fileName(), big.fileName()}));
        QCOMPARE(page.snackBar(), QStringLiteral("big.bin exceeds the workspace limit of 1 MB."));
        QVERIFY(page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/attachments")).isEmpty());
        QVERIFY(!page.screen->busy());
    }

    // Three files: the second fails, the third is not sent, and the first shows after the reload.
    void aFailedUploadStillShowsTheFilesThatArrived() {
        TaskPage page;
        page.open();
        QTemporaryDir dir;
        QStringList paths;
        for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(name)) > 0);
            paths << file.fileName();
        }
        auto count = std::make_shared<int>(0);
        page.workspace.server.route("POST", QStringLiteral("/api/v1/projects/tasks/14/attachments"), [count](const FakeRequest &) {
            return ++*count == 2 ? FakeReply::json({{"code", "too_large"}, {"message", "The file was refused."}}, 422) : FakeReply::pass();
        });
        const int loads = int(page.requests("GET", QStringLiteral("/api/v1/projects/tasks/14")).size());
        wait(page.screen->attachFiles(paths));
        QCOMPARE(page.snackBar(), QStringLiteral("The file was refused."));
        QCOMPARE(page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/attachments")).size(), 2);
        QCOMPARE(page.requests("GET", QStringLiteral("/api/v1/projects/tasks/14")).size(), loads + 1);
        QStringList names;
        const Json loaded = page.screen->task();
        for (const Json &attachment : loaded["attachments"]) names << QString::fromStdString(attachment["original_name"].get<std::string>());
        QCOMPARE(names, (QStringList{QStringLiteral("onboarding-checklist.txt"), QStringLiteral("one.txt")}));
        QVERIFY(!page.screen->upload());
    }

    // A property saved through its form: "nan" stays in the form, a number is sent as a number.
    void aNumberPropertyRefusesNan() {
        TaskPage page;
        page.open();
        page.press(QStringLiteral("Edit Story points"));
        ProjectForm *form = nullptr;
        QTRY_VERIFY((form = page.form()));
        form->setValue(QStringLiteral("value"), QStringLiteral("nan"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(form->errorText(), QStringLiteral("Enter a numeric value."));
        QVERIFY(page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/field")).isEmpty());
        form->setValue(QStringLiteral("value"), QStringLiteral("8"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(!page.form());
        const QList<FakeRequest> sent = page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/field"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE_JSON(sent[0].json, Json::parse(R"({"definition_id":56,"value":8})"));
        QTRY_VERIFY(page.screen->details()->findChildren<QLabel *>().size() > 0);
    }

    // Deleting the task closes its modal and completes the opener.
    void aDeletedTaskClosesItsModal() {
        TaskPage page;
        auto done = std::make_shared<bool>(false);
        async::spawn([](QWidget *context, Session *session, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            co_await project_task::openProjectTask(context, *session, 20);
            *finished = true;
        }(&page.window, page.session, done));
        ProjectTaskScreen *screen = nullptr;
        QTRY_VERIFY((screen = page.window.findChild<ProjectTaskScreen *>()) && !screen->task().empty());
        QTest::mouseClick(screen->deleteButton(), Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(screen)));
        QCOMPARE(dialog->title(), QStringLiteral("Delete task?"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(*done);
        QCOMPARE(page.requests("DELETE", QStringLiteral("/api/v1/projects/tasks/20")).size(), 1);
        const Json board = wait(page.session->client().request(QStringLiteral("/api/v1/projects/3")));
        for (const Json &column : board["columns"]) {
            for (const Json &task : column["tasks"]) QVERIFY(task["id"] != 20);
        }
    }

    void anAttachmentLinkOpensOnlyAsHttp_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened"); // "" when refused
        QTest::newRow("relative to the workspace") << "/api/v1/projects/attachments/71/download" << "/api/v1/projects/attachments/71/download";
        QTest::newRow("another site over https") << "https://files.example.test/a.pdf" << "https://files.example.test/a.pdf";
        QTest::newRow("a script") << "javascript:alert(1)" << "";
        QTest::newRow("a local file") << "file:///etc/passwd" << "";
        QTest::newRow("user information") << "https://user:secret@files.example.test/a.pdf" << "";
        QTest::newRow("blank") << "  " << "";
    }
    void anAttachmentLinkOpensOnlyAsHttp() {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        TaskPage page;
        QList<QUrl> launched;
        project_task::setUrlLauncherForTesting([&launched](const QUrl &url) {
            launched << url;
            return true;
        });
        QString error;
        try {
            wait(project_task::openProjectUrl(*page.session, link));
        } catch (const FormatException &refused) {
            error = refused.message();
        }
        project_task::setUrlLauncherForTesting({});
        if (opened.isEmpty()) {
            QCOMPARE(error, QStringLiteral("This attachment is not currently available for download."));
            QVERIFY(launched.isEmpty());
        } else {
            QVERIFY(error.isEmpty());
            QCOMPARE(launched.size(), qsizetype(1));
            QVERIFY2(launched[0].toString().endsWith(opened), qPrintable(launched[0].toString()));
        }
    }
};

ORVEL_TEST(ProjectTaskScreenTest)
#include "project_task_screen_test.moc"
