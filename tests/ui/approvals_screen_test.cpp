// The approver's inbox as a user meets it, signed in to the local test workspace: the desktop
// queue with its sort, search and type filter, a notification's request selected in the review
// pane (also when it arrives while an older list is held), quick and in-pane decisions through the
// decide dialog with the neighbour selected after, the dialog's server rounds, an uncertain
// decision retried under the same key from a dialog opened again, hostile request types, and the
// phone's cards and their pull to reload, and the queue's toolbar in a narrow window.

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/approvals/approval_queue_model.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "features/approvals/approval_cards.h"
#include "features/approvals/approval_comments.h"
#include "ui/approval_feedback.h"
#include "features/approvals/approval_queue_view.h"
#include "features/approvals/approval_screen.h"
#include "features/approvals/approvals_screen.h"
#include "features/approvals/approvals_shell.h"
#include "features/approvals/decision_dialog.h"
#include "features/approvals/desktop_approvals.h"
#include "features/approvals/pull_to_reload.h"
#include "json_compare.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QImage>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// An inbox signed in to its own workspace, so the requests counted in a test are that test's own.
// The constructor stops before the screen exists: a test can still add server routes or switch the
// platform, and open() then builds the screen under those conditions.
struct Inbox {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    ApprovalsScreen *screen = nullptr;

    explicit Inbox(int width = 1400, const QString &user = QStringLiteral("demo")) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace, user);
        window.resize(width, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        // Without margins the screen gets the window's full width, so the width passed in is the
        // width its layout has to work with.
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~Inbox() {
        // Open dialogs go first, then the screen they were opened from, and both before the
        // members they use are destroyed. Deleting a null screen does nothing, which covers tests
        // that never call open().
        for (DecisionDialog *dialog : window.findChildren<DecisionDialog *>()) delete dialog;
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    // False (the test already failed where it waited) when the first list never arrives.
    [[nodiscard]] bool open(ApprovalsScreen::Options options = {}) {
        // The screen is a child of the window and starts loading as it is made. Its actions are
        // off until the first list is in, so actionsEnabled() serves as the sign that rows can be
        // clicked.
        screen = new ApprovalsScreen(*session, std::move(options), &window);
        window.layout()->addWidget(screen);
        window.show();
        return testing_support::waitUntil([this] { return screen->actionsEnabled(); }, "the first list",
                                          std::chrono::seconds(10));
    }
    // Only for the desktop layout: on the phone the screen has cards and its queue() is null, so
    // this must not be called there.
    DesktopApprovals &queue() const { return *screen->queue(); }
    // Clicks a row's part in the queue.
    void clickRow(const QString &key, ApprovalQueueDelegate::Part part = ApprovalQueueDelegate::Part::Row) {
        ApprovalQueueView *view = queue().view();
        const int row = queue().proxy()->rowOfKey(key);
        // A key that is filtered out or unknown has no row. The check then fails the test and
        // returns from this helper only, without a click, and the calling test goes on.
        QVERIFY2(row >= 0, qPrintable(key));
        const QModelIndex index = queue().proxy()->index(row, 0);
        // Scrolling comes before measuring, because visualRect() gives the row's place in the
        // viewport at the present scroll position. Measured first, the rectangle could lie outside
        // the viewport and the click would miss.
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        QPoint at = rect.center();
        // The two quick buttons are areas that the delegate works out from the row's rectangle,
        // not widgets. There is nothing to look up and click, so the point is computed and sent to
        // the viewport.
        if (part == ApprovalQueueDelegate::Part::Approve) at = view->queueDelegate()->approveRect(rect).center();
        if (part == ApprovalQueueDelegate::Part::Reject) at = view->queueDelegate()->rejectRect(rect).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    // Skips hidden dialogs, since one that has been closed can remain a child of the window for a
    // while. Null therefore means that no dialog is on screen, which is what tests wait for after
    // closing one.
    DecisionDialog *dialog() const {
        const auto dialogs = window.findChildren<DecisionDialog *>();
        for (DecisionDialog *dialog : dialogs) {
            if (dialog->isVisible()) return dialog;
        }
        return nullptr;
    }
    // Lists the attempts in the order the server recorded them, including those whose reply was
    // broken off. The last entry is the latest attempt; constLast() on the result needs at least
    // one.
    QList<FakeRequest> decisions() const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests()) {
            if (request.method == "POST" && request.path.endsWith(QLatin1String("/decide"))) found.append(request);
        }
        return found;
    }
};

// Presses on the viewport, drags in a few steps and lets go, as a finger does.
void drag(QWidget *viewport, QPoint from, QPoint by) {
    // The events go straight to the viewport and are handled before sendEvent() returns, so
    // callers can check the outcome at once. A move names no button of its own and reports the
    // left one as held, as real mouse moves do.
    const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Four equal steps lead from the start to the end. For a pull of (0, 100) the moves are at 25,
    // 50, 75 and 100 px below the press; for (0, 0) they stay on the spot, which makes a tap.
    for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, from + by * step / 4, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
}

// Counts the releases that reach the list's own handling (its taps).
class ReleaseCounter : public QObject {
public:
    int releases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease) ++releases;
        // False passes the event on, so counting changes nothing for the list.
        return false;
    }
};

} // namespace

class ApprovalsScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void queueSortsSearchesAndFilters() {
        Inbox inbox;
        QVERIFY(inbox.open());
        DesktopApprovals &queue = inbox.queue();
        // The testers watch the model and the proxy for as long as the test runs and check the
        // rules of item models at each change. A wrong row count or index during sorting or
        // filtering fails the test even if the visible result is right.
        QAbstractItemModelTester modelTester(queue.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(queue.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(queue.countLabel()->text(), QStringLiteral("Pending 6"));
        // Latest first: leave 12 was written at +02:00, the claim 20 minutes later at +01:00.
        QCOMPARE(queue.visibleKeys().mid(0, 2), (QStringList{"expense_claim:7", "leave:12"}));
        // "Submitted" is already the sort column when the queue opens, latest first, so clicking
        // it turns the direction round. The newest request then comes last.
        QTest::mouseClick(queue.headerButton(QStringLiteral("Submitted")), Qt::LeftButton);
        QVERIFY(queue.proxy()->ascending());
        QCOMPARE(queue.visibleKeys().last(), QStringLiteral("expense_claim:7"));
        QTest::mouseClick(queue.headerButton(QStringLiteral("Request")), Qt::LeftButton);
        // A newly chosen column starts ascending, by request number as text. Among BN-0041,
        // EC-0007, INC-0018, LV-0012, PO-0021 and PR-0033 the bonus comes first, although its
        // digits are the highest.
        QCOMPARE(queue.visibleKeys().first(), QStringLiteral("bonus:41")); // BN-0041
        QTest::mouseClick(queue.headerButton(QStringLiteral("Summary")), Qt::LeftButton);
        // "Summary" cannot be sorted by. The click must leave the sort on the column chosen
        // before.
        QCOMPARE(queue.proxy()->sortColumn(), ApprovalQueueProxy::Sort::Request);

        inbox.clickRow(QStringLiteral("leave:12"));
        QCOMPARE(queue.selected(), std::optional<QString>(QStringLiteral("leave:12")));
        QVERIFY(queue.reviewPane()->isVisible());
        QVERIFY(queue.paneBeside());
        // Clearing the search is offered only while there is a search.
        QAbstractButton *clear = nullptr;
        // The search field holds its buttons as children without a getter for this one, so it is
        // told apart by its accessible name.
        for (auto *button : queue.search()->findChildren<QAbstractButton *>()) {
            if (button->accessibleName() == QStringLiteral("Clear search")) clear = button;
        }
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());
        // A search typed in the field, hiding the selection, hides the pane and keeps the selection.
        QTest::keyClicks(queue.search()->field(), QStringLiteral("monitor"));
        QVERIFY(clear->isVisible());
        QCOMPARE(queue.visibleKeys(), QStringList{"purchase_request:33"});
        QCOMPARE(queue.matchingLabel()->text(), QStringLiteral("1 matching"));
        // The two counts mean different things: "1 matching" follows the search, while "Pending 6"
        // keeps counting the requests that wait, shown or not.
        QCOMPARE(queue.countLabel()->text(), QStringLiteral("Pending 6"));
        QVERIFY(!queue.reviewPane()->isVisible());
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(queue.search()->text(), QString());
        QVERIFY(!clear->isVisible());
        // The pane comes back without another click. That is possible because the search hid the
        // selected row but did not drop the selection.
        QVERIFY(queue.reviewPane()->isVisible());
        // Nothing matches: the empty state speaks of the search.
        queue.search()->setText(QStringLiteral("no such request"));
        QVERIFY(queue.emptyState() && queue.emptyState()->isVisible());
        queue.search()->setText(QString());
    }

    // Each header stands over its column as the rows paint it: when the queue first shows, with
    // nothing selected, and after the window grows to a full-width screen.
    void headersLineUpWithTheirColumns() {
        Inbox inbox;
        QVERIFY(inbox.open());
        DesktopApprovals &queue = inbox.queue();
        ApprovalQueueView *view = queue.view();
        const auto check = [&](const char *when) {
            // With a selection the review pane could stand beside the table and narrow it. The
            // comparison is meant for the full width, so a selected row fails it at the start.
            QVERIFY2(!queue.selected(), when);
            const ApprovalQueueDelegate *delegate = view->queueDelegate();
            // Takes the part of the first row that lies inside the viewport. This visible width is
            // what the columns have to share.
            const int rowWidth = view->visualRect(queue.proxy()->index(0, 0)).intersected(view->viewport()->rect()).width();
            QVERIFY2(rowWidth > 0, when);
            // Asks the column layout with the delegate's own width class and scale, so the
            // expected places follow the painted rows and no pixel values are repeated here.
            const QList<approval_queue::Cell> cells = approval_queue::layout(delegate->widthClass(), rowWidth, delegate->scale());
            for (const approval_queue::Cell &cell : cells) {
                QAbstractButton *header = queue.headerButton(approval_queue::label(cell.column));
                QVERIFY2(header && header->isVisible(), when);
                // The header and the viewport have different parents, so their positions cannot be
                // compared directly. Both are mapped to the window and subtracted: a header at x
                // 30 over a viewport at x 20 stands at 10, which must equal the cell's left edge.
                const QPoint at = header->mapTo(&inbox.window, QPoint(0, 0)) - view->viewport()->mapTo(&inbox.window, QPoint(0, 0));
                QVERIFY2(at.x() == cell.left && header->width() == cell.width,
                         qPrintable(QStringLiteral("%1: %2 at %3+%4, its column at %5+%6")
                                        .arg(when, approval_queue::label(cell.column))
                                        .arg(at.x()).arg(header->width()).arg(cell.left).arg(cell.width)));
            }
            // The last column ends where the rows end.
            QCOMPARE(cells.last().left + cells.last().width, rowWidth);
        };
        QTRY_VERIFY(view->viewport()->width() > 1000);
        check("on first showing");
        // A failed check inside the lambda returns from the lambda alone. Without this line the
        // test would go on to the wide window and report follow-up failures.
        if (QTest::currentTestFailed()) return;
        inbox.window.resize(1920, 1000);
        // The resize reaches the table through the layouts, possibly some turns later. Waiting for
        // a width that the earlier window could not give makes sure the second check measures the
        // new layout.
        QTRY_VERIFY(view->viewport()->width() > 1800);
        check("at 1920 px");
    }

