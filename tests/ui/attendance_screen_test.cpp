// The attendance screen as an employee meets it, against a workspace that keeps one open shift:
// the note takes the focus, a check-in with a note (confirmed, no position asked) and the
// check-out after it, each naming the shift it expects; a workplace that demands a position, with
// the location service off and with the stand-in; the busy state (everything that could change the
// action disabled, the page kept) and a refused action that keeps the note; the recent shifts as
// cards under Qt's model checker.

#include "core/attendance/attendance_controller.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/attendance/location_provider.h"
#include "core/attendance/recent_shifts_model.h"
#include "core/attendance/stand_in_location.h"
#include "features/attendance/attendance_screen.h"
#include "features/attendance/recent_shifts_view.h"
#include "json_compare.h"
#include "requester_fixture.h"
#include "scripted_location_provider.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <memory>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

const QString kPath = QString::fromLatin1(attendance::kAttendancePath);
const QString kCheckIn = QString::fromLatin1(attendance::kCheckInPath);
const QString kCheckOut = QString::fromLatin1(attendance::kCheckOutPath);

// The attendance the workspace keeps: one open shift at most, recent shifts newest first. A write
// naming another shift than the open one is refused as the server does (409).
struct Attendance {
    Json workplace{{"name", "Harbour office"}, {"timezone", "Europe/Berlin"}, {"requires_geo", false}};
    Json recent = Json::array();
    int64_t open = 0;
    int64_t nextId = 40;
    // Replies the next write instead (once).
    std::optional<FakeReply> nextWrite;

    Json record() const {
        Json openShift = nullptr;
        if (open) openShift = {{"id", open}, {"checked_in_at", "2025-03-07T08:00:00Z"}};
        return {{"recent", recent}, {"open_shift", openShift}, {"business_unit", workplace}};
    }
    FakeReply write(const FakeRequest &request, bool checkIn) {
        if (nextWrite) {
            FakeReply reply = *nextWrite;
            nextWrite.reset();
            return reply;
        }
        if (JsonValues(request.json).number("expected_shift_id") != open || checkIn == (open > 0))
            return FakeReply::json({{"message", "Your shift changed."}}, 409);
        if (checkIn) {
            open = nextId++;
            recent.insert(recent.begin(), Json{{"id", open}, {"checked_in_at", "2025-03-07T08:00:00Z"}, {"is_open", true},
                                               {"notes", request.json["notes"]}});
        } else {
            recent[0]["is_open"] = false;
            recent[0]["duration_minutes"] = 125;
            recent[0]["checked_out_at"] = "2025-03-07T10:05:00Z";
            open = 0;
        }
        return FakeReply::json({{"shift", {{"id", recent[0]["id"]}}}});
    }
};

struct AttendancePage : SignedInRequester {
    Attendance served;
    AttendanceScreen *screen = nullptr;
    std::shared_ptr<testing_support::ScriptedLocationProvider> location =
        std::make_shared<testing_support::ScriptedLocationProvider>();

    explicit AttendancePage(bool scriptedLocation = true) : SignedInRequester(Json::array({attendance::kPermission})) {
        workspace.server.route("GET", kPath, [this](const FakeRequest &) { return FakeReply::json(served.record()); });
        workspace.server.route("POST", kCheckIn, [this](const FakeRequest &request) { return served.write(request, true); });
        workspace.server.route("POST", kCheckOut, [this](const FakeRequest &request) { return served.write(request, false); });
        // Pushed over a first page, as a page that can be left.
        show(new QWidget);
        screen = new AttendanceScreen(*session);
        if (scriptedLocation) screen->controller()->setLocationSource(testing_support::scriptedSource(location));
        async::spawn(root->pushPage(screen));
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) qWarning("the attendance window did not become active");
    }
    bool settled() {
        return waitUntil([&] { return !screen->controller()->loading() && !screen->controller()->busy(); }, "attendance");
    }
    QList<FakeRequest> writes() const { return received("POST", kCheckIn) + received("POST", kCheckOut); }
    QPlainTextEdit *note() const { return qobject_cast<QPlainTextEdit *>(screen->noteField()->field()); }
    QString headingTitle() const {
        auto *title = screen->workday()->findChild<QLabel *>(QStringLiteral("workflowTitle"));
        return title ? title->text() : QString();
    }
    // Presses the action and answers the confirmation; gives its title and message.
    std::pair<QString, QString> confirmAction(bool yes = true) {
        QTest::mouseClick(screen->actionButton(), Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        if (!waitUntil([&] { return (dialog = ConfirmDialog::openIn(screen)); }, "the confirmation")) return {};
        const std::pair<QString, QString> asked{dialog->title(), dialog->message()};
        QTest::mouseClick(yes ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
        return asked;
    }
};

} // namespace

class AttendanceScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checkInWithANoteThenCheckOut() {
        AttendancePage page;
        QVERIFY(page.settled());
        AttendanceScreen *screen = page.screen;
        QVERIFY(screen->workday()->isVisible());
        QTRY_VERIFY(page.note()->hasFocus());
        QCOMPARE(page.headingTitle(), QStringLiteral("Ready for your day?"));
        QCOMPARE(screen->workplaceLabel()->text(), QStringLiteral("Harbour office"));
        QCOMPARE(screen->timezoneLabel()->text(),
                 QStringLiteral("Workplace timezone: Europe/Berlin · Times below use your device timezone."));
        QCOMPARE(screen->noteLabel()->text(), QStringLiteral("Note for this check-in"));
        QCOMPARE(page.note()->accessibleName(), QStringLiteral("Note for this check-in"));
        QVERIFY(screen->includeLocationBox()->isVisible());
        QVERIFY(!screen->locationRule()->isVisible());
        QVERIFY(screen->emptyState());
        QCOMPARE(screen->actionButton()->text(), QStringLiteral("Check in"));

        // Declined: nothing happens.
        QTest::keyClicks(page.note(), QStringLiteral("  Early start  "));
        page.confirmAction(false);
        QVERIFY(page.settled());
        QVERIFY(page.writes().isEmpty());

        const auto [title, message] = page.confirmAction();
        QCOMPARE(title, QStringLiteral("Start your shift?"));
        QCOMPARE(message, QStringLiteral("Orvel will record your check-in time now."));
        QVERIFY(waitUntil([&] { return !page.writes().isEmpty(); }, "the check-in"));
        QVERIFY(page.settled());
        QCOMPARE_JSON(page.writes().first().json, (Json{{"notes", "Early start"}, {"expected_shift_id", 0}}));
        QCOMPARE(page.location->serviceChecks, 0);
        QCOMPARE(screen->messageLabel()->text(), QStringLiteral("Checked in successfully."));
        QVERIFY(screen->messageLabel()->isVisible());
        QCOMPARE(page.note()->toPlainText(), QString());
        QCOMPARE(page.headingTitle(), QStringLiteral("You’re checked in"));
        QCOMPARE(screen->noteLabel()->text(), QStringLiteral("Note for this check-out"));
        QCOMPARE(screen->actionButton()->text(), QStringLiteral("Check out"));
        QVERIFY(!screen->emptyState());
        QVERIFY(screen->shiftsView()->isVisible());
        QCOMPARE(screen->shiftsView()->model()->rowCount(), 1);
        QCOMPARE(screen->shiftsView()->model()->index(0, 0).data(RecentShiftsModel::DurationRole).toString(),
                 QStringLiteral("In progress"));
        testing_support::screenshot(&page.window, QStringLiteral("attendance_checked_in"));

