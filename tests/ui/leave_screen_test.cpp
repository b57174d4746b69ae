// The leave screen as an employee meets it, against the fake workspace: the heading, balance tiles
// (their widths by the section's width, the untracked and partial balances), the history under
// Qt's model checker with its half days and cancel buttons, the empty state, a failed load; a
// request filed through the form giving the green feedback and a fresh read; and cancelling,
// confirmed first, reachable from the keyboard, one at a time, with a retry after an outcome in
// doubt sending the same key.

#include "core/account/refresh.h"
#include "core/employee/leave_history_model.h"
#include "core/employee/leave_submissions.h"
#include "features/business_widgets/business_widgets.h"
#include "features/leave/leave_balance_tiles.h"
#include "features/leave/leave_form.h"
#include "features/leave/leave_history_view.h"
#include "features/leave/leave_screen.h"
#include "json_compare.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/approval_feedback.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/notice.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

const QString kLeave = QStringLiteral("/api/v1/me/leave");
const QString kCancel12 = QStringLiteral("/api/v1/me/leave/12/cancel");
const QString kNotReceived = QString::fromUtf8(leave_submissions::kNotReceived);

Json leaveRecord() {
    return {{"year", 2025},
            {"balances", Json::array({{{"type", {{"id", 3}, {"name", "Annual"}}}, {"remaining", 12.5}, {"used", 2}, {"entitled", 15}},
                                      {{"type", {{"id", 5}, {"name", "Unpaid"}}}, {"remaining", nullptr}}})},
            {"requests", Json::array({{{"id", 12}, {"type_name", "Annual"}, {"status", "pending_l1"},
                                       {"start_date", "2025-03-10"}, {"start_half_day", true}, {"end_date", "2025-03-12"},
                                       {"end_half_day", 1}, {"working_days", 2}, {"l1_approver", "Ada"}, {"can_cancel", 1}},
                                      {{"id", 13}, {"type_name", "Sick"}, {"status", "approved"}, {"start_date", "2025-04-01"},
                                       {"end_date", "2025-04-02"}, {"end_half_day", "true"}, {"working_days", 2},
                                       {"can_cancel", true}},
                                      {{"id", 14}, {"type_name", "Unpaid"}, {"status", "rejected"},
                                       {"start_date", "2025-05-01"}, {"end_date", "2025-05-01"}, {"working_days", 1},
                                       {"can_cancel", 0}}})}};
}

// The form of the modal sheet shown now, or null.
LeaveForm *shownForm() {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto *form = top->findChild<LeaveForm *>()) return form;
    }
    return nullptr;
}

// Answers the confirmation when it comes.
bool answer(QWidget *context, bool yes) {
    ConfirmDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = ConfirmDialog::openIn(context)); }, "the confirmation")) return false;
    QTest::mouseClick(yes ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
    return true;
}

struct LeavePage : SignedInRequester {
    Json record = leaveRecord();
    std::optional<FakeReply> loadReply;
    LeaveScreen *screen = nullptr;

    explicit LeavePage(bool open = true) {
        workspace.server.route("GET", kLeave, [this](const FakeRequest &) {
            return loadReply ? *loadReply : FakeReply::json(record);
        });
        if (open) show();
    }
    void show() { screen = SignedInRequester::show(new LeaveScreen(*session)); }
    bool loaded() {
        return waitUntil([&] { return screen->resource()->data() && !screen->resource()->loading(); }, "the record");
    }
    int reads() const { return int(workspace.server.requests("GET", kLeave).size()); }
    QList<FakeRequest> cancels() const { return workspace.server.requests("POST", kCancel12); }
};

} // namespace

class LeaveScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // floor(W / 260) tiles a row (1 to 4) from 420 px, each a row's share less 12; below 420, one
    // tile the whole width.
    void tileWidths_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("perRow");
        QTest::addColumn<qreal>("tileWidth");
        QTest::newRow("400") << 400 << 1 << qreal(400);
        QTest::newRow("419") << 419 << 1 << qreal(419);
        QTest::newRow("420") << 420 << 1 << qreal(408);
        QTest::newRow("800") << 800 << 3 << qreal(800.0 / 3 - 12);
        QTest::newRow("1040") << 1040 << 4 << qreal(248);
        QTest::newRow("1300, never 5") << 1300 << 4 << qreal(313);
    }
    void tileWidths() {
        QFETCH(int, width);
        QFETCH(int, perRow);
        QFETCH(qreal, tileWidth);
        const leave_balance_tiles::Row row = leave_balance_tiles::tilesFor(width);
        QCOMPARE(row.perRow, perRow);
        QCOMPARE(row.tileWidth, tileWidth);

        LeaveBalanceTiles tiles;
        Json five = Json::array();
        for (int i = 1; i <= 5; ++i) five.push_back({{"type", {{"id", i}, {"name", "Type " + std::to_string(i)}}}, {"remaining", i}});
        tiles.setBalances(five);
        tiles.resize(width, tiles.heightForWidth(width));
        tiles.show();
        QCOMPARE(tiles.tiles().size(), 5);
        QCOMPARE(tiles.tiles()[0]->width(), int(std::floor(tileWidth)));
        // The first tile of the second row starts it again at the left, 12 below the first row.
        QWidget *wrapped = tiles.tiles()[qMin(perRow, 4)];
        QCOMPARE(wrapped->x(), 0);
        QCOMPARE(wrapped->y(), tiles.tiles()[0]->height() + 12);
    }

    void showsTheRecord() {
        LeavePage page;
        QAbstractItemModelTester tester(page.screen->history(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(page.loaded());
        QCOMPARE(page.screen->heading()->text(), QStringLiteral("My leave · 2025"));
        QVERIFY(page.screen->requestButton()->isEnabled());
        QVERIFY(page.screen->balancesSection()->isVisible());
        const QList<QWidget *> tiles = page.screen->balanceTiles()->tiles();
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0]->findChild<QLabel *>(QStringLiteral("balanceAvailable"))->text(), QStringLiteral("12.5 days available"));
        QCOMPARE(tiles[0]->findChild<QLabel *>(QStringLiteral("balanceUsage"))->text(), QStringLiteral("2 used · 15 entitled"));
        QCOMPARE(tiles[1]->findChild<QLabel *>(QStringLiteral("balanceAvailable"))->text(), QStringLiteral("Untracked balance"));
        QCOMPARE(tiles[1]->findChild<QLabel *>(QStringLiteral("balanceUsage"))->text(), QStringLiteral("0 used"));

        QCOMPARE(page.screen->historyHeading()->text(), QStringLiteral("Request history · 3"));
        QVERIFY(!page.screen->emptyState());
        LeaveHistoryModel *history = page.screen->history();
        QCOMPARE(history->index(0, 0).data(LeaveHistoryModel::FromRole).toString(), QStringLiteral("2025-03-10 · Half day"));
        QCOMPARE(history->index(0, 0).data(LeaveHistoryModel::ToRole).toString(), QStringLiteral("2025-03-12 · Half day"));
        QCOMPARE(history->index(1, 0).data(LeaveHistoryModel::ToRole).toString(), QStringLiteral("2025-04-02"));
        // Cancel buttons only where the record offers cancelling, each with its own place.
        LeaveHistoryView *view = page.screen->historyView();
        QVERIFY(!view->cancelButtonRect(history->index(0, 0)).isEmpty());
        QVERIFY(!view->cancelButtonRect(history->index(1, 0)).isEmpty());
        QVERIFY(view->cancelButtonRect(history->index(2, 0)).isEmpty());
        QVERIFY(view->cancelEnabled());
        QVERIFY(!history->index(0, 0).data(Qt::AccessibleTextRole).toString().isEmpty());
    }

    // Without balances nothing can be requested and no section shows; without requests the count is
    // 0 and the empty state says so.
    void emptyRecord() {
        LeavePage page(false);
        page.record = {{"year", 2025}};
        page.show();
        QVERIFY(page.loaded());
        QVERIFY(!page.screen->requestButton()->isEnabled());
        QVERIFY(!page.screen->balancesSection()->isVisible());
        QCOMPARE(page.screen->historyHeading()->text(), QStringLiteral("Request history · 0"));
        QVERIFY(page.screen->emptyState());
        QVERIFY(!page.screen->emptyState()->searchLike());
        QVERIFY(!page.screen->historyView()->isVisible());
    }

    // A failed load shows its notice with "Retry" and disables requesting and cancelling until a
    // read succeeds.
    void failedLoad() {
        LeavePage page;
        QVERIFY(page.loaded());
        page.loadReply = FakeReply::json({{"message", "Leave is unavailable."}}, 500);
        QTest::mouseClick(page.screen->refreshButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return page.screen->loadNotice()->message() == QStringLiteral("Leave is unavailable."); },
                          "the notice"));
        QVERIFY(page.screen->loadNotice()->retryButton());
        QVERIFY(!page.screen->requestButton()->isEnabled());
        QVERIFY(!page.screen->historyView()->cancelEnabled());
        QVERIFY(!page.screen->emptyState());
        page.loadReply.reset();
        const int readsBefore = page.reads();
        QVERIFY(waitUntil([&] { return page.screen->loadNotice()->retryButton()->width() > 0; }, "the laid out notice"));
        QTest::mouseClick(page.screen->loadNotice()->retryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return page.reads() > readsBefore; }, "the retry"));
        QVERIFY(waitUntil([&] { return page.screen->loadNotice()->message().isEmpty(); }, "the fresh read"));
        QVERIFY(page.screen->requestButton()->isEnabled());
        QVERIFY(page.screen->historyView()->cancelEnabled());
    }

    // The form's created request gives the feedback ("Leave" for a request without a type name),
    // and the record is read again however the form closed.
    void requestFeedback_data() {
        QTest::addColumn<Json>("created");
        QTest::addColumn<QString>("feedback");
        QTest::newRow("named") << Json{{"type_name", "Annual"}, {"status", "submitted"}}
                               << "Annual request submitted. Submitted.";
        QTest::newRow("without a name") << Json{{"status", "pending_l1"}} << "Leave request submitted. Pending · Level 1.";
        QTest::newRow("without a request") << Json() << "Leave request submitted. .";
    }
    void requestFeedback() {
        QFETCH(Json, created);
        QFETCH(QString, feedback);
        LeavePage page;
        QVERIFY(page.loaded());
        page.workspace.server.route("POST", kLeave,
                                    FakeReply::json(created.is_null() ? Json{{"ok", true}} : Json{{"request", created}}, 201));
        const int readsBefore = page.reads();
        QTest::mouseClick(page.screen->requestButton(), Qt::LeftButton);
        LeaveForm *form = nullptr;
        QVERIFY(waitUntil([&] { return (form = shownForm()) != nullptr; }, "the form"));
        form->setLeaveType(3);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return page.screen->feedback()->message() == feedback; }, "the feedback"));
        QVERIFY(waitUntil([&] { return page.reads() > readsBefore; }, "the fresh read"));
        // Dismissed, it goes.
        QTest::mouseClick(page.screen->feedback()->dismissButton(), Qt::LeftButton);
        QCOMPARE(page.screen->feedback()->message(), QString());
    }

    // Cancelling is confirmed first; a cancellation in doubt shows the uncertain line, and pressing
    // "Cancel request" again (from the keyboard) confirms again and sends the same key; a success
    // shows the feedback and the record is read again.
    void cancelRetriesUnderTheSameKey() {
        LeavePage page;
        QVERIFY(page.loaded());
        LeaveHistoryView *view = page.screen->historyView();
        LeaveHistoryModel *history = page.screen->history();

        // Declined: nothing is sent.
        auto declined = page.screen->cancel(12);
        QVERIFY(answer(page.screen, false));
        QVERIFY(page.cancels().isEmpty());

        page.workspace.server.route("POST", kCancel12, FakeReply::drop().delayed(std::chrono::milliseconds(200)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cancelButtonRect(history->index(0, 0)).center());
        {
            ConfirmDialog *dialog = nullptr;
            QVERIFY(waitUntil([&] { return (dialog = ConfirmDialog::openIn(page.screen)); }, "the confirmation"));
            QCOMPARE(dialog->title(), QStringLiteral("Cancel leave request?"));
            QCOMPARE(dialog->message(), QStringLiteral("Annual · 2025-03-10 to 2025-03-12"));
            QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Cancel leave"));
            QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Keep request"));
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        }
        // One at a time: the running one reads "Cancelling…", every other button is off.
        QVERIFY(waitUntil([&] { return page.screen->cancelling() == std::optional<int64_t>(12); }, "the cancellation"));
        QCOMPARE(view->cancellingId(), std::optional<int64_t>(12));
        QVERIFY(!view->cancelEnabled());
        auto refused = page.screen->cancel(13);
        drainEvents();
        QVERIFY(!ConfirmDialog::openIn(page.screen));
        QVERIFY(waitUntil([&] { return page.screen->errorNotice()->message() == kNotReceived; }, "the uncertain line"));
        QVERIFY(waitUntil([&] { return !page.screen->cancelling(); }, "the fresh read"));
        QVERIFY(view->cancelEnabled());

        // Again, from the keyboard, on the same row.
        page.workspace.server.route("POST", kCancel12, FakeReply::json({{"ok", true}}));
        page.record["requests"][0]["status"] = "cancelled";
        page.record["requests"][0]["can_cancel"] = false;
        view->setFocus();
        view->setCurrentIndex(history->index(0, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(answer(page.screen, true));
        QVERIFY(waitUntil([&] {
            return page.screen->feedback()->message() ==
                   QStringLiteral("Leave request cancelled. Your balances have been refreshed.");
        }, "the feedback"));
        QVERIFY(page.screen->errorNotice()->message().isEmpty());
        const QList<FakeRequest> sent = page.cancels();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        QVERIFY(waitUntil([&] { return !history->index(0, 0).data(LeaveHistoryModel::CanCancelRole).toBool(); },
                          "the refreshed record"));
    }

    // A refusal shows the server's message; the next try is a new action under a new key.
    void cancelRefused() {
        LeavePage page;
        QVERIFY(page.loaded());
        page.workspace.server.route("POST", kCancel12, FakeReply::json({{"message", "Already decided."}}, 409));
        auto first = page.screen->cancel(12);
        QVERIFY(answer(page.screen, true));
        QVERIFY(waitUntil([&] { return page.screen->errorNotice()->message() == QStringLiteral("Already decided."); },
                          "the refusal"));
        QVERIFY(waitUntil([&] { return !page.screen->cancelling(); }, "the end"));
        auto second = page.screen->cancel(12);
        QVERIFY(answer(page.screen, true));
        QVERIFY(waitUntil([&] { return page.cancels().size() == 2; }, "the second try"));
        QVERIFY(page.cancels()[1].header("Idempotency-Key") != page.cancels()[0].header("Idempotency-Key"));
    }
};

ORVEL_TEST(LeaveScreenTest)
#include "leave_screen_test.moc"