    // Header labels are muted and start where their column's cells start; only the sort column's
    // arrow is red ("Submitted", latest first, when the queue opens).
    void headersAreMutedWithARedSortArrow() {
        Inbox inbox;
        QVERIFY(inbox.open());
        DesktopApprovals &queue = inbox.queue();
        QTRY_VERIFY(queue.view()->viewport()->width() > 1000);
        struct Ink {
            int left = -1;
            int red = 0;
        };
        // Measures a header by its pixels. It returns the first column that holds ink, as the
        // text's start, and the number of red pixels, as the sign of the sort arrow. A left of -1
        // means that nothing was drawn.
        const auto inkOf = [&](const QString &label) {
            QAbstractButton *header = queue.headerButton(label);
            // Grabs the header's place from the window, not the header alone, so that whatever is
            // painted behind it is in the image. The pixel at (1, 1) then serves as the background
            // to compare with.
            const QImage image = inbox.window.grab(QRect(header->mapTo(&inbox.window, QPoint(0, 0)), header->size())).toImage();
            const QColor background = image.pixelColor(1, 1);
            Ink ink;
            for (int x = 0; x < image.width(); ++x) {
                // The header's border runs along its bottom edge.
                for (int y = 2; y < image.height() - 3; ++y) {
                    const QColor c = image.pixelColor(x, y);
                    // Adds up the differences of the three colour channels and skips what is close
                    // to the background. Over (250, 250, 250), a pixel of (235, 235, 235) differs
                    // by 45 and is passed over, while (225, 225, 225) differs by 75 and counts as
                    // ink.
                    if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                            std::abs(c.blue() - background.blue()) < 60) continue;
                    if (ink.left < 0) ink.left = x;
                    // Red must be strong and the other two channels weak: (200, 40, 40) counts,
                    // but a muted grey such as (120, 120, 120) does not. Label text therefore adds
                    // nothing to the count.
                    if (c.red() > 150 && c.green() < 120 && c.blue() < 120) ++ink.red;
                }
            }
            return ink;
        };
        for (const QString &label : {QStringLiteral("Request"), QStringLiteral("Submitted")}) {
            const Ink ink = inkOf(label);
            // A glyph rarely begins exactly at its origin, and its soft edge can reach a pixel
            // further left. The range allows for both: were the pad 16, starts from 15 to 20 would
            // pass.
            QVERIFY2(ink.left >= approval_queue::kPad - 1 && ink.left <= approval_queue::kPad + 4,
                     qPrintable(label + QStringLiteral(" starts at %1").arg(ink.left)));
            // Both sides are yes or no and must agree, so the one line asks for red in "Submitted"
            // and for its absence in "Request".
            QVERIFY2((ink.red > 0) == (label == QStringLiteral("Submitted")), qPrintable(label + QStringLiteral(": %1 red").arg(ink.red)));
        }
    }

    // The review pane's details fill the pane under its header, the decision bar at the bottom.
    void reviewFillsThePane() {
        // Comes before the inbox is built. The comment section looked up further down is among the
        // details, and nothing else in this test adds it.
        approvals_shell::installDetailSections();
        Inbox inbox(1600);
        QVERIFY(inbox.open());
        DesktopApprovals &queue = inbox.queue();
        inbox.clickRow(QStringLiteral("increment:18"));
        ApprovalScreen *review = nullptr;
        // The parts are checked in order and stop at the first that is false, so a review that
        // does not exist yet is not used. The decision bar is waited for too, since the layout
        // below is measured with it in place.
        QTRY_VERIFY((review = queue.review()) && !review->record().empty() && review->decisionBar()->isVisible());
        QWidget *pane = queue.reviewPane();
        // Maps the point at the review's lower edge into the pane. Equal to the pane's height, it
        // leaves no gap below and nothing cut off. The same sum is then made for the decision bar.
        QTRY_COMPARE(review->mapTo(pane, QPoint(0, review->height())).y(), pane->height());
        QCOMPARE(review->decisionBar()->mapTo(pane, QPoint(0, review->decisionBar()->height())).y(), pane->height());
        QVERIFY(review->mapTo(pane, QPoint(0, 0)).y() <= 49);
        testing_support::screenshot(&inbox.window, QStringLiteral("approvals-review-pane"));
        // The comment box at the end of the details scrolls into the pane, "Post comment" with it.
        ApprovalComments *comments = nullptr;
        QTRY_VERIFY((comments = review->findChild<ApprovalComments *>()) && comments->isVisible());
        review->scrollArea()->ensureWidgetVisible(comments->postButton());
        QWidget *viewport = review->scrollArea()->viewport();
        const QRect post(comments->postButton()->mapTo(viewport, QPoint(0, 0)), comments->postButton()->size());
        // isVisible() stays true for a widget that is scrolled out of sight, so the button's
        // rectangle is compared with the viewport. Containing it whole means that no edge is cut
        // off.
        QVERIFY2(viewport->rect().contains(post), qPrintable(QStringLiteral("at %1,%2 in %3x%4")
                                                                 .arg(post.x()).arg(post.y())
                                                                 .arg(viewport->width()).arg(viewport->height())));
        QVERIFY(comments->postButton()->isVisible());
        testing_support::screenshot(&inbox.window, QStringLiteral("approvals-review-pane-comments"));
    }

    void narrowWindowPutsThePaneOverTheTable() {
        // At 900 px there is no room for the pane beside the table. It lies over it with a scrim
        // behind, and a click on the scrim drops the selection and with it the pane.
        Inbox inbox(900);
        QVERIFY(inbox.open());
        DesktopApprovals &queue = inbox.queue();
        QCOMPARE(queue.view()->queueDelegate()->widthClass(), approval_queue::WidthClass::Medium);
        inbox.clickRow(QStringLiteral("bonus:41"));
        QVERIFY(!queue.paneBeside());
        QVERIFY(queue.scrim()->isVisible());
        // The corner point is used because the pane covers part of the window; a click in the
        // middle of the scrim might land on the pane.
        QTest::mouseClick(queue.scrim(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!queue.selected());
        QVERIFY(!queue.reviewPane()->isVisible());
    }

    void notificationSelectsItsRequest() {
        Inbox inbox;
        // The extra parentheses are needed: the preprocessor does not see braces as a group, so
        // the comma between the two options would split the macro's argument.
        QVERIFY((inbox.open({.initialType = QStringLiteral("leave"), .initialId = 12})));
        QTRY_COMPARE(inbox.queue().selected(), std::optional<QString>(QStringLiteral("leave:12")));
        QTRY_VERIFY(inbox.queue().review() && !inbox.queue().review()->record().empty());
        QCOMPARE(inbox.queue().review()->objectName(), QStringLiteral("review-leave:12"));
        QVERIFY(inbox.screen->message().isEmpty());
    }

    void notificationOfAGoneRequestSaysSoOnce() {
        Inbox inbox;
        // No request 999 is in the list. The screen must say so and leave nothing selected,
        // instead of opening a review for a request that cannot be decided.
        QVERIFY((inbox.open({.initialType = QStringLiteral("leave"), .initialId = 999})));
        QTRY_COMPARE(inbox.screen->message(), QStringLiteral("This request is no longer awaiting your decision."));
        QVERIFY(!inbox.queue().selected());
    }

    // The pending list was loaded before the request arrived, and a background load runs as the
    // screen opens: the request is looked for in the screen's own load, not only in the held list.
    void requestArrivingWhileAnOlderListIsHeld() {
        Inbox inbox;
        // The first list and the background load's are without the new request; the screen's own
        // load has it.
        int served = 0;
        // Counts the list reads to give each its own answer. Read 1 is the held list and read 2
        // the background load, both with the bonus alone; read 3 is the screen's own and adds
        // leave 12. Read 2 is held back for 150 ms so that it is still running when the screen
        // opens.
        inbox.workspace.server.route("GET", QStringLiteral("/api/v1/approvals"), [&served](const FakeRequest &) {
            ++served;
            Json items = Json::array({{{"type", "bonus"}, {"id", 41}, {"number", "BN-0041"}}});
            if (served >= 3) items.push_back({{"type", "leave"}, {"id", 12}, {"number", "LV-0012"}});
            return FakeReply::json({{"items", items}}).delayed(served == 2 ? 150ms : 0ms);
        });
        Resource &pending = approvals::pending(*inbox.session);
        // Lets the first read finish before the next is started. Otherwise the reload could be
        // taken for the one already running, and the numbering of the reads would shift.
        QTRY_VERIFY(!pending.loading() && !pending.busy());
        QCOMPARE(served, 1);
        // A background load is on its way as the screen opens for the new request.
        async::spawn(pending.reload());
        // Guards the setup: were the background load already done, the screen would open on a
        // quiet resource and the test would pass without meeting the overlap.
        QVERIFY(pending.busy());
        QVERIFY((inbox.open({.initialType = QStringLiteral("leave"), .initialId = 12})));
        QTRY_COMPARE(inbox.queue().selected(), std::optional<QString>(QStringLiteral("leave:12")));
        // Exactly three: the screen did not settle for the load that was under way, and it did not
        // keep asking once it had the request.
        QCOMPARE(served, 3);
        QVERIFY(inbox.screen->message().isEmpty());
    }

    void quickApprovalShowsTheConfirmation() {
        Inbox inbox;
        QVERIFY(inbox.open());
        // Clicks the row's own approve button, so the decision runs without the review pane. The
        // screen still goes through the same dialog before anything is sent.
        inbox.clickRow(QStringLiteral("purchase_order:21"), ApprovalQueueDelegate::Part::Approve);
        QTRY_VERIFY(inbox.dialog());
        DecisionDialog *dialog = inbox.dialog();
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Confirm approval"));
        // Every decision control is off while the quick decision runs.
        QVERIFY(!inbox.screen->actionsEnabled());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(inbox.screen->feedback(), QStringLiteral("PO-0021 approved. Approval is complete."));
        QVERIFY(inbox.screen->feedbackStrip()->isVisible());
        // The feedback and the shorter list are waited for separately, because the confirmation
        // can show while the row is still there. The actions come back on after that.
        QTRY_VERIFY(!inbox.queue().visibleKeys().contains(QStringLiteral("purchase_order:21")));
        QTRY_VERIFY(inbox.screen->actionsEnabled());
        QTest::mouseClick(inbox.screen->feedbackStrip()->dismissButton(), Qt::LeftButton);
        QVERIFY(inbox.screen->feedback().isEmpty());
    }

    void inPaneDecisionSelectsTheNeighbour() {
        Inbox inbox;
        QVERIFY(inbox.open());
        DesktopApprovals &queue = inbox.queue();
        // The order is noted before the decision, since the decided row leaves the list and its
        // neighbours could not be worked out afterwards.
        const QStringList before = queue.visibleKeys();
        const int at = before.indexOf(QStringLiteral("leave:12"));
        inbox.clickRow(QStringLiteral("leave:12"));
        // The pane's buttons work only once the request has been read and found open to this user,
        // so the click waits for canAct() and not just for a visible button.
        QTRY_VERIFY(queue.review() && queue.review()->approveButton()->isVisible() && queue.review()->canAct());
        QTest::mouseClick(queue.review()->rejectButton(), Qt::LeftButton);
        QTRY_VERIFY(inbox.dialog());
        DecisionDialog *dialog = inbox.dialog();
        QVERIFY(!dialog->confirmButton()->isEnabled()); // a rejection wants its reason
        dialog->note()->setText(QStringLiteral("Overlaps the release"));
        QVERIFY(dialog->confirmButton()->isEnabled());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(inbox.screen->feedback(), QStringLiteral("LV-0012 rejected. The decision has been recorded."));
        // The next row is expected, or the previous one if the decided row was last. With rows A,
        // leave, B the index is 1 and value(2) gives B; with A, leave there is no value(2), and
        // the default value(0) gives A.
        QCOMPARE(queue.selected(), std::optional<QString>(before.value(at + 1, before.value(at - 1))));
        QTRY_VERIFY(!queue.visibleKeys().contains(QStringLiteral("leave:12")));
        QCOMPARE_JSON(inbox.decisions().constLast().json, Json({{"action", "reject"}, {"notes", "Overlaps the release"}}));
    }

    void serverRoundsInTheDialog() {
        Inbox inbox;
        QVERIFY(inbox.open());
        // The claim over its limit: approving without a reason asks for one.
        inbox.clickRow(QStringLiteral("expense_claim:7"), ApprovalQueueDelegate::Part::Approve);
        QTRY_VERIFY(inbox.dialog());
        DecisionDialog *dialog = inbox.dialog();
        QCOMPARE(dialog->note()->options().label, QStringLiteral("Override reason"));
        // The first confirm carries no reason and does not close the dialog. It turns
        // overrideRequired() on, and from then on the confirm button stays off until the note has
        // text.
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog->overrideRequired());
        QVERIFY(dialog->notice()->message().startsWith(QStringLiteral("This claim is over its limit")));
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Confirm approval"));
        dialog->note()->setText(QStringLiteral("Client workshop, agreed"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(inbox.screen->feedback(), QStringLiteral("EC-0007 approved. Approval is complete."));
        // The note's text goes out under a name that depends on the decision: "override_reason"
        // for this approval, "notes" for a rejection. The comparison covers the whole body, so
        // sending both would fail.
        QCOMPARE_JSON(inbox.decisions().constLast().json,
                      Json({{"action", "approve"}, {"override_reason", "Client workshop, agreed"}}));
        // The quick buttons are off while a decision is being finished. The click on the bonus
        // below would be lost if it came before they are back on.
        QTRY_VERIFY(inbox.screen->actionsEnabled());

        // The bonus: the server asks for a paying entity, the dialog reads the request again.
        inbox.clickRow(QStringLiteral("bonus:41"), ApprovalQueueDelegate::Part::Approve);
        QTRY_VERIFY(inbox.dialog());
        dialog = inbox.dialog();
        QVERIFY(dialog->entityChips().isEmpty());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // No entities were offered at first. The first confirm brings them in, and the dialog
        // stays open with its confirm button off until one of them is chosen.
        QTRY_COMPARE(dialog->entityChips().size(), 3);
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QCOMPARE(dialog->entityChips()[1]->text(), QStringLiteral("Orvel Pte Ltd · OPL"));
        // An entity's label is its name followed by its code, as in "Orvel Pte Ltd · OPL"; one
        // without a code shows the name alone, with no separator left over.
        QCOMPARE(dialog->entityChips()[2]->text(), QStringLiteral("Orvel Holdings"));
        // On its circle: a radio button takes a click on its circle or label only.
        QTest::mouseClick(dialog->entityChips()[1], Qt::LeftButton, {}, QPoint(8, dialog->entityChips()[1]->height() / 2));
        QVERIFY(dialog->confirmButton()->isEnabled());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(inbox.screen->feedback(), QStringLiteral("BN-0041 approved. Approval is complete."));
        // The second chip stands for entity 2. The body holds the entity's id, not the chip's
        // position, which is 1.
        QCOMPARE_JSON(inbox.decisions().constLast().json, Json({{"action", "approve"}, {"paying_entity_id", 2}}));
    }

    // The answer of a decision is lost: the dialog locks the note and offers "Retry decision";
    // closed and opened again on the same request it still does, and the retry goes out under the
    // first attempt's key. One decision is recorded.
    void uncertainDecisionIsRetriedUnderItsKey() {
        Inbox inbox;
        bool lose = true;
        // The pattern takes in the decisions on all requests. The flag is read at each call, so
        // the same route loses the first reply and lets the retry through.
        inbox.workspace.server.route("POST", QStringLiteral("/api/v1/approvals/*/*/decide"), [&lose](const FakeRequest &) {
            return lose ? FakeReply::dropMidBody() : FakeReply::pass();
        });
        QVERIFY(inbox.open());
        inbox.clickRow(QStringLiteral("increment:18"), ApprovalQueueDelegate::Part::Approve);
        QTRY_VERIFY(inbox.dialog());
        DecisionDialog *dialog = inbox.dialog();
        dialog->note()->setText(QStringLiteral("Well deserved"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(dialog->confirmButton()->text(), QStringLiteral("Retry decision"));
        QVERIFY(dialog->uncertain());
        QVERIFY(dialog->notice()->message().startsWith(QStringLiteral("The server response was not received.")));
        // The note is locked because the first attempt may have been recorded. The retry has to
        // repeat it word for word, so its text must not change in between.
        QVERIFY(!dialog->note()->field()->isEnabled());
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Close"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!inbox.dialog());
        // Closing the dialog ends the attempt for the screen but not the doubt about it. The
        // actions come on again, and what was sent is kept for the next time this request is
        // decided.
        QTRY_VERIFY(inbox.screen->actionsEnabled());

        // Deciding again, even with the other button, opens on what was held.
        inbox.clickRow(QStringLiteral("increment:18"), ApprovalQueueDelegate::Part::Reject);
        QTRY_VERIFY(inbox.dialog());
        dialog = inbox.dialog();
        // The click was on Reject, yet the dialog opens as an approval. The held attempt wins,
        // since sending a rejection under the approval's key would use one key for two different
        // decisions.
        QVERIFY(dialog->approving());
        QCOMPARE(dialog->note()->text(), QStringLiteral("Well deserved"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Retry decision"));
        lose = false;
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(inbox.screen->feedback(), QStringLiteral("INC-0018 approved. Approval is complete."));
        const QList<FakeRequest> sent = inbox.decisions();
        QCOMPARE(sent.size(), 2);
        // Checked for itself, as two missing keys would also be equal and would pass the
        // comparison below.
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        // The same key must go with the same content. Were the bodies different, the server could
        // not treat the second as a repeat of the first.
        QCOMPARE_JSON(sent[1].json, sent[0].json);
    }

    void hostileTypeStaysUnderTheRequestPath() {
        Inbox inbox;
        // Replaces the workspace's list with two requests whose types contain path characters. A
        // row's key is the type, a colon and the id, so the second one is found as "..:13".
        inbox.workspace.server.route("GET", QStringLiteral("/api/v1/approvals"), FakeReply::json({{"items", Json::array({
            {{"type", "leave/12/../../../me"}, {"id", 12}, {"number", "X-1"}, {"title", "Odd"}},
            {{"type", ".."}, {"id", 13}, {"number", "X-2"}, {"title", "Dots"}}})}}));
        QVERIFY(inbox.open());
        inbox.clickRow(QStringLiteral("leave/12/../../../me:12"), ApprovalQueueDelegate::Part::Approve);
        QTRY_VERIFY(!inbox.screen->message().isEmpty());
        QCOMPARE(inbox.screen->message(), QStringLiteral("This request was not found."));
        // The slashes inside the type are sent as %2F, so the whole type stays one segment between
        // "approvals" and the id. Sent as they are, the dots would climb out of it to another
        // address. The server then simply finds no such request.
        QCOMPARE(inbox.workspace.server.requests("GET", QStringLiteral("/api/v1/approvals/leave%2F12%2F..%2F..%2F..%2Fme/12")).size(), 1);
        QTRY_VERIFY(inbox.screen->actionsEnabled());
        // Marks where the second part begins, so that the loop at the end looks only at what was
        // sent for the type "..".
        const int sent = int(inbox.workspace.server.requests().size());
        inbox.clickRow(QStringLiteral("..:13"));
        QTRY_VERIFY(inbox.queue().review());
        // Encoding does not help here, since dots are left as they are and a segment of two dots
        // means the parent: "approvals/../13" would become "13" one level up. The request is
        // refused before anything is sent, both in the pane and in the quick decision.
        QCOMPARE(inbox.queue().review()->errorNotice()->message(), QStringLiteral("This request cannot be opened."));
        inbox.clickRow(QStringLiteral("..:13"), ApprovalQueueDelegate::Part::Approve);
        QTRY_COMPARE(inbox.screen->message(), QStringLiteral("This request cannot be opened."));
        // Looks for a slash followed by two dots. The encoded type of the first request would not
        // match in any case, because its dots follow "%2F" and not a slash.
        for (int i = sent; i < inbox.workspace.server.requests().size(); ++i)
            QVERIFY(!inbox.workspace.server.requests()[i].path.contains(QLatin1String("/..")));
    }

    void twoLevelRequestReachesSam() {
        Inbox inbox;
        QVERIFY(inbox.open());
        inbox.clickRow(QStringLiteral("purchase_request:33"), ApprovalQueueDelegate::Part::Approve);
        QTRY_VERIFY(inbox.dialog());
        QTest::mouseClick(inbox.dialog()->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(inbox.screen->feedback(), QStringLiteral("PR-0033 approved at this level. Sent to the next approver."));
        // Sam signs in to the same workspace, so the server state left by demo's approval is what
        // his list is read from. The window keeps showing demo's inbox.
        Session &sam = inbox.signedIn.signIn(inbox.workspace, QStringLiteral("sam"));
        Resource &pending = approvals::pending(sam);
        // A reload asked while the first read runs is that read: wait for a list holding it.
        const auto holds33 = [&pending] {
            // There is no data until the first list has arrived. That counts as not found yet, and
            // the wait goes on.
            if (!pending.data()) return false;
            for (const Json &item : api::rows(JsonValues(*pending.data()).value("items"))) {
                if (JsonValues(item).number("id") == 33) return true;
            }
            return false;
        };
        async::spawn(pending.reload());
        QVERIFY(testing_support::waitUntil(holds33, "request 33 in sam's pending list", std::chrono::seconds(10)));
    }

    // The last column tells whether the list's own handling sees the release. The distances
    // bracket the threshold: 100 px reloads and 40 px does not. At 40 px a pull has still begun,
    // so its release is kept from the list although nothing is reloaded.
    void pullToReload_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrolled");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<int>("reloads");
        QTest::addColumn<bool>("tapped");
        QTest::newRow("pulled past the threshold") << 40 << false << QPoint(0, 100) << 1 << false;
        QTest::newRow("a short list can always be pulled") << 2 << false << QPoint(0, 100) << 1 << false;
        QTest::newRow("let go early: no reload and no tap") << 40 << false << QPoint(0, 40) << 0 << false;
        QTest::newRow("a tap stays a tap") << 40 << false << QPoint(0, 0) << 0 << true;
        QTest::newRow("a small wobble stays a tap") << 40 << false << QPoint(3, 5) << 0 << true;
        QTest::newRow("upward is a scroll") << 40 << false << QPoint(0, -100) << 0 << true;
        // 120 px across against 30 px down is mainly a sideways move. The gesture is left to the
        // list, release included.
        QTest::newRow("sideways is no pull") << 40 << false << QPoint(120, 30) << 0 << true;
        QTest::newRow("scrolled away from the top") << 40 << true << QPoint(0, 100) << 0 << true;
    }
    void pullToReload() {
        QFETCH(int, rows);
        QFETCH(bool, scrolled);
        QFETCH(QPoint, by);
        QFETCH(int, reloads);
        QFETCH(bool, tapped);
        QStringList texts;
        for (int row = 0; row < rows; ++row) texts << QStringLiteral("Row %1").arg(row);
        QStringListModel model(texts);
        QListView list;
        list.setModel(&model);
        list.resize(300, 400);
        ReleaseCounter counter;
        // Qt asks the filter installed last first. The counter goes in before PullToReload is
        // made, so a release which that one keeps for itself does not reach the counter.
        list.viewport()->installEventFilter(&counter);
        int asked = 0;
        auto *pull = new PullToReload(&list, [&asked] { ++asked; });
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Half of the maximum is well away from the top. This needs rows that overflow the 400 px
        // of the list, which is why that case has 40 and not 2.
        if (scrolled) list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
        drag(list.viewport(), QPoint(150, 40), by);
        // No waiting is needed: the events of drag() are delivered directly, and the reload is
        // asked for during the release.
        QCOMPARE(asked, reloads);
        QCOMPARE(counter.releases, tapped ? 1 : 0);
        // Whatever the outcome was, nothing of the gesture may remain: neither its state nor the
        // indicator over the list.
        QVERIFY(!pull->pulling());
        QVERIFY(!pull->indicator()->isVisible());
        // The keyboard's way to the same reload.
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_F5);
        // One more than before, also in the cases where the drag asked for nothing. The key works
        // wherever the list is scrolled to.
        QCOMPARE(asked, reloads + 1);
    }

    void toolbarFitsANarrowWindow_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("700 px") << 700;
        QTest::newRow("520 px") << 520;
    }
    void toolbarFitsANarrowWindow() {
        QFETCH(int, width);
        Inbox inbox(width);
        QVERIFY(inbox.open());
        DesktopApprovals &queue = inbox.queue();
        // The matching count makes the row longest.
        queue.search()->setText(QStringLiteral("a"));
        QVERIFY(queue.matchingLabel()->isVisibleTo(&inbox.window));
        const QList<QWidget *> controls{queue.countLabel(), queue.search(), queue.typeFilter(), queue.refreshButton(),
                                        queue.matchingLabel()};
        // A top-level window does not stay narrower than its layout's minimum. If the toolbar
        // could not shrink or wrap, the window would grow past the width asked for and the checks
        // below would measure a roomier case.
        QTRY_COMPARE(inbox.window.width(), width);
        QWidget *toolbar = queue.search()->parentWidget();
        const QRect inside = toolbar->rect();
        QList<QRect> placed;
        for (QWidget *control : controls) {
            QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
            // The controls need not all be direct children of the toolbar, so their rectangles are
            // mapped into its coordinates before they are compared.
            const QRect rect(control->mapTo(toolbar, QPoint(0, 0)), control->size());
            QVERIFY2(inside.contains(rect), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                                           .arg(control->metaObject()->className())
                                                           .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                                                           .arg(inside.width()).arg(inside.height())));
            // Compares a control with those placed before it, so each pair is looked at once: with
            // five controls that makes ten pairs. Touching edges are fine, shared pixels are not.
            for (const QRect &other : std::as_const(placed)) QVERIFY(!rect.intersects(other));
            placed.append(rect);
        }
        QVERIFY(toolbar->mapTo(&inbox.window, QPoint(toolbar->width(), 0)).x() <= width);
        // The table starts under the toolbar, not under a control that wrapped.
        QVERIFY(queue.view()->mapTo(toolbar->parentWidget(), QPoint(0, 0)).y() >= toolbar->geometry().bottom());
    }

    void phoneDetails() {
        Inbox inbox(420);
        // Comes after the inbox, whose constructor sets the desktop platform, and before the
        // screen is made, since the screen takes its layout from the platform. The inbox's
        // destructor resets it.
        theme::setPlatformForTesting(theme::Platform::Android);
        // Stands alone in the window without an inbox screen around it. It is not stored in the
        // inbox, which is why the test deletes it itself at the end.
        auto *screen = new ApprovalScreen(*inbox.session, QStringLiteral("expense_claim"), 7, {}, &inbox.window);
        inbox.window.layout()->addWidget(screen);
        inbox.window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->record().empty() && screen->canAct(), 10000);
        QVERIFY(!screen->desktopDetails());
        QCOMPARE(screen->title(), QStringLiteral("EC-0007"));
        QStringList shown;
        for (QLabel *label : screen->details()->findChildren<QLabel *>()) shown << label->text();
        for (const QString &expected : {QStringLiteral("Expense claim"), QStringLiteral("Level 1"), QStringLiteral("Request details"),
                                        QStringLiteral("Limit"), QStringLiteral("Expense items"), QStringLiteral("Taxi"),
                                        QStringLiteral("Airport to office"), QStringLiteral("Approval flow")})
            QVERIFY2(shown.contains(expected), qPrintable(expected));
        QVERIFY(std::any_of(shown.begin(), shown.end(), [](const QString &text) { return text.startsWith(QLatin1String("Submitted ")); }));
        // No desktop table on the phone.
        QVERIFY(!shown.contains(QStringLiteral("Item / receipt")));

        // The phone's bar: Reject and Approve side by side, each half of it.
        QVERIFY(screen->decisionBar()->isVisible());
        // Two halves of an odd width differ by one: 381 px give 190 and 191. The next line makes
        // sure that the equal buttons also fill the bar: in one of 400 px they must cover more
        // than 300.
        QTRY_VERIFY(std::abs(screen->rejectButton()->width() - screen->approveButton()->width()) <= 1);
        QVERIFY(screen->rejectButton()->width() + screen->approveButton()->width() > screen->decisionBar()->width() * 3 / 4);

        // Pulled down, the details read their request again.
        const auto reads = [&inbox] {
            int count = 0;
            // A comparison is true or false and adds 1 or 0. The path must match exactly, so reads
            // below this address, such as its comments, are not counted.
            for (const FakeRequest &request : inbox.workspace.server.requests())
                count += request.method == "GET" && request.path == QLatin1String("/api/v1/approvals/expense_claim/7");
            return count;
        };
        // The pull starts on the text of the details, delivered as the window delivers it: to the
        // label under the pointer first.
        const int before = reads();
        QLabel *typeText = nullptr;
        for (QLabel *label : screen->details()->findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Expense claim")) typeText = label;
        }
        QVERIFY(typeText);
        QWindow *window = inbox.window.windowHandle();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto onText = [&] { return typeText->mapTo(&inbox.window, typeText->rect().center()); };
        // Waits until the window finds the label at that point. Before the layout is done, the
        // label may lie elsewhere or be covered, and the press would go to another widget.
        QTRY_COMPARE(inbox.window.childAt(onText()), typeText); // laid out
        const QPoint from = onText();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        // Moves in quarters to 20 px past the threshold: were that 60, the steps would be 20, 40,
        // 60 and 80. Following the constant keeps the pull long enough if the threshold changes.
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(window, from + QPoint(0, (PullToReload::kThreshold + 20) * step / 4));
        // Checked before the button is let go, since the pull ends with the release. It shows that
        // the gesture got through although a label was under the pointer.
        QVERIFY(screen->pull()->pulling());
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, PullToReload::kThreshold + 20));
        QTRY_VERIFY(reads() > before);
        QTRY_VERIFY(screen->canAct());

        // While the request is checked before the dialog, Approve says so.
        async::spawn(screen->decide(true));
        // Compared without waiting: the coroutine runs at once up to its first suspension, so the
        // button's text has already changed when spawn() returns. A wait could miss it, as the
        // check may be over soon.
        QCOMPARE(screen->approveButton()->text(), QStringLiteral("Checking…"));
        QTRY_VERIFY(inbox.dialog());
        QTest::mouseClick(inbox.dialog()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->busy());
        QCOMPARE(screen->approveButton()->text(), QStringLiteral("Approve"));
        delete screen;
    }

    void phoneCards() {
        Inbox inbox(420);
        theme::setPlatformForTesting(theme::Platform::Android);
        QVERIFY(inbox.open());
        ApprovalCards *cards = inbox.screen->cards();
        // The same screen builds cards in place of the queue on this platform, so the queue is
        // null and the helpers that go through queue() cannot be used here.
        QVERIFY(cards && !inbox.screen->queue());
        QAbstractItemModelTester proxyTester(cards->proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(cards->header()->text(), QStringLiteral("6 awaiting your decision"));
        cards->setTypeFilter(QStringLiteral("leave"));
        QCOMPARE(cards->proxy()->rowCount(), 1);
        // The header counts what awaits a decision, not what the filter lets through: one card is
        // shown and six are still announced.
        QCOMPARE(cards->header()->text(), QStringLiteral("6 awaiting your decision"));
        cards->setTypeFilter(QStringLiteral("travel_advance"));
        QVERIFY(cards->emptyState() && cards->emptyState()->isVisible());
        // An empty type takes the filter off again. The pull below then starts from a list of
        // cards and not from the empty state.
        cards->setTypeFilter(QString());

        // Pulling the cards down reloads the pending approvals, and opens no card.
        const auto listReads = [&inbox] {
            int reads = 0;
            for (const FakeRequest &request : inbox.workspace.server.requests())
                reads += request.method == "GET" && request.path.section(QLatin1Char('?'), 0, 0) == QLatin1String("/api/v1/approvals");
            return reads;
        };
        const int before = listReads();
        drag(cards->list()->viewport(), QPoint(cards->list()->width() / 2, 30), QPoint(0, PullToReload::kThreshold + 20));
        // More reads than before is enough; the test does not fix how many the reload takes. The
        // actions coming back on shows that the list has settled.
        QTRY_VERIFY(listReads() > before);
        QTRY_VERIFY(inbox.screen->actionsEnabled());
        // Searches all top-level windows, because a card could open its details outside the
        // inbox's own window. A release taken for a tap would leave an ApprovalScreen in one of
        // them.
        for (QWidget *top : QApplication::topLevelWidgets()) QVERIFY(top->findChildren<ApprovalScreen *>().isEmpty());
    }
};

ORVEL_TEST(ApprovalsScreenTest)
#include "approvals_screen_test.moc"