        const auto [outTitle, outMessage] = page.confirmAction();
        QCOMPARE(outTitle, QStringLiteral("Finish your shift?"));
        QCOMPARE(outMessage, QStringLiteral("Orvel will record your check-out time now."));
        QVERIFY(waitUntil([&] { return page.writes().size() == 2; }, "the check-out"));
        QVERIFY(page.settled());
        QCOMPARE_JSON(page.writes().at(1).json, (Json{{"notes", ""}, {"expected_shift_id", 40}}));
        QCOMPARE(page.writes().at(1).path, kCheckOut);
        QCOMPARE(screen->messageLabel()->text(), QStringLiteral("Checked out successfully."));
        QCOMPARE(screen->actionButton()->text(), QStringLiteral("Check in"));
        QCOMPARE(screen->shiftsView()->model()->index(0, 0).data(RecentShiftsModel::DurationRole).toString(),
                 QStringLiteral("2h 5m"));
    }

    // A workplace that demands a position: the rule instead of the choice, the confirmation says
    // the position goes along; without a location service nothing is written and the note stays.
    void requiredLocationWithTheServiceOff() {
        AttendancePage page;
        page.served.workplace["requires_geo"] = true;
        page.location->enabled = false;
        QVERIFY(page.settled());
        QTest::mouseClick(page.screen->refreshButton(), Qt::LeftButton);
        QVERIFY(page.settled());
        QVERIFY(page.screen->locationRule()->isVisible());
        QCOMPARE(page.screen->locationRule()->text(),
                 QStringLiteral("Your workplace requires a current location for check-in and check-out. Orvel only "
                                "requests it when you confirm."));
        QVERIFY(!page.screen->includeLocationBox()->isVisible());
        QTest::keyClicks(page.note(), QStringLiteral("On site"));
        const auto [title, message] = page.confirmAction();
        QCOMPARE(message,
                 QStringLiteral("Orvel will record your check-in time now. Your current location will be attached."));
        QVERIFY(waitUntil([&] { return page.location->serviceChecks == 1; }, "the location service"));
        QVERIFY(page.settled());
        QVERIFY(page.writes().isEmpty());
        QVERIFY(page.screen->notice());
        QCOMPARE(page.screen->notice()->message(), QString::fromUtf8(attendance::kLocationOff));
        QCOMPARE(page.note()->toPlainText(), QStringLiteral("On site"));
        QVERIFY(page.screen->workday()->isVisible());
    }

    // With the stand-in on the local workspace its labelled position is attached; the employee's
    // own choice asks for it on a workplace that does not demand one.
    void standInPositionAttached() {
        qputenv(attendance::kStandInVariable, attendance::kStandInValue);
        const auto restore = qScopeGuard([] { qunsetenv(attendance::kStandInVariable); });
        AttendancePage page(false);
        QVERIFY(page.settled());
        QVERIFY(page.screen->findChild<QLabel *>(QStringLiteral("standInLocation"))->isVisible());
        page.screen->includeLocationBox()->setChecked(true);
        const auto [title, message] = page.confirmAction();
        QVERIFY(message.endsWith(QStringLiteral(" Your current location will be attached.")));
        QVERIFY(waitUntil([&] { return !page.writes().isEmpty(); }, "the check-in"));
        QVERIFY(page.settled());
        const Json sent = page.writes().first().json;
        QCOMPARE_JSON(sent["latitude"], Json(attendance::StandInLocationProvider::kLatitude));
        QCOMPARE_JSON(sent["accuracy"], Json(attendance::StandInLocationProvider::kAccuracy));
        QCOMPARE(page.screen->messageLabel()->text(), QStringLiteral("Checked in successfully."));
    }

    // While an action runs nothing that could change it can be used and the page stays; a refused
    // action keeps the note, shows the server's words and offers only a reload.
    void busyThenRefused() {
        AttendancePage page;
        QVERIFY(page.settled());
        page.served.nextWrite = FakeReply::json({{"message", "Your shift overlaps another."}}, 422).delayed(std::chrono::milliseconds(300));
        QTest::keyClicks(page.note(), QStringLiteral("Ferry delayed"));
        page.confirmAction();
        QVERIFY(waitUntil([&] { return !page.writes().isEmpty(); }, "the check-in to go out"));
        AttendanceScreen *screen = page.screen;
        QVERIFY(screen->controller()->busy());
        QCOMPARE(screen->actionButton()->text(), QStringLiteral("Recording…"));
        QVERIFY(!screen->actionButton()->isEnabled());
        QVERIFY(!page.note()->isEnabled());
        QVERIFY(!screen->includeLocationBox()->isEnabled());
        QVERIFY(!screen->refreshButton()->isEnabled());
        QVERIFY(!page.root->pop());
        QCOMPARE(page.root->top(), static_cast<QWidget *>(screen));

        QVERIFY(page.settled());
        QVERIFY(screen->notice());
        QCOMPARE(screen->notice()->message(), QStringLiteral("Your shift overlaps another."));
        QVERIFY(!screen->workday()->isVisible());
        QCOMPARE(page.note()->toPlainText(), QStringLiteral("Ferry delayed"));
        // "Retry" reads the record again; the note is still there for another try.
        auto *retry = screen->notice()->findChild<QAbstractButton *>();
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return screen->workday()->isVisible(); }, "the record again"));
        QVERIFY(page.settled());
        QCOMPARE(page.note()->toPlainText(), QStringLiteral("Ferry delayed"));
        QVERIFY(screen->actionButton()->isEnabled());
        QVERIFY(page.root->pop());
    }

    // No workplace: the block shows, the button does not act.
    void noWorkplaceDisablesTheAction() {
        AttendancePage page;
        page.served.workplace = Json::object();
        QVERIFY(page.settled());
        QTest::mouseClick(page.screen->refreshButton(), Qt::LeftButton);
        QVERIFY(page.settled());
        QVERIFY(page.screen->workday()->isVisible());
        QCOMPARE(page.screen->workplaceLabel()->text(), QStringLiteral("No workplace assigned"));
        QCOMPARE(page.screen->timezoneLabel()->text(),
                 QStringLiteral("Workplace timezone: — · Times below use your device timezone."));
        QVERIFY(!page.screen->actionButton()->isEnabled());
    }

    // The recent shifts: one card each, taller for a late shift and for notes, every row reachable
    // by the arrow keys with its whole shift as its accessible name.
    void recentShiftsAsCards() {
        AttendancePage page;
        page.served.recent = Json::array({
            {{"id", 3}, {"checked_in_at", "2025-03-06"}, {"duration_minutes", 480}, {"checked_out_at", "2025-03-06"}},
            {{"id", 2}, {"checked_in_at", "2025-03-05"}, {"duration_minutes", 470}, {"is_late", 1}, {"minutes_late", 12}},
            {{"id", 1}, {"checked_in_at", "2025-03-04"}, {"duration_minutes", 30}, {"notes", "Doctor's appointment"}},
        });
        RecentShiftsModel *model = page.screen->controller()->shifts();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(page.settled());
        QTest::mouseClick(page.screen->refreshButton(), Qt::LeftButton);
        QVERIFY(page.settled());
        RecentShiftsView *view = page.screen->shiftsView();
        QCOMPARE(model->rowCount(), 3);
        QVERIFY(!page.screen->emptyState());
        const int plain = view->visualRect(model->index(0, 0)).height();
        QVERIFY(view->visualRect(model->index(1, 0)).height() > plain);
        QVERIFY(view->visualRect(model->index(2, 0)).height() > plain);
        QCOMPARE(model->index(1, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("5 Mar 2025, 7h 50m, Checked out —, 12 minutes late"));
        view->setFocus();
        view->setCurrentIndex(model->index(0, 0));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);
        testing_support::screenshot(&page.window, QStringLiteral("attendance_recent_shifts"));
    }
};

ORVEL_TEST(AttendanceScreenTest)
#include "attendance_screen_test.moc"
