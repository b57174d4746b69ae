// The reminders as a user meets them, signed in as demo to the local test workspace on a clock of
// the test's own: the alerts dialog raised over the window (snooze from its menu, dismiss, opening
// an alert, closing by itself once empty, one dialog at a time), the calendar page's badge and its
// "Reminders" sheet (caught up, dismiss by keyboard, opening an alert moves the page to its day),
// a snoozed reminder coming back after five minutes, and titles kept as plain text.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calendar/calendar_reminders.h"
#include "calendar_routes.h"
#include "features/calendar/calendar_reminder_alerts.h"
#include "features/calendar/calendar_reminder_list.h"
#include "features/calendar/calendar_reminder_view.h"
#include "features/calendar/calendar_screen.h"
#include "reminder_routes.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/count_badge.h"
#include "ui/navigation.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

// The workspace with reminder routes on the test's clock: "Sprint planning" (131) due now, "Design
// sync" (132) due in three minutes, and the extra alerts asked for.
struct RemindersPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    Session *session = nullptr;
    CalendarReminders *reminders = nullptr;
    QWidget window;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit RemindersPage(int extraDue = 0) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        const auto state = calendar_routes::install(workspace.server, workspace.routes);
        const std::shared_ptr<QDateTime> clock = now;
        reminder_routes::install(workspace.server, workspace.routes, state,
                                 {.now = [clock] { return *clock; }, .extraDue = extraDue});
        session = &signedIn.signIn(workspace);
        reminders = CalendarReminders::of(*session);
        tester = std::make_unique<QAbstractItemModelTester>(reminders->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.resize(1300, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    ~RemindersPage() {
        tester.reset();
        theme::setPlatformForTesting(std::nullopt);
    }
    void refresh() { wait(reminders->refresh()); }
    QStringList titles() const {
        QStringList list;
        for (int row = 0; row < reminders->model()->rowCount(); ++row) {
            list << reminders->model()->index(row).data(CalendarReminderModel::TitleRole).toString();
        }
        return list;
    }
    CalendarReminderAlerts *dialog() const {
        for (auto *shown : window.findChildren<CalendarReminderAlerts *>()) {
            if (shown->isVisible()) return shown;
        }
        return nullptr;
    }
    int dialogs() const { return int(window.findChildren<CalendarReminderAlerts *>().size()); }
    // Chooses an item of a row's snooze menu.
    void snooze(CalendarReminderView *view, int row, const QString &item) {
        QMenu *menu = view->showSnooze(row);
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (action->text() == item) {
                action->trigger();
                menu->close();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no snooze item ") + item));
    }
};

ModalSheet *openModal(QWidget *window) {
    for (auto *sheet : window->findChildren<ModalSheet *>()) {
        if (sheet->isVisible()) return sheet;
    }
    return nullptr;
}

} // namespace

class CalendarReminderViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Raised once over the window, snoozed from its menu: it closes itself, and five minutes later
    // the same reminder is due again and raises it once more; dismissed, it goes for good.
    void alertsDialog() {
        RemindersPage page;
        std::vector<Json> opened;
        calendar_reminder_alerts::watch(&page.window, *page.reminders, [&opened](Json alert) { opened.push_back(alert); });
        page.refresh();
        QTRY_VERIFY(page.dialog());
        CalendarReminderAlerts *dialog = page.dialog();
        QCOMPARE(dialog->objectName(), QStringLiteral("calendar-reminder-alerts"));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("1 Reminder"));
        QCOMPARE(page.titles(), QStringList{QStringLiteral("Sprint planning")});
        QVERIFY(dialog->view()->hasFocus());
        // More changes while it is open raise no second one.
        page.refresh();
        QCOMPARE(page.dialogs(), 1);

        // Still ahead: "At start time" is offered.
        QMenu *menu = dialog->view()->showSnooze(0);
        QStringList items;
        for (QAction *action : menu->actions()) items << action->text();
        menu->close();
        QCOMPARE(items, (QStringList{"5 minutes", "10 minutes", "15 minutes", "30 minutes", "60 minutes", "At start time"}));
        page.snooze(dialog->view(), 0, QStringLiteral("5 minutes"));
        QTRY_COMPARE(page.reminders->dueCount(), 0);
        QTRY_VERIFY(!page.dialog());

        *page.now = page.now->addSecs(5 * 60 + 1);
        page.refresh();
        QTRY_VERIFY(page.dialog());
        dialog = page.dialog();
        // "Design sync" fell due meanwhile too.
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("2 Reminders"));
        QCOMPARE(page.titles(), (QStringList{"Sprint planning", "Design sync"}));

        QTest::mouseClick(dialog->view()->viewport(), Qt::LeftButton, {}, dialog->view()->partsOf(0).dismiss.center());
        QTRY_COMPARE(page.titles(), QStringList{QStringLiteral("Design sync")});
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("1 Reminder"));
        // Opening an alert closes the dialog and hands the alert on.
        QTest::mouseClick(dialog->view()->viewport(), Qt::LeftButton, {}, dialog->view()->partsOf(0).title.center());
        QTRY_VERIFY(!page.dialog());
        QCOMPARE(opened.size(), size_t(1));
        QCOMPARE(JsonValues(opened[0]).number("event_id"), reminder_routes::kDueSoonId);
        QCOMPARE(page.workspace.server.requests("POST", QStringLiteral("/api/v1/meetings/reminders/131/dismiss")).size(), 1);
    }

    // The page's badge follows the due alerts; its sheet lists them, dismisses by keyboard and
    // says when all is caught up; opening an alert closes the sheet and moves to its day.
    void remindersSheet() {
        RemindersPage page;
        auto *screen = new CalendarScreen(*page.session, {}, &page.window);
        page.window.layout()->addWidget(screen);
        QTRY_VERIFY(!screen->loading());
        QVERIFY(!screen->remindersBadge()->isVisible());
        *page.now = page.now->addSecs(4 * 60);
        page.refresh();
        QTRY_COMPARE(screen->remindersBadge()->count(), 2);
        QVERIFY(screen->remindersBadge()->isVisible());

        auto *button = qobject_cast<QAbstractButton *>(screen->remindersBadge()->parentWidget());
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(openModal(&page.window));
        ModalSheet *sheet = openModal(&page.window);
        QCOMPARE(sheet->size(), navigation::modalSize(page.window.size(), 1.0, 560, 650));
        auto *list = sheet->findChild<CalendarReminderList *>();
        QVERIFY(list);
        QVERIFY(!list->caughtUpLabel()->isVisible());
        CalendarReminderView *view = list->view();
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(view->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Sprint planning, In 2 minutes"));
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Delete);
        QTRY_COMPARE(page.titles(), QStringList{QStringLiteral("Design sync")});
        QTRY_COMPARE(screen->remindersBadge()->count(), 1);

        view->setCurrentIndex(view->model()->index(0, 0));
        const Json alert = page.reminders->model()->alertAt(0);
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!openModal(&page.window));
        QCOMPARE(screen->focus(), api::isoTime(JsonValues(alert).text("starts_at"))->toLocalTime().date());
        delete screen;
    }

    void caughtUpAndErrors() {
        RemindersPage page;
        *page.now = page.now->addSecs(-3600);
        page.refresh();
        CalendarReminderList list(*page.reminders, {});
        QVERIFY(list.caughtUpLabel()->isVisibleTo(&list));
        QCOMPARE(list.caughtUpLabel()->text(), QStringLiteral("You’re all caught up.\nCreate an event with a reminder to be "
                                                               "notified before it starts."));
        QVERIFY(!list.view()->isVisibleTo(&list));
        // A failed read shows the workspace's sentence in the list.
        page.workspace.server.route("GET", QStringLiteral("/api/v1/meetings/reminders/due"),
                                    FakeReply::json({{"message", "Reminders are resting."}}, 503));
        list.refreshButton()->click();
        QTRY_COMPARE(list.errorLabel()->text(), QStringLiteral("Reminders are resting."));
        QVERIFY(list.errorLabel()->isVisibleTo(&list));
    }

    // A started event offers no "At start time"; a choice the server no longer takes is refused.
    void startedReminder() {
        RemindersPage page;
        *page.now = page.now->addSecs(9 * 60);
        page.refresh();
        QCOMPARE(page.titles(), (QStringList{"Sprint planning", "Design sync"}));
        QCOMPARE(page.reminders->model()->index(0).data(CalendarReminderModel::TimingRole).toString(),
                 QStringLiteral("Started 3 minutes ago"));
        CalendarReminderList list(*page.reminders, {});
        QMenu *menu = list.view()->showSnooze(0);
        QCOMPARE(menu->actions().size(), 5);
        menu->close();
        QVERIFY(!wait(page.reminders->act(page.reminders->model()->alertAt(0), calendar_reminders::kAtStart)));
        QCOMPARE(list.errorLabel()->text(), QStringLiteral("That snooze option is no longer available."));
    }

    // Markup in a title is text: the row says what the server sent.
    void titlesArePlainText() {
        RemindersPage page(1);
        page.refresh();
        const QStringList titles = page.titles();
        QVERIFY(titles.contains(QStringLiteral("Due reminder 1")));
        page.workspace.server.route("GET", QStringLiteral("/api/v1/meetings/reminders/due"),
                                    FakeReply::json({{"alerts", Json::array({Json{{"id", 5},
                                                                                  {"event_id", 101},
                                                                                  {"title", "<b>Bold</b> <img src=x>"},
                                                                                  {"minutes_until_start", 3}}})}}));
        page.refresh();
        CalendarReminderList list(*page.reminders, {});
        QCOMPARE(list.view()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("<b>Bold</b> <img src=x>, In 3 minutes"));
        for (QLabel *label : list.findChildren<QLabel *>()) QCOMPARE(label->textFormat(), Qt::PlainText);
    }
};

ORVEL_TEST(CalendarReminderViewsTest)
#include "calendar_reminder_views_test.moc"
