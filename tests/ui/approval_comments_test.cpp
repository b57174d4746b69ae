// A request's discussion as a user meets it, signed in to the local test workspace: the comments
// list as a model (marks, deleted and edited, times, growing and shrinking), posting with its
// uncertain outcomes and a retry under the same key, the visibility select that stays while it
// holds a right that went, the limits of the text, and the view kept across reloads of the details.

#include "core/account/session.h"
#include "core/approvals/approval_comments.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/approvals/approval_comments.h"
#include "features/approvals/approval_screen.h"
#include "features/approvals/approvals_shell.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimeZone>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

// Posts to this path tie the tests together: the view or the client sends them, the workspace's
// server keeps them, and the tests compare what was sent with what the view shows. A test may also
// put its own answer on this route. The id in the path is the fixture's default, so a test on
// another request would find no posts here.
const QString kPath = QStringLiteral("/api/v1/approvals/increment/303/comment");

// sam, who decides Demo's increment 303, with its discussion.
struct Discussion {
    // Declared first so that it is destroyed last, after the sign-in and the window that depend on
    // it.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    // The details as read once at construction. Tests may replace or change this before open(),
    // which hands it to the view.
    Json record;
    QWidget window;
    ApprovalComments *view = nullptr;
    // Counts how often the view asked for a refresh. Nothing is reloaded in response, so a view
    // opened through open() keeps the record it was given until a test calls setRecord().
    int refreshed = 0;

    // Signing in comes first because reading the record needs the session. The window stays hidden
    // until open() or the test shows it.
    explicit Discussion(const QString &user = QStringLiteral("sam"), int64_t id = 303) {
        session = &signedIn.signIn(workspace, user);
        record = wait(approvals_api::readRequest(*session, QStringLiteral("increment"), id));
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.resize(800, 700);
    }
    // The view goes first, while the session and the counter its callback writes to still exist.
    // Deleting it also takes it out of the window's children, so it is not deleted twice. It is
    // null in tests that build a whole screen instead.
    ~Discussion() { delete view; }
    // Passing false for enabled stands for details that failed to load, in which case the input is
    // disabled and nothing is sent. The window is shown last, so isVisible() gives meaningful
    // answers to the tests once the view is in place.
    ApprovalComments &open(bool enabled = true) {
        view = new ApprovalComments(*session, record, [this] { ++refreshed; }, enabled, &window);
        window.layout()->addWidget(view);
        window.show();
        return *view;
    }
    QList<FakeRequest> posts() const { return workspace.server.requests("POST", kPath); }
    // Sets the whole text at once rather than key by key, replacing what was there.
    void type(const QString &text) const { view->input()->setText(text); }
    // Picks an option of the visibility select by its label, as a user does.
    void choose(const QString &label) const {
        OrvelSelect *select = view->visibilitySelect();
        QVERIFY(select && select->isVisible() && select->isEnabled());
        select->input()->setText(QString());
        // Giving the field focus is what brings up the suggestions; the list is read only once it
        // is visible.
        select->input()->field()->setFocus();
        QTRY_VERIFY(select->suggestionList()->isVisible());
        QListWidget *list = select->suggestionList();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text() == label) {
                // Item rectangles are in viewport coordinates, so the click has to go to the
                // viewport and not to the list itself.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
                return;
            }
        }
        // Reached only when no row carries the label, so a renamed option fails by name instead of
        // leaving the old choice in place unnoticed.
        QFAIL(qPrintable(QStringLiteral("no option ") + label));
    }
};

Json comment(const char *text) { return Json::parse(text); }

} // namespace

class ApprovalCommentsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Flags follow the JSON type: true and 1 count as set, while the texts "true" and "1" do not.
    // A missing author reads "Unknown", a missing time is empty, and a time that can't be parsed
    // is shown as it came.
    void rowsShowTheirMarks_data() {
        QTest::addColumn<Json>("comment");
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("approversOnly");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("time");
        QTest::newRow("plain") << comment(R"({"author":{"name":"Sam Rivera"},"visibility":"everyone","body":"Fine by me",
            "created_at":"not a time"})") << "Sam Rivera" << false << false << false << "Fine by me" << "not a time";
        QTest::newRow("mine, approvers only, edited")
            << comment(R"({"author":{"name":"Demo User"},"mine":1,"visibility":"approvers_only","edited":true,"body":"Budget ok"})")
            << "Demo User" << true << true << true << "Budget ok" << "";
        // Deletion wins over the other fields: the body is replaced by a fixed sentence and the
        // edit mark is dropped, although the comment says it was edited.
        QTest::newRow("deleted and edited shows no edit mark")
            << comment(R"({"author":{"name":"A"},"edited":true,"deleted":true,"body":"gone"})")
            << "A" << false << false << false << "This comment was deleted." << "";
        QTest::newRow("no author, flags as text are false")
            << comment(R"({"author":null,"mine":"true","edited":"1","body":"x"})") << "Unknown" << false << false << false << "x" << "";
        // The expected text is converted from the same instant, so the row passes in any time
        // zone: at two hours ahead of UTC, 09:15 becomes "07 Mar 2026, 11:15". The English locale
        // fixes the month's name.
        QTest::newRow("an ISO time in local time")
            << comment(R"({"author":{"name":"B"},"body":"y","created_at":"2026-03-07T09:15:00Z"})") << "B" << false << false << false
            << "y" << QLocale(QLocale::English).toString(QDateTime(QDate(2026, 3, 7), QTime(9, 15), QTimeZone::utc()).toLocalTime(),
                                                          QStringLiteral("dd MMM yyyy, HH:mm"));
    }
    void rowsShowTheirMarks() {
        QFETCH(Json, comment);
        ApprovalCommentsModel model;
        // Attached before the list is set, so that it checks the signals and indexes of the change
        // itself and reports a breach as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setComments(Json::array({comment}));
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex row = model.index(0);
        QTEST(row.data(ApprovalCommentsModel::AuthorRole).toString(), "author");
        QTEST(row.data(ApprovalCommentsModel::MineRole).toBool(), "mine");
        QTEST(row.data(ApprovalCommentsModel::ApproversOnlyRole).toBool(), "approversOnly");
        QTEST(row.data(ApprovalCommentsModel::EditedRole).toBool(), "edited");
        QTEST(row.data(ApprovalCommentsModel::BodyRole).toString(), "body");
        QTEST(row.data(ApprovalCommentsModel::TimeRole).toString(), "time");
        // A screen reader gets the body as displayed, so a deleted comment is read out as the
        // replacement sentence and not as its old text.
        QVERIFY(row.data(Qt::AccessibleTextRole).toString().contains(row.data(ApprovalCommentsModel::BodyRole).toString()));
    }

    // A reloaded discussion changes rows in place and grows or shrinks at the end, never resets.
    void newListsChangeOnlyWhatDiffers() {
        ApprovalCommentsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies watch from the empty model onwards, so the counts below cover all the changes
        // together.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const Json a = comment(R"({"author":{"name":"A"},"body":"one"})");
        const Json b = comment(R"({"author":{"name":"B"},"body":"two"})");
        model.setComments(Json::array({a}));
        model.setComments(Json::array({a, b}));
        // One insertion for the step from no rows to one and one for the step from one to two. The
        // first comment is equal in both lists, so no change is reported for it.
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(changed.size(), 0);
        // A copy, so the model is given a second row that differs from the earlier one only in
        // this flag.
        Json deleted = b;
        deleted["deleted"] = true;
        model.setComments(Json::array({a, deleted}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
        // Anything that isn't an array counts as an empty list. Both rows then go in a single
        // removal, which is why one signal is expected and not two.
        model.setComments("not a list");
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(resets.size(), 0);
    }

    // What the workspace answers decides whether the post may have happened: then the input and the
    // select lock, the button offers "Retry comment", and the retry goes out under the same key.
    void postOutcomes_data() {
        // A row is uncertain when the answer leaves open whether the comment was recorded: the
        // connection broke, the server failed, or a success could not be read. A 422 is a definite
        // refusal, so the workspace's own message is shown and the user may edit again.
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("uncertain");
        QTest::addColumn<QString>("error");
        QTest::newRow("connection cut") << FakeReply::dropMidBody() << true << QString::fromLatin1(approval_comments::kUnconfirmed);
        QTest::newRow("server error") << FakeReply::json({{"message", "Boom"}}, 500) << true
                                      << QString::fromLatin1(approval_comments::kUnconfirmed);
        // The status says success but the body isn't JSON, so the status alone does not count as
        // confirmation.
        QTest::newRow("unreadable success") << FakeReply::text("<html>", 200) << true
                                            << QString::fromLatin1(approval_comments::kUnconfirmed);
        QTest::newRow("refused") << FakeReply::json({{"code", "body_required"}, {"message", "Write a comment first."}}, 422)
                                 << false << QStringLiteral("Write a comment first.");
    }
    void postOutcomes() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, uncertain);
        QFETCH(QString, error);
        Discussion page;
        ApprovalComments &view = page.open();
        // Shared rather than captured as a plain number, because the handler is a non-mutable
        // lambda and may be copied, yet all copies have to count the same posts.
        auto answered = std::make_shared<int>(0);
        page.workspace.server.route("POST", kPath, [reply, answered](const FakeRequest &) {
            // The first post meets the fault; later ones reach the workspace.
            return (*answered)++ == 0 ? reply : FakeReply::pass();
        });
        // The spaces at both ends show two things further down: the input keeps the text as typed,
        // and the body sent is trimmed.
        page.type(QStringLiteral("  Could we phase it over two quarters?  "));
        QTest::mouseClick(view.postButton(), Qt::LeftButton);
        // The error appears only when the answer has arrived, so waiting for it also makes the
        // checks that follow valid.
        QTRY_COMPARE(view.errorNotice()->message(), error);
        QVERIFY(!view.sender()->posting());
        QCOMPARE(view.sender()->uncertain(), uncertain);
        // A retry under the same key has to carry the same comment, so text and visibility are
        // locked while the outcome is unknown. After a refusal nothing was recorded, and both stay
        // open for editing.
        QCOMPARE(view.input()->field()->isEnabled(), !uncertain);
        if (view.visibilitySelect()) QCOMPARE(view.visibilitySelect()->isEnabled(), !uncertain);
        QCOMPARE(view.postButton()->text(), uncertain ? QStringLiteral("Retry comment") : QStringLiteral("Post comment"));
        QCOMPARE(view.input()->text(), QStringLiteral("  Could we phase it over two quarters?  "));
        // No refresh is asked for until a post is confirmed.
        QCOMPARE(page.refreshed, 0);

        // The same button sends the retry; the route now lets the request through to the
        // workspace.
        QTest::mouseClick(view.postButton(), Qt::LeftButton);
        QTRY_COMPARE(view.successLabel()->text(), QStringLiteral("Comment posted."));
        QVERIFY(view.errorNotice()->message().isEmpty());
        QVERIFY(view.input()->text().isEmpty());
        QCOMPARE(page.refreshed, 1);
        QCOMPARE(view.postButton()->text(), QStringLiteral("Post comment"));
        const QList<FakeRequest> posts = page.posts();
        QCOMPARE(posts.size(), 2);
        QCOMPARE_JSON(posts[1].json, Json::parse(R"({"body":"Could we phase it over two quarters?","visibility":"everyone"})"));
        // The keys are equal exactly when the first outcome was uncertain. After a refusal the
        // next post is a new one and gets a new key, since its text may have changed.
        QCOMPARE(posts[1].header("Idempotency-Key") == posts[0].header("Idempotency-Key"), uncertain);
        QVERIFY(!posts[1].header("Idempotency-Key").isEmpty());
    }

    // The workspace records a post once however often it comes under one key.
    void theWorkspaceRecordsARepeatedPostOnce() {
        Discussion page;
        // A fixed key given to the client directly: the view is left out, so this tests the
        // workspace's side of the agreement that the view's retry relies on.
        const QString key = QStringLiteral("0b6f3a2e-8f0e-4a57-9d1c-2a4b6c8d0e1f");
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Built anew in each round because the call below moves it away.
            RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"body", "Once"}, {"visibility", "everyone"}}, .requestId = key};
            wait(page.session->client().request(kPath, std::move(options)));
        }
        const Json record = wait(approvals_api::readRequest(*page.session, QStringLiteral("increment"), 303));
        int found = 0;
        // The comparison adds 1 for each match, so a workspace that recorded both posts would give
        // 2.
        for (const Json &at : record["comments"]) found += at["body"] == "Once";
        QCOMPARE(found, 1);
    }

    // The approver posts for approvers only; the requester never sees that comment.
    void approversOnlyCommentsStayWithApprovers() {
        Discussion page;
        ApprovalComments &view = page.open();
        QVERIFY(view.visibilitySelect());
        page.choose(QStringLiteral("Approvers only"));
        // The choice reaches the sender at once, before anything is posted.
        QCOMPARE(view.sender()->visibility(), QStringLiteral("approvers_only"));
        page.type(QStringLiteral("Within budget"));
        QTest::mouseClick(view.postButton(), Qt::LeftButton);
        QTRY_COMPARE(view.successLabel()->text(), QStringLiteral("Comment posted."));
        QVERIFY(page.posts().last().json["visibility"] == "approvers_only");
        const Json seenBySam = wait(approvals_api::readRequest(*page.session, QStringLiteral("increment"), 303));
        // New comments are added at the end, so the last one is the comment just posted. This
        // proves it was stored before its absence for the requester is checked.
        QVERIFY(seenBySam["comments"].back()["body"] == "Within budget");

        // The details are read again as the requester; from here on only this session is used.
        Session &demo = page.signedIn.signIn(page.workspace, QStringLiteral("demo"));
        const Json seenByDemo = wait(approvals_api::readRequest(demo, QStringLiteral("increment"), 303));
        for (const Json &at : seenByDemo["comments"]) QVERIFY(at["body"] != "Within budget");
        // The requester may comment, just not for approvers only, so the missing comment is not
        // explained by a lack of access to the discussion.
        QVERIFY(seenByDemo["can_comment"] == true);
        QVERIFY(seenByDemo["can_comment_internal"] == false);
    }

    // The right to approvers-only comments goes while the view holds that choice: the select stays
    // so that "All participants" can be picked, nothing is sent meanwhile, and the draft stays.
    void aLostRightKeepsTheSelect() {
        Discussion page;
        ApprovalComments &view = page.open();
        page.choose(QStringLiteral("Approvers only"));
        // A copy without the right stands for details reloaded after the right was withdrawn; the
        // draft and the choice live in the view and not in the record.
        Json revoked = page.record;
        revoked["can_comment_internal"] = false;
        view.setRecord(revoked, true);
        // Hiding the select now would leave the user with a choice that can't be sent and no means
        // to change it.
        QVERIFY(view.visibilitySelect()->isVisible());
        page.type(QStringLiteral("Draft for the panel"));
        QTest::mouseClick(view.postButton(), Qt::LeftButton);
        // Checked without waiting: the refusal is made locally, before any request goes out, as
        // the count of zero posts confirms.
        QCOMPARE(view.errorNotice()->message(), QString::fromLatin1(approval_comments::kInternalRevoked));
        QCOMPARE(page.posts().size(), 0);
        QCOMPARE(view.input()->text(), QStringLiteral("Draft for the panel"));

        page.choose(QStringLiteral("All participants"));
        // Once the choice no longer needs the right, the select has nothing left to offer and
        // disappears. The draft is still there and goes out with the next click.
        QVERIFY(!view.visibilitySelect()->isVisible());
        QTest::mouseClick(view.postButton(), Qt::LeftButton);
        QTRY_COMPARE(page.posts().size(), 1);
        QVERIFY(page.posts()[0].json["visibility"] == "everyone");
        QTRY_COMPARE(view.successLabel()->text(), QStringLiteral("Comment posted."));
    }

    void theSelectNeedsTheRight() {
        Discussion page(QStringLiteral("demo"));
        ApprovalComments &view = page.open();
        // Either no select at all or a hidden one is accepted; what matters is that the user can't
        // see it.
        QVERIFY(!view.visibilitySelect() || !view.visibilitySelect()->isVisible());
        page.type(QStringLiteral("Thanks"));
        QTest::mouseClick(view.postButton(), Qt::LeftButton);
        QTRY_COMPARE(view.successLabel()->text(), QStringLiteral("Comment posted."));
        QVERIFY(page.posts()[0].json["visibility"] == "everyone");
    }

    // The sender checks the text itself (what reaches it may come from elsewhere than the input);
    // the input holds at most 4000 characters, so a longer paste is cut to a postable one there.
    void whatCanBePosted_data() {
        // Two paths are tested with one text: "sent" gives it straight to the sender, while
        // "button" looks at what the input made of it. They differ where the text is too long: the
        // sender refuses it, but the input has already cut it to a length that can be posted.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled"); // the details allow posting
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("button"); // after typing the text into the input
        QTest::newRow("text") << QStringLiteral("Looks right") << true << true << true;
        QTest::newRow("only spaces") << QStringLiteral("  \n ") << true << false << false;
        // 4002 characters with its spaces, yet allowed, because the sender measures after
        // trimming.
        QTest::newRow("4000 after trimming") << QStringLiteral(" %1 ").arg(QString(4000, QLatin1Char('a'))) << true << true << true;
        QTest::newRow("4001 after trimming") << QString(4001, QLatin1Char('a')) << true << false << true;
        // Length is counted in characters and not in UTF-16 units: each emoji takes two units, so
        // this text has a QString size of 8000 and is still within 4000.
        QTest::newRow("4000 emoji") << QString(QStringLiteral("😀")).repeated(4000) << true << true << true;
        QTest::newRow("4001 emoji") << QString(QStringLiteral("😀")).repeated(4001) << true << false << true;
        QTest::newRow("details failed to load") << QStringLiteral("Looks right") << false << false << false;
    }
    void whatCanBePosted() {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, sent);
        QFETCH(bool, button);
        Discussion page;
        ApprovalComments &view = page.open(enabled);
        page.type(text);
        QCOMPARE(view.postButton()->isEnabled(), button);
        QCOMPARE(view.input()->field()->isEnabled(), enabled);
        // The raw text is passed instead of the input's, which may have been cut. Waiting for the
        // call to finish makes the count below final, even when nothing was sent.
        wait(view.sender()->post(*page.session, page.record, text, enabled));
        QCOMPARE(page.posts().size(), sent ? 1 : 0);
    }

    // Other requests show their comments read-only, and nothing at all without any.
    void onlyIncrementsTakeComments_data() {
        // The composer needs both the increment type and the right to comment; a leave request
        // with can_comment set still has none. The section as a whole shows when there is a
        // composer or at least one comment.
        QTest::addColumn<Json>("record");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("composer");
        QTest::newRow("increment") << Json::parse(R"({"type":"increment","id":1,"can_comment":true,"comments":[]})") << true << true;
        QTest::newRow("leave with comments")
            << Json::parse(R"({"type":"leave","id":1,"can_comment":true,"comments":[{"body":"hi"}]})") << true << false;
        QTest::newRow("leave without") << Json::parse(R"({"type":"leave","id":1,"can_comment":true})") << false << false;
        QTest::newRow("increment, no right, no comments") << Json::parse(R"({"type":"increment","id":1,"can_comment":false})") << false
                                                          << false;
    }
    void onlyIncrementsTakeComments() {
        QFETCH(Json, record);
        QFETCH(bool, shown);
        QFETCH(bool, composer);
        Discussion page;
        // Has to be replaced before open(), which passes the record to the view.
        page.record = record;
        ApprovalComments &view = page.open();
        QCOMPARE(view.isVisible(), shown);
        QCOMPARE(view.input()->isVisible(), composer);
        // A record without a comments field counts as zero, so the title is right even where the
        // section is hidden; the leave request with one comment gives "Comments · 1".
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Comments · %1").arg(record.value("comments", Json::array()).size()));
    }

    // In the details the view outlives their rebuilds: a draft stays through a reload, and a post
    // shows in the list after the refresh it asks for.
    // A comment's text is selected with the pointer as any text is: the body under the pointer is a
    // selectable view laid out as the painted row, and it stays while its selection is held.
    void commentTextCanBeSelected() {
        Discussion page;
        // Long enough to wrap, and ending in a word that must be broken inside, so that a
        // difference between the painted row and the selectable view would show up as a different
        // height.
        const std::string longBody =
            "A longer note that wraps over several lines in the list, with a word far longer than a line: "
            "Supercalifragilisticexpialidocious-and-then-some-more-characters-to-break-anywhere-in-between.";
        Json record = page.record;
        record["comments"] = Json::array({comment(R"({"author":{"name":"Sam Rivera"},"body":"First thoughts"})"),
                                          Json{{"author", {{"name", "Demo User"}}}, {"body", longBody}}});
        page.record = record;
        ApprovalComments &view = page.open();
        ApprovalCommentList *list = view.list();
        // Rows have usable rectangles only after layout, and the pointer positions below are
        // computed from them.
        QTRY_VERIFY(list->isVisible() && list->height() > 40);
        // Moves the pointer over a row with no button held. The event is delivered synchronously,
        // so the row's body view can be looked up right after the call.
        const auto hover = [list](int row) {
            const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
            QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
        };
        hover(1);
        auto *body = qobject_cast<QTextEdit *>(list->indexWidget(list->model()->index(1, 0)));
        QVERIFY(body);
        QCOMPARE(body->toPlainText(), QString::fromStdString(longBody));
        QVERIFY(body->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Laid out as the row: the whole text fits the place the row keeps for it.
        QTRY_VERIFY(body->isVisible());
        // The document's height is fractional and the widget's is whole, so half a pixel is
        // allowed for rounding.
        QVERIFY2(body->document()->size().height() <= body->height() + 0.5,
                 qPrintable(QStringLiteral("%1 in %2").arg(body->document()->size().height()).arg(body->height())));
        // Both rectangles are in the viewport's coordinates, so they can be compared directly.
        QVERIFY(list->visualRect(list->model()->index(1, 0)).contains(body->geometry()));
        // A drag over the first line selects its words.
        QWidget *surface = body->viewport();
        // Half a line's height down from the top keeps the whole drag within the first line.
        const int line = body->fontMetrics().height() / 2;
        // The button is the one that changed, the held ones are those down after the event. A move
        // therefore names no button but holds the left one, and a release holds none; without the
        // held button the move would not extend the selection.
        const auto send = [surface](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, surface->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(surface, &event);
        };
        send(QEvent::MouseButtonPress, QPoint(1, line), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(surface->width() / 2, line), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(surface->width() / 2, line), Qt::LeftButton, Qt::NoButton);
        const QString selected = body->textCursor().selectedText();
        QVERIFY(selected.size() > 3);
        // The drag starts at the left edge of the first line, so the selection has to be the
        // beginning of the text.
        QVERIFY(QString::fromStdString(longBody).startsWith(selected));
        // Passing over another row keeps the selection; a press on another row lets it go there.
        hover(0);
        // The same pointer, so the view was kept and not built again, which would have lost the
        // selection.
        QCOMPARE(list->indexWidget(list->model()->index(1, 0)), body);
        QCOMPARE(body->textCursor().selectedText(), selected);
        // The click lands in the row's corner; it ends the hold of the selection, and the body
        // view moves from row 1 to row 0.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(2, 2));
        QTRY_VERIFY(qobject_cast<QTextEdit *>(list->indexWidget(list->model()->index(0, 0))));
        QVERIFY(!list->indexWidget(list->model()->index(1, 0)));
    }

    // Posting reloads the details; the reader stays where they were, by the comments.
    void postingKeepsTheReadersPlace() {
        // Done before the screen is built, which is then expected to contain the comments view.
        approvals_shell::installDetailSections();
        // This setting outlives the test, so it is taken back at the end, after the screen is
        // deleted.
        theme::setPlatformForTesting(theme::Platform::Linux);
        Discussion page;
        // A low window makes the details taller than their scroll area; without a scroll range
        // there would be no place to keep.
        page.window.resize(800, 360);
        auto *screen = new ApprovalScreen(*page.session, QStringLiteral("increment"), 303, {.embedded = true}, &page.window);
        page.window.layout()->addWidget(screen);
        page.window.show();
        ApprovalComments *view = nullptr;
        QTRY_VERIFY((view = screen->findChild<ApprovalComments *>()) && view->isVisible());
        QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        screen->scrollArea()->ensureWidgetVisible(view->postButton());
        const int place = bar->value();
        // At zero the final check would also pass if the reload had thrown the reader back to the
        // top.
        QVERIFY(place > 0);
        // Kept for comparison only and never dereferenced, as a rebuild replaces the widget.
        const QWidget *details = screen->details();
        const int seeded = view->model()->rowCount();
        view->input()->setText(QStringLiteral("Agreed"));
        QTest::mouseClick(view->postButton(), Qt::LeftButton);
        // Waits for both effects of the post: the details were rebuilt, and the view shows one
        // comment more.
        QTRY_VERIFY(screen->details() != details && view->model()->rowCount() == seeded + 1);
        // The position may shift while the new details are laid out, so it is given time to
        // settle.
        QTRY_COMPARE(bar->value(), place);
        // Deleted here and not left to the window, so that it goes before the platform setting is
        // taken back.
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }

    void theDetailsKeepTheViewAcrossReloads() {
        approvals_shell::installDetailSections();
        theme::setPlatformForTesting(theme::Platform::Linux);
        Discussion page;
        auto *screen = new ApprovalScreen(*page.session, QStringLiteral("increment"), 303, {.embedded = true}, &page.window);
        page.window.layout()->addWidget(screen);
        page.window.show();
        ApprovalComments *view = nullptr;
        QTRY_VERIFY((view = screen->findChild<ApprovalComments *>()));
        // The key is made of the request's type and id.
        QCOMPARE(view->key(), QStringLiteral("comments-increment:303"));
        const int seeded = view->model()->rowCount();
        QVERIFY(seeded > 0);
        view->input()->setText(QStringLiteral("Agreed"));
        view->input()->field()->setFocus();
        // The window's focus widget is compared because it is known even when the window isn't the
        // active one.
        QCOMPARE(page.window.focusWidget(), view->input()->field());
        const QWidget *details = screen->details();
        // A reply that differs makes the details rebuild.
        wait(page.session->client().request(kPath, RequestOptions{.method = QStringLiteral("POST"),
                                                                  .body = Json{{"body", "From elsewhere"}, {"visibility", "everyone"}}}));
        // The comment was posted past the view, so no refresh was asked for and the reload has to
        // be started here.
        wait(screen->resource()->reload());
        QTRY_VERIFY(screen->details() != details);
        // The very same view, moved over into the new details; that is how the draft, checked
        // next, survives.
        QCOMPARE(screen->findChild<ApprovalComments *>(), view);
        QCOMPARE(view->input()->text(), QStringLiteral("Agreed"));
        QTRY_COMPARE(view->model()->rowCount(), seeded + 1);
        QVERIFY(view->isVisible());
        // Focus has to survive as well, or a reload would interrupt someone who is typing.
        QCOMPARE(page.window.focusWidget(), view->input()->field());

        // The draft kept through the reload is what gets posted, and the refresh it asks for
        // brings it into the list.
        QTest::mouseClick(view->postButton(), Qt::LeftButton);
        QTRY_COMPARE(view->model()->rowCount(), seeded + 2);
        // Rows count from zero: the comments there at the start take 0 to seeded - 1, the one from
        // elsewhere takes seeded, and this one seeded + 1. With 2 at the start that is row 3 of 4.
        QCOMPARE(view->model()->index(seeded + 1).data(ApprovalCommentsModel::BodyRole).toString(), QStringLiteral("Agreed"));
        QVERIFY(view->model()->index(seeded + 1).data(ApprovalCommentsModel::MineRole).toBool());
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Comments · %1").arg(seeded + 2));
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
};

ORVEL_TEST(ApprovalCommentsTest)
#include "approval_comments_test.moc"
