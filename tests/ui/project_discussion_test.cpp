// A task's discussion as demo meets it on task 14: the seeded thread in reading order with its
// depths, quotes, files and reactions; what each outcome of a post leaves in the composer (emptied,
// kept for editing, or locked behind "Retry comment"); a retry that sends the held copies of its
// files although the files on disk changed or went; a screen closed while its comment is posted;
// picked files checked against the upload limit before they are read; replying and reacting
// through the list, by mouse and by keyboard.

#include "core/base/async.h"
#include "core/projects/project_comment_model.h"
#include "features/projects/project_comment_list.h"
#include "features/projects/project_discussion.h"
#include "project_task_page.h"
#include "projects_routes.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/mention_field.h"
#include "ui/upload_progress.h"
#include "json_compare.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

using testing_support::wait;

namespace {

const QString kPost = QStringLiteral("/api/v1/projects/tasks/14/comment");
const QString kTask = QStringLiteral("/api/v1/projects/tasks/14");

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return file.fileName();
}

// Every comment of the task as the workspace has it now, in reading order: "depth:body".
QStringList storedThread(TaskPage &page) {
    const Json reply = wait(page.session->client().request(kTask));
    ProjectCommentModel model;
    model.setConversation(reply["task"]["conversation"]);
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) rows << QString::number(model.depth(row)) + QLatin1Char(':') + model.index(row).data().toString();
    return rows;
}

} // namespace

class ProjectDiscussionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSeededThreadShowsInReadingOrder() {
        TaskPage page;
        page.open();
        ProjectDiscussion *discussion = page.screen->discussion();
        ProjectCommentModel *model = discussion->model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 5);
        QList<int> depths;
        for (int row = 0; row < model->rowCount(); ++row) depths << model->depth(row);
        QCOMPARE(depths, (QList<int>{0, 1, 2, 0, 0}));
        const QModelIndex quoting = model->index(2);
        QCOMPARE(quoting.data(ProjectCommentModel::QuoteAuthorRole).toString(), QStringLiteral("Sam Rivera"));
        QCOMPARE(quoting.data(ProjectCommentModel::FileNamesRole).toStringList(), (QStringList{"front-desk.txt", "printer-log.txt"}));
        QVERIFY(quoting.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("@Sam Rivera")));
        // Nested boxes move right with their depth.
        ProjectCommentList *list = discussion->list();
        QTRY_VERIFY(list->isVisible() && list->height() > 300);
        const auto &delegate = *list->commentDelegate();
        QCOMPARE(delegate.layoutFor(model->index(2), list->viewport()->width()).box.left(), 2 * ProjectCommentDelegate::kIndent);
        // The composer hints at mentions: the task has members.
        QVERIFY(discussion->composer()->isVisible());
        QCOMPARE(discussion->postButton()->text(), QStringLiteral("Post comment"));
    }

    // What the composer keeps after each outcome of a post with text, a reply target and a file.
    void aPostLeavesTheComposerByItsOutcome_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<bool>("locked"); // "Retry comment", the note, the input disabled
        QTest::addColumn<QString>("message");

        QTest::newRow("success") << FakeReply::pass() << true << false << "";
        QTest::newRow("422: kept and editable")
            << FakeReply::json({{"code", "invalid"}, {"message", "That comment is no longer there."}}, 422) << false << false
            << "That comment is no longer there.";
        QTest::newRow("status 0: locked") << FakeReply::dropMidBody() << false << true
                                          << "Unable to reach your workspace. Check your connection and try again.";
        QTest::newRow("500: locked") << FakeReply::json({{"message", "Try again later."}}, 500) << false << true << "Try again later.";
    }
    void aPostLeavesTheComposerByItsOutcome() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, emptied);
        QFETCH(bool, locked);
        QFETCH(QString, message);

        TaskPage page;
        page.open();
        page.workspace.server.route("POST", kPost, reply);
        ProjectDiscussion *discussion = page.screen->discussion();
        QTemporaryDir dir;
        wait(discussion->addCommentFiles({writeFile(dir, QStringLiteral("notes.txt"), "first draft")}));
        wait(discussion->commentAction(QStringLiteral("reply"), discussion->model()->comment(0)));
        discussion->field()->setText(QStringLiteral("  On it @Sam Rivera  "));
        QCOMPARE(discussion->targetLabel()->text(), QStringLiteral("Replying to Sam Rivera"));
        discussion->field()->editor()->setFocus();
        QTRY_VERIFY(discussion->field()->editor()->hasFocus());

        wait(discussion->sendComment());
        QTRY_VERIFY(!page.screen->busy());
        // The keyboard focus, sent away while the composer was disabled, comes back where the
        // user goes on: the input, or "Retry comment" while the input waits for the retry.
        QWidget *next = locked ? static_cast<QWidget *>(discussion->postButton()) : discussion->field()->editor();
        QTRY_VERIFY(next->hasFocus());
        QCOMPARE(page.snackBar(), message);
        QCOMPARE(discussion->field()->text().isEmpty(), emptied);
        QCOMPARE(discussion->pickedNames().isEmpty(), emptied);
        QCOMPARE(discussion->replyTarget().is_object(), !emptied);
        QCOMPARE(discussion->note()->isVisible(), locked);
        QCOMPARE(discussion->postButton()->text(), locked ? QStringLiteral("Retry comment") : QStringLiteral("Post comment"));
        QCOMPARE(discussion->field()->editor()->isEnabled(), !locked);
        QCOMPARE(discussion->attachButton()->isEnabled(), !locked);
        QCOMPARE(discussion->cancelButton()->isEnabled(), !locked);
        QVERIFY(discussion->postButton()->isEnabled());
        QVERIFY(!discussion->uploadCard()->isVisible());

        const QList<FakeRequest> posts = page.requests("POST", kPost);
        QCOMPARE(posts.size(), 1);
        QVERIFY(posts[0].body.contains("On it @Sam Rivera\r\n"));
        QVERIFY(posts[0].body.contains("name=\"parent_comment_id\"\r\n\r\n901\r\n"));
        QCOMPARE(storedThread(page).contains(QStringLiteral("1:On it @Sam Rivera")), emptied);
        // While locked the menu's actions do nothing.
        if (locked) {
            wait(discussion->commentAction(QStringLiteral("quote"), discussion->model()->comment(3)));
            QVERIFY(!discussion->quoteTarget().is_object());
        }
    }

    // The reply of a stored comment is lost; meanwhile its file changes or goes. The retry sends
    // the bytes first sent under the first key, and the workspace keeps one comment.
    void aRetrySendsTheHeldCopies_data() {
        QTest::addColumn<bool>("removed");
        QTest::newRow("file changed on disk") << false;
        QTest::newRow("file removed from disk") << true;
    }
    void aRetrySendsTheHeldCopies() {
        QFETCH(bool, removed);
        TaskPage page;
        page.open();
        ProjectDiscussion *discussion = page.screen->discussion();
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("plan.txt"), "version one");
        wait(discussion->addCommentFiles({path, writeFile(dir, QStringLiteral("other.txt"), "two")}));
        discussion->field()->setText(QStringLiteral("The plan"));
        page.workspace.routes.armFault(QString::fromLatin1(projects_routes::kDropReply));
        wait(discussion->sendComment());
        QTRY_VERIFY(!page.screen->busy());
        QCOMPARE(discussion->postButton()->text(), QStringLiteral("Retry comment"));

        if (removed) {
            QVERIFY(QFile::remove(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("version two, longer") > 0);
        }
        QTest::mouseClick(discussion->postButton(), Qt::LeftButton);
        QTRY_VERIFY(discussion->field()->text().isEmpty());
        QTRY_VERIFY(!page.screen->busy());

        const QList<FakeRequest> posts = page.requests("POST", kPost);
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[1].header("Idempotency-Key"), posts[0].header("Idempotency-Key"));
        QCOMPARE(posts[1].body.count("version one"), 1);
        QCOMPARE(storedThread(page).count(QStringLiteral("0:The plan")), 1);
        QVERIFY(discussion->pickedNames().isEmpty());
        QCOMPARE(discussion->postButton()->text(), QStringLiteral("Post comment"));
    }

    // The post succeeds after its screen is gone: nothing of the screen is touched.
    void aScreenClosedWhilePostingIsLeftAlone() {
        TaskPage page;
        page.open();
        page.workspace.server.route("POST", kPost, FakeReply::json({{"comment", {{"id", 1}}}}, 201).delayed(std::chrono::milliseconds(200)));
        ProjectDiscussion *discussion = page.screen->discussion();
        discussion->field()->setText(QStringLiteral("Bye"));
        auto posting = discussion->sendComment();
        QTRY_COMPARE(page.requests("POST", kPost).size(), 1);
        delete page.screen;
        page.screen = nullptr;
        wait(std::move(posting));
        QCOMPARE(page.requests("POST", kPost).size(), 1);
    }

    void pickedFilesAreCheckedBeforeTheyAreRead_data() {
        QTest::addColumn<QList<int>>("kilobytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("one file over the limit") << QList<int>{1, 1100} << "f1.bin exceeds the workspace limit of 1 MB.";
        QTest::newRow("together over the limit") << QList<int>{600, 600} << "These files together exceed the workspace limit of 1 MB.";
        QTest::newRow("too many files") << QList<int>(11, 1) << "Attach at most 10 files to one comment.";
        QTest::newRow("within every limit") << QList<int>{400, 400} << "";
    }
    void pickedFilesAreCheckedBeforeTheyAreRead() {
        QFETCH(QList<int>, kilobytes);
        QFETCH(QString, message);
        TaskPage page(1);
        page.open();
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < kilobytes.size(); ++i) {
            QFile file(dir.filePath(QStringLiteral("f%1.bin").arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kilobytes[i] * 1000));
            paths << file.fileName();
        }
        ProjectDiscussion *discussion = page.screen->discussion();
        wait(discussion->addCommentFiles(paths));
        QCOMPARE(page.snackBar(), message);
        QCOMPARE(discussion->pickedNames().size(), message.isEmpty() ? kilobytes.size() : 0);
    }

    // A file that grew past the limit after it was picked is refused when the comment is posted.
    void aFileThatGrewIsRefusedAtPosting() {
        TaskPage page(1);
        page.open();
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("log.txt"), "small");
        ProjectDiscussion *discussion = page.screen->discussion();
        wait(discussion->addCommentFiles({path}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(2 * 1024 * 1024));
        file.close();
        wait(discussion->sendComment());
        QCOMPARE(page.snackBar(), QStringLiteral("log.txt exceeds the workspace limit of 1 MB."));
        QVERIFY(page.requests("POST", kPost).isEmpty());
        QCOMPARE(discussion->pickedNames(), QStringList{QStringLiteral("log.txt")});
        QCOMPARE(discussion->postButton()->text(), QStringLiteral("Post comment"));
    }

    void blankCommentDoesNothing() {
        TaskPage page;
        page.open();
        ProjectDiscussion *discussion = page.screen->discussion();
        discussion->field()->setText(QStringLiteral("   \n "));
        wait(discussion->sendComment());
        QVERIFY(page.requests("POST", kPost).isEmpty());
        QVERIFY(!page.screen->busy());
    }

    // Reacting with the keyboard on a focused comment, quoting from its menu, and deleting.
    void reactQuoteAndDeleteThroughTheList() {
        TaskPage page;
        page.open();
        ProjectDiscussion *discussion = page.screen->discussion();
        ProjectCommentList *list = discussion->list();
        list->setFocus();
        list->setCurrentIndex(discussion->model()->index(0));
        // The first comment: its link, then its reactions 👍 and 👀, "React" and the menu.
        const auto &targets = list->targets(0);
        QStringList names;
        for (const auto &target : targets) names << target.name;
        QCOMPARE(names, (QStringList{"Link https://example.com/handbook", "Reaction 👍 2", "Reaction 👀 1", "React", "Comment actions"}));
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/comments/901/react")).size(), 1);
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/api/v1/projects/tasks/14/comments/901/react")).first().json, Json({{"emoji", "👍"}}));
        // demo had reacted with 👍: the same request takes it back.
        QTRY_COMPARE(discussion->model()->index(0).data(ProjectCommentModel::ReactionsRole).toStringList(), (QStringList{"👍 1", "👀 1"}));
        QTRY_VERIFY(!page.screen->busy());

        wait(discussion->commentAction(QStringLiteral("quote"), discussion->model()->comment(3)));
        QCOMPARE(discussion->targetLabel()->text(), QStringLiteral("Quoting Ada Park"));
        discussion->field()->setText(QStringLiteral("Agreed"));
        wait(discussion->sendComment());
        QTRY_VERIFY(!page.screen->busy());
        const Json quoting = {{"body", "Agreed"}, {"parent_comment_id", nullptr}, {"quoted_comment_id", 904}};
        QCOMPARE_JSON(page.requests("POST", kPost).first().json, quoting);

        // Deleting the top comment takes its replies with it.
        auto deleting = discussion->commentAction(QStringLiteral("delete"), discussion->model()->comment(0));
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(discussion)));
        QCOMPARE(dialog->title(), QStringLiteral("Delete comment?"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        wait(std::move(deleting));
        QTRY_COMPARE(discussion->model()->rowCount(), 3);
        QCOMPARE(page.requests("DELETE", QStringLiteral("/api/v1/projects/tasks/14/comments/901")).size(), 1);
    }

    // Editing one's own comment: the form starts from its body, refuses an empty text in the
    // form, and a saved text shows as edited after the reload.
    void anEditGoesThroughItsForm() {
        TaskPage page;
        page.open();
        ProjectDiscussion *discussion = page.screen->discussion();
        const int row = discussion->model()->rowOf(902);
        QVERIFY(discussion->model()->index(row).data(ProjectCommentModel::CanEditRole).toBool());
        auto editing = discussion->commentAction(QStringLiteral("edit"), discussion->model()->comment(row));
        ProjectForm *form = nullptr;
        QTRY_VERIFY((form = page.form()));
        QCOMPARE(form->value(QStringLiteral("body")), QStringLiteral("Ordered today. @Sam Rivera could you check the badge list?"));
        form->setValue(QStringLiteral("body"), QStringLiteral("   "));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(!form->errorText().isEmpty());
        form->setValue(QStringLiteral("body"), QStringLiteral("  Ordered and delivered.  "));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        wait(std::move(editing));
        const QList<FakeRequest> puts = page.requests("PUT", QStringLiteral("/api/v1/projects/tasks/14/comments/902"));
        QCOMPARE(puts.size(), 1);
        QCOMPARE_JSON(puts[0].json, Json({{"body", "Ordered and delivered."}}));
        const QModelIndex edited = discussion->model()->index(discussion->model()->rowOf(902));
        QTRY_COMPARE(edited.data().toString(), QStringLiteral("Ordered and delivered."));
        QVERIFY(edited.data(ProjectCommentModel::EditedRole).toBool());
    }

    // Without "can_comment": no composer, reactions shown but not usable, the menu still there.
    void aReaderSeesTheThreadWithoutTheComposer() {
        TaskPage page;
        page.workspace.server.route("GET", kTask, [&page](const FakeRequest &request) {
            Q_UNUSED(request)
            return FakeReply::pass();
        });
        page.open();
        Json task = page.screen->task();
        task["can_comment"] = false;
        ProjectDiscussion *discussion = page.screen->discussion();
        discussion->setTask(task);
        QVERIFY(discussion->composer()->isHidden());
        bool anyReaction = false;
        for (const auto &target : discussion->list()->targets(0)) {
            QVERIFY(target.kind != ProjectCommentDelegate::Target::Kind::react);
            if (target.kind == ProjectCommentDelegate::Target::Kind::reaction) {
                anyReaction = true;
                QVERIFY(!target.enabled);
            }
        }
        QVERIFY(anyReaction);
        wait(discussion->commentAction(QStringLiteral("reply"), discussion->model()->comment(0)));
        QVERIFY(!discussion->replyTarget().is_object());
    }
};

ORVEL_TEST(ProjectDiscussionTest)
#include "project_discussion_test.moc"
