// The calendar page as a user meets it, signed in as demo to the local test workspace (in Berlin's
// zone): the month on open, Today, Previous and Next with stale loads dropped, the four views and
// the compact month, hiding a calendar (and a refused change), moving a meeting by dropping it on
// another day and hour (and a refused or uncertain move) with the mark of where it would land
// while it hovers, joining a meeting and "Meet now", the weekly series at its wall-clock hour
// across Berlin's change of clocks, and titles as plain text. In a low or narrow window: the month
// scrolls to its last week and the agenda never sideways; the confirmation sits at the bottom
// right with its close button; headings are scaled without font warnings; the time grid's event
// blocks are read and pressed by assistive technology.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calendar/calendar_api.h"
#include "core/calendar/calendar_records.h"
#include "core/calendar/calendar_up_next_model.h"
#include "core/calendar/time_grid_layout.h"
#include "features/calendar/calendar_agenda_view.h"
#include "features/calendar/calendar_chip.h"
#include "features/calendar/calendar_month_view.h"
#include "features/calendar/calendar_screen.h"
#include "features/calendar/calendar_time_grid.h"
#include "features/calendar/calendar_up_next.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/navigation.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

struct Joined {
    Json event;
    std::optional<Json> bundle;
};

struct CalendarPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    CalendarScreen *screen = nullptr;
    std::shared_ptr<std::vector<Joined>> joined = std::make_shared<std::vector<Joined>>();

    explicit CalendarPage(int width = 1300, int height = 800) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace);
        window.resize(width, height);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        auto record = joined;
        screen = new CalendarScreen(*session, {.joinMeeting = [record](Json event, std::optional<Json> bundle) -> QCoro::Task<> {
                                                   record->push_back({std::move(event), std::move(bundle)});
                                                   co_return;
                                               }},
                                    &window);
        window.layout()->addWidget(screen);
        window.show();
        settle();
    }
    ~CalendarPage() {
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    // Waits until no load runs.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 10000); }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests()) {
            if (request.method == method && request.path == path) found.append(request);
        }
        return found;
    }
    int entryOf(const QString &title) const {
        const CalendarEvents &events = screen->viewState().events;
        for (int index = 0; index < events.size(); ++index) {
            if (events.at(index).title == title) return index;
        }
        return -1;
    }
    bool shownOn(const QString &title, QDate day) const {
        for (const int index : screen->viewState().forDay(day)) {
            if (screen->viewState().events.at(index).title == title) return true;
        }
        return false;
    }
};

// What a drop of the event's block carries.
QMimeData *dragged(const QString &key, qreal holdY) {
    auto *data = new QMimeData;
    data->setData(QLatin1String(calendar_time_grid::kMimeType),
                  json::dumpBytes({{"key", key.toStdString()}, {"hold_y", holdY}}));
    return data;
}

// Delivered to the column itself: the application hands a drop only to the target of a drag it
// runs, and a test runs none.
void drop(CalendarDayBlocks *column, QMimeData *data, QPointF at) {
    QDropEvent event(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(column)->event(&event);
    delete data;
}

} // namespace

class CalendarScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensOnTheMonth() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        const QDate today = QDate::currentDate();
        QCOMPARE(screen.view(), CalendarView::Month);
        QCOMPARE(screen.focus(), today);
        QVERIFY(screen.error().isEmpty());
        QCOMPARE(screen.titleText(), calendar_chip::english().toString(today, QStringLiteral("MMMM yyyy")));
        QVERIFY(screen.monthView()->isVisible() && !screen.monthView()->compact());
        // The list asked for the 42 days from the Monday before the 1st, in UTC.
        const auto lists = page.requests("GET", QStringLiteral("/api/v1/meetings"));
        QVERIFY(!lists.isEmpty());
        const QDate first = calendar::weekStart(QDate(today.year(), today.month(), 1));
        QCOMPARE(lists.last().query, CalendarApi::query(QString(), {{"from", calendar_api::utcText(first.startOfDay())},
                                                                    {"to", calendar_api::utcText(first.addDays(42).startOfDay())}})
                                         .section(QLatin1Char('?'), 1));
        // The sidebar: every calendar with its box; the hidden "Busy" one unchecked and its 2,000
        // events in no view.
        QVERIFY(screen.sidebarShown());
        QVERIFY(screen.calendarBox(1)->isChecked());
        QVERIFY(!screen.calendarBox(5)->isChecked());
        // A long calendar name is cut rather than widening the sidebar past its width (which made
        // it scroll sideways under the pointer); the box still tells the whole name.
        QVERIFY(screen.sidebar()->width() <= screen.sidebar()->parentWidget()->width());
        QCOMPARE(screen.calendarBox(3)->accessibleName(), QStringLiteral("Company holidays (read only)"));
        QVERIFY(screen.viewState().events.size() > 1000);
        QVERIFY(!page.shownOn(QStringLiteral("Busy"), today));
        QVERIFY(page.shownOn(QStringLiteral("Design review"), today));
        QVERIFY(screen.footerText().startsWith(QStringLiteral("Times shown in Europe/Berlin")));
    }

    void navigatesAndDropsStaleLoads() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        const QDate today = QDate::currentDate();
        // Two quick steps: the first window's reply is dropped, the second one's shows.
        screen.navigate(1);
        screen.navigate(1);
        page.settle();
        const QDate expected = QDate(today.year(), today.month(), 1).addMonths(2);
        QCOMPARE(screen.focus(), expected);
        QCOMPARE(screen.viewState().events.first(), screen.dateWindow().first);
        screen.navigate(-1);
        page.settle();
        QCOMPARE(screen.focus(), expected.addMonths(-1));
        screen.goToday();
        page.settle();
        QCOMPARE(screen.focus(), today);
        QCOMPARE(screen.viewState().events.first(), calendar::weekStart(QDate(today.year(), today.month(), 1)));
    }

    void showsEveryView() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        const QDate today = QDate::currentDate();
        screen.setView(CalendarView::Week);
        page.settle();
        QVERIFY(screen.timeGrid()->isVisible());
        QCOMPARE(int(screen.timeGrid()->columns().size()), 7);
        QCOMPARE(screen.timeGrid()->columns().front()->day(), calendar::weekStart(today));
        screen.setView(CalendarView::Day);
        page.settle();
        QCOMPARE(int(screen.timeGrid()->columns().size()), 1);
        QCOMPARE(screen.titleText(), calendar_chip::english().toString(today, QStringLiteral("ddd, d MMM yyyy")));
        // The three chained events of today share their column in thirds.
        CalendarDayBlocks *column = screen.timeGrid()->columns().front()->blocks();
        const auto widthOf = [&](const char *title) {
            const CalendarEntry &entry = screen.viewState().events.at(page.entryOf(QString::fromUtf8(title)));
            return column->blockOf(entry.key)->rect.width();
        };
        QVERIFY(widthOf("Design review") < column->width() / 2.0);
        QVERIFY(widthOf("Expense cleanup") > column->width() / 2.0);
        screen.setView(CalendarView::Agenda);
        page.settle();
        QAbstractItemModelTester tester(screen.agendaView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(screen.agendaView()->model()->eventRows() > 5);
        QVERIFY(!screen.agendaView()->emptyShown());
        // A window without events, once loaded, says so.
        page.workspace.server.route("GET", QStringLiteral("/api/v1/meetings"),
                                    FakeReply::json({{"events", Json::array()}, {"hidden_calendar_ids", Json::array()}}));
        screen.navigate(1);
        page.settle();
        QVERIFY(screen.agendaView()->emptyShown());
    }

    void narrowMonthIsCompact() {
        CalendarPage page(560);
        CalendarScreen &screen = *page.screen;
        QVERIFY(!screen.sidebarShown());
        CalendarMonthView *month = screen.monthView();
        QVERIFY(month->compact());
        const QDate today = QDate::currentDate();
        const QDate other = today.day() > 10 ? today.addDays(-7) : today.addDays(7);
        QTest::mouseClick(month, Qt::LeftButton, {}, month->cellRect(other).center().toPoint());
        QCOMPARE(screen.focus(), other);
        page.settle();
        QVERIFY(month->dayAgenda()->isVisible());
    }

    // "Up next": the first five loaded events still to come, of the calendars shown (the hidden
    // "Busy" calendar lists thousands around today), none without a readable end; each row named
    // for assistive technology, and Enter opens the current one.
    void upNextListsTheComingEvents() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        CalendarUpNext *list = screen.upNext();
        QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto rows = [&] {
            std::vector<const Json *> events;
            for (int row = 0; row < list->model()->rowCount(); ++row) events.push_back(list->upNext()->event(row));
            return events;
        };
        const auto checkRows = [&](int64_t hiddenCalendar) {
            const QDateTime now = QDateTime::currentDateTime();
            std::optional<QDateTime> previous;
            QVERIFY(!rows().empty() && int(rows().size()) <= CalendarUpNextModel::kLimit);
            for (const Json *event : rows()) {
                const JsonValues values(*event);
                QVERIFY(values.text("title") != QLatin1String("Busy"));
                QVERIFY(values.text("title") != QLatin1String("Quick sync")); // no end
                QVERIFY(JsonValues(values.obj("calendar")).number("id") != hiddenCalendar);
                QVERIFY(*calendar::calendarTime(values.value("ends_at")) > now);
                const QDateTime start = *calendar::calendarTime(values.value("starts_at"));
                QVERIFY(!previous || *previous <= start);
                previous = start;
            }
        };
        checkRows(5);
        if (QTest::currentTestFailed()) return;
        // Later today and the next days always hold five.
        QCOMPARE(int(rows().size()), CalendarUpNextModel::kLimit);
        QVERIFY(list->isVisible());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Up next"));
        const QModelIndex second = list->model()->index(1, 0);
        const JsonValues secondEvent(*rows()[1]);
        const QString when =
            calendar_chip::english().toString(*calendar::calendarTime(secondEvent.value("starts_at")), QStringLiteral("ddd d, HH:mm"));
        QCOMPARE(accessible->child(1)->text(QAccessible::Name), secondEvent.text("title") + QStringLiteral(", ") + when);
        QCOMPARE(second.data(CalendarUpNextModel::WhenRole).toString(), when);

        // Keyboard: the list takes the focus, Down picks the second row, Enter opens it.
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(screen.selected());
        QCOMPARE_JSON((*screen.selected())["id"], secondEvent.value("id"));

        // Hiding the team calendar takes its events out and moves later ones up.
        screen.calendarBox(2)->click();
        QTRY_VERIFY(screen.viewState().hidden.contains(2));
        checkRows(2);
    }

    // Hiding a calendar hides its events at once; a refused change leaves the box as it was and
    // shows the server's one line.
    void hidingCalendars() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        const QDate today = QDate::currentDate();
        QVERIFY(page.shownOn(QStringLiteral("Design review"), today));
        screen.calendarBox(2)->click();
        QTRY_VERIFY(!page.shownOn(QStringLiteral("Design review"), today));
        QVERIFY(!screen.calendarBox(2)->isChecked());
        QCOMPARE_JSON(page.requests("POST", QStringLiteral("/api/v1/meetings/calendars/2/visibility")).last().json["hidden"], Json(true));

        QVERIFY(screen.calendarBox(4)->isChecked());
        screen.calendarBox(4)->click();
        QTRY_COMPARE(screen.error(), QStringLiteral("An archived calendar cannot be shown or hidden."));
        QTRY_VERIFY(screen.calendarBox(4) && screen.calendarBox(4)->isChecked());
    }

    // Dropping a meeting on another day and hour saves that occurrence of the move with a fresh
    // request id, and the reload shows it there.
    void dragsAMeetingToAnotherDayAndHour() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        screen.setView(CalendarView::Day);
        const QDate tomorrow = QDate::currentDate().addDays(1);
        screen.setFocusDate(tomorrow.addDays(1));
        page.settle();
        // The day view of the day after: drop "Client call" (tomorrow 14:00-15:30) at 10:15.
        screen.setFocusDate(tomorrow);
        page.settle();
        const int index = page.entryOf(QStringLiteral("Client call"));
        QVERIFY(index >= 0);
        const QString key = screen.viewState().events.at(index).key;
        screen.setFocusDate(tomorrow.addDays(1));
        page.settle();
        // The next day's window holds no "Client call": a drop of an event the page no longer
        // lists sends nothing.
        CalendarDayBlocks *column = screen.timeGrid()->columns().front()->blocks();
        drop(column, dragged(key, 10), QPointF(20, 10.25 * 52 + 10));
        QVERIFY(screen.viewState().moving.isEmpty());
        QVERIFY(page.requests("PUT", QStringLiteral("/api/v1/meetings/107")).isEmpty());

        // In the week view both days are there.
        screen.setFocusDate(tomorrow);
        screen.setView(CalendarView::Week);
        page.settle();
        const QDate target = tomorrow.dayOfWeek() == 7 ? tomorrow.addDays(-1) : tomorrow.addDays(1);
        CalendarDayBlocks *targetColumn = nullptr;
        for (CalendarDayColumn *day : screen.timeGrid()->columns()) {
            if (day->day() == target) targetColumn = day->blocks();
        }
        QVERIFY(targetColumn);
        drop(targetColumn, dragged(key, 10), QPointF(20, 10.25 * 52 + 10));
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Event rescheduled."));
        const auto puts = page.requests("PUT", QStringLiteral("/api/v1/meetings/107"));
        QCOMPARE(puts.size(), 1);
        const QDateTime start = QDateTime(target, QTime(10, 15));
        QCOMPARE_JSON(puts[0].json["starts_at"], Json(calendar_api::utcText(start).toStdString()));
        QCOMPARE_JSON(puts[0].json["ends_at"], Json(calendar_api::utcText(start.addSecs(90 * 60)).toStdString()));
        QCOMPARE_JSON(puts[0].json["scope"], Json("series"));
        page.settle();
        QTRY_VERIFY(page.shownOn(QStringLiteral("Client call"), target));
        QVERIFY(screen.viewState().moving.isEmpty());

        // A refused move and a move whose outcome is unknown: one line each, the event stays.
        page.workspace.server.route("PUT", QStringLiteral("/api/v1/meetings/*"),
                                    FakeReply::json({{"message", "This slot is taken."}}, 409));
        const QString movedKey = screen.viewState().events.at(page.entryOf(QStringLiteral("Client call"))).key;
        wait(screen.moveTo(movedKey, QDateTime(target, QTime(16, 0))));
        QCOMPARE(page.snackBar(), QStringLiteral("This slot is taken."));
        QVERIFY(screen.viewState().moving.isEmpty());
        QCOMPARE(*screen.viewState().events.at(page.entryOf(QStringLiteral("Client call"))).start, start);
        page.workspace.server.route("PUT", QStringLiteral("/api/v1/meetings/*"), FakeReply::drop());
        wait(screen.moveTo(movedKey, QDateTime(target, QTime(17, 0))));
        QCOMPARE(page.snackBar(), QStringLiteral("Unable to reach your workspace. Check your connection and try again."));
        // Each move had a request id of its own.
        QSet<QByteArray> ids;
        for (const FakeRequest &request : page.requests("PUT", QStringLiteral("/api/v1/meetings/107"))) {
            ids.insert(request.header("Idempotency-Key"));
        }
        QCOMPARE(ids.size(), 3);
    }

    // While a drag hovers a day column the column marks where the event would land and at what
    // time, the quarter hour the drop then saves; leaving, dropping or giving up the drag takes the
    // mark away.
    void marksWhereADragWouldLand() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        const QDate tomorrow = QDate::currentDate().addDays(1);
        screen.setFocusDate(tomorrow);
        screen.setView(CalendarView::Week);
        page.settle();
        const int index = page.entryOf(QStringLiteral("Client call")); // 90 minutes
        QVERIFY(index >= 0);
        const QString key = screen.viewState().events.at(index).key;
        const QDate target = tomorrow.dayOfWeek() == 7 ? tomorrow.addDays(-1) : tomorrow.addDays(1);
        CalendarDayBlocks *source = nullptr;
        CalendarDayBlocks *over = nullptr;
        for (CalendarDayColumn *day : screen.timeGrid()->columns()) {
            if (day->day() == target) over = day->blocks();
            if (day->day() == tomorrow) source = day->blocks();
        }
        QVERIFY(source && over);
        std::unique_ptr<QMimeData> data(dragged(key, 10));
        const auto hover = [&](QEvent::Type type, qreal y) {
            if (type == QEvent::DragEnter) {
                QDragEnterEvent event(QPoint(20, int(y)), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
                static_cast<QObject *>(over)->event(&event);
                return event.isAccepted();
            }
            QDragMoveEvent event(QPoint(20, int(y)), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            static_cast<QObject *>(over)->event(&event);
            return event.isAccepted();
        };
        // The block's top edge 10 px above the pointer: 10:15 to 11:45.
        QVERIFY(hover(QEvent::DragEnter, 10.25 * 52 + 10));
        QVERIFY(over->dropHint());
        QCOMPARE(over->dropHint()->label, QStringLiteral("10:15 – 11:45"));
        QCOMPARE(over->dropHint()->rect.top(), 10.25 * 52);
        QCOMPARE(over->dropHint()->rect.height(), 1.5 * 52);
        QCOMPARE(over->dropHint()->start, over->dropAt(10.25 * 52));
        // Moving on within the quarter hour keeps it; past the half moves it on.
        QVERIFY(hover(QEvent::DragMove, 10.25 * 52 + 15));
        QCOMPARE(over->dropHint()->label, QStringLiteral("10:15 – 11:45"));
        QVERIFY(hover(QEvent::DragMove, 16.5 * 52 + 10 + 5));
        QCOMPARE(over->dropHint()->label, QStringLiteral("16:30 – 18:00"));
        QVERIFY(!source->dropHint());
        QDragLeaveEvent leave;
        static_cast<QObject *>(over)->event(&leave);
        QVERIFY(!over->dropHint());

        // A drop takes it away, and saves the time it read.
        QVERIFY(hover(QEvent::DragEnter, 9 * 52 + 10));
        QCOMPARE(over->dropHint()->label, QStringLiteral("09:00 – 10:30"));
        drop(over, dragged(key, 10), QPointF(20, 9 * 52 + 10));
        QVERIFY(!over->dropHint());
        QTRY_COMPARE(page.snackBar(), QStringLiteral("Event rescheduled."));
        const auto puts = page.requests("PUT", QStringLiteral("/api/v1/meetings/107"));
        QCOMPARE(puts.size(), 1);
        QCOMPARE_JSON(puts[0].json["starts_at"], Json(calendar_api::utcText(QDateTime(target, QTime(9, 0))).toStdString()));
        page.settle();

        // A drag given up ends without a leave event where it hovered: the grid takes every mark away.
        const int moved = page.entryOf(QStringLiteral("Client call"));
        source = nullptr;
        for (CalendarDayColumn *day : screen.timeGrid()->columns()) {
            if (day->day() == target) source = day->blocks();
            if (day->day() == tomorrow) over = day->blocks();
        }
        const CalendarDayBlocks::Block *block = source->blockOf(screen.viewState().events.at(moved).key);
        QVERIFY(block);
        data.reset(dragged(screen.viewState().events.at(moved).key, 10));
        QVERIFY(hover(QEvent::DragEnter, 12 * 52 + 10));
        QVERIFY(over->dropHint());
        QSignalSpy finished(source, &CalendarDayBlocks::dragFinished);
        const QPoint press = block->rect.center().toPoint();
        QTest::mousePress(source, Qt::LeftButton, {}, press);
        QMouseEvent move(QEvent::MouseMove, QPointF(press + QPoint(0, 40)), source->mapToGlobal(QPointF(press + QPoint(0, 40))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(source, &move);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!over->dropHint());
        QVERIFY(source->dragging().isEmpty());
    }

    // Someone else's meeting in a calendar the user may only read is joined, not moved.
    void joinsMeetingsAndMeetsNow() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        screen.setView(CalendarView::Agenda);
        page.settle();
        const int allHands = page.entryOf(QStringLiteral("All hands"));
        QVERIFY(allHands >= 0);
        QVERIFY(!screen.viewState().canMove(screen.viewState().events.at(allHands)));
        CalendarAgendaView *agenda = screen.agendaView();
        for (int row = 0; row < agenda->model()->rowCount(); ++row) {
            const QModelIndex index = agenda->model()->index(row);
            if (index.data(CalendarAgendaModel::TitleRole).toString() != QLatin1String("All hands")) continue;
            agenda->list()->scrollTo(index);
            QTest::mouseClick(agenda->list()->viewport(), Qt::LeftButton, {}, agenda->joinRect(index).center());
            break;
        }
        QTRY_COMPARE(int(page.joined->size()), 1);
        QCOMPARE_JSON(page.joined->front().event["id"], Json(110));
        QVERIFY(!page.joined->front().bundle);

        wait(screen.meetNow());
        QCOMPARE(int(page.joined->size()), 2);
        QCOMPARE_JSON(page.joined->back().event["title"], Json("Instant meeting"));
        QCOMPARE(page.requests("POST", QStringLiteral("/api/v1/meetings/meet-now")).size(), 1);
        QVERIFY(!screen.busy());
    }

    // Opening shows the side panel from 1180 px, else a modal.
    void opensBesideOrInAModal() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        const Json event = screen.viewState().events.at(page.entryOf(QStringLiteral("Design review"))).event;
        wait(screen.open(event));
        QVERIFY(screen.panelShown());
        QCOMPARE_JSON((*screen.selected())["title"], Json("Design review"));
        page.window.resize(1100, 800);
        QTRY_VERIFY(!screen.panelShown());
        auto opening = screen.open(event);
        QTRY_VERIFY(ModalSheet::of(page.window.findChild<ModalSheet *>()));
        page.window.findChild<ModalSheet *>()->reject();
        wait(std::move(opening));
    }

    // The weekly series keeps 09:00 in Berlin across the change of the clocks, in the data and in
    // the time grid.
    void seriesKeepsItsHourAcrossTheChange() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        screen.setView(CalendarView::Agenda);
        int weeks = 0;
        QSet<int> offsets;
        for (int step = 0; step < 10; ++step) {
            page.settle();
            for (const CalendarEntry &entry : screen.viewState().events.entries()) {
                if (JsonValues(entry.event).number("id") != 200) continue;
                QCOMPARE(entry.start->time(), QTime(9, 0));
                QCOMPARE(time_grid_layout::blockMinutes({.start = *entry.start, .end = entry.end}, entry.start->date()).start, 540);
                offsets.insert(entry.start->offsetFromUtc());
                ++weeks;
            }
            screen.navigate(1);
        }
        QVERIFY(weeks >= 30);
        QCOMPARE(offsets.size(), 2);
    }

    // Titles, places and calendar names are text, never markup.
    // Below the month's least height (six rows of 110 under the weekdays) the grid scrolls to its
    // last week rather than cutting it off, and the keyboard's cursor scrolls it into view; with
    // room to spare the cells grow and nothing scrolls.
    void monthScrollsInALowWindow_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("560 high: scrolls") << 560 << true;
        QTest::newRow("1000 high: fits") << 1000 << false;
    }
    void monthScrollsInALowWindow() {
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        CalendarPage page(1300, height);
        CalendarMonthView *month = page.screen->monthView();
        QScrollArea *scroll = page.screen->monthScroll();
        QVERIFY(month->isVisible() && !month->compact());
        const QDate last = month->firstDay().addDays(41);
        QTRY_VERIFY(month->height() >= scroll->viewport()->height());
        QVERIFY(month->cellRect(last).bottom() <= month->height());
        QVERIFY(month->cellRect(last).height() >= CalendarMonthView::kMinCellHeight);
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        if (!scrolls) {
            QVERIFY(month->cellRect(last).height() > CalendarMonthView::kMinCellHeight);
            return;
        }
        // Down from any row ends on the last one, scrolled into view.
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        for (int row = 0; row < 5; ++row) QTest::keyClick(month, Qt::Key_Down);
        const QRect shown(month->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        QVERIFY(shown.contains(month->cellRect(last).center().toPoint()));
    }

    // The agenda's rows are as wide as the list, however wide the window was before: it never
    // scrolls sideways.
    void agendaNeverScrollsSideways_data() {
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("width");
        QTest::newRow("900 wide") << 900 << 900;
        QTest::newRow("narrowed from 1300 to 900") << 1300 << 900;
    }
    void agendaNeverScrollsSideways() {
        QFETCH(int, opened);
        QFETCH(int, width);
        CalendarPage page(opened);
        page.screen->setView(CalendarView::Agenda);
        page.settle();
        QListView *list = page.screen->agendaView()->list();
        QVERIFY(page.screen->agendaView()->model()->rowCount() > 1);
        list->doItemsLayout();
        page.window.resize(width, 800);
        QTRY_COMPARE(page.screen->width(), width);
        list->doItemsLayout();
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        for (int row = 0; row < 2; ++row) {
            QVERIFY(list->visualRect(list->model()->index(row, 0)).right() < list->viewport()->width());
        }
    }

    // "Event created." and the other confirmations: at the bottom right, 364 wide and clear of the
    // window's left side (the rail), with a close button that takes them away at once. (The page
    // keeps the window wider than 600, where the confirmation would span it instead.)
    void confirmationSitsBottomRightAndCloses_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1300 wide") << 1300;
        QTest::newRow("as narrow as the page goes") << 560;
    }
    void confirmationSitsBottomRightAndCloses() {
        QFETCH(int, width);
        CalendarPage page(width);
        page.screen->toast(QStringLiteral("Event created."));
        QCOMPARE(page.snackBar(), QStringLiteral("Event created."));
        QWidget *bar = OverlayLayer::of(&page.window)->snackBar();
        QVERIFY(page.window.width() > 600);
        QCOMPARE(bar->geometry().left(), page.window.width() - 380);
        QCOMPARE(bar->geometry().width(), 364);
        QCOMPARE(bar->geometry().bottom() + 1, page.window.height() - 16);
        auto *close = bar->findChild<QAbstractButton *>(QStringLiteral("snackBarClose"));
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(page.snackBar(), QString());
        // An error line of the page is still the window-wide snack bar, without a close button.
        theme::showError(page.screen, QStringLiteral("This slot is taken."));
        QCOMPARE(bar->geometry().left(), 15);
        QVERIFY(!close->isVisible());
    }

    // The page's headings and footer are smaller (the title larger) than the page's text, and
    // sizing them warns of nothing: the theme's fonts are sized in pixels.
    void headingsAreScaledWithoutWarnings() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QFont::setPointSize")));
        CalendarPage page;
        const int body = QFontInfo(page.screen->font()).pixelSize();
        const auto sizeOf = [&](const QString &text) {
            for (QLabel *label : page.screen->findChildren<QLabel *>()) {
                if (label->text() == text) return QFontInfo(label->font()).pixelSize();
            }
            return -1;
        };
        for (const QString &heading : {QStringLiteral("MY CALENDARS"), QStringLiteral("UP NEXT"), QStringLiteral("Event details"),
                                       page.screen->footerText()}) {
            QVERIFY2(sizeOf(heading) > 0 && sizeOf(heading) < body, qPrintable(heading));
        }
        QVERIFY(sizeOf(page.screen->titleText()) > body);
    }

    // Each event block of a week's day column is a child of the column for assistive technology:
    // named by its chip's text, placed where it is drawn, pressed to open; the block the keyboard
    // picks is the column's focused child.
    void timeGridBlocksAreAccessible() {
        CalendarPage page;
        CalendarScreen &screen = *page.screen;
        screen.setView(CalendarView::Week);
        page.settle();
        CalendarDayBlocks *column = nullptr;
        for (CalendarDayColumn *day : screen.timeGrid()->columns()) {
            if (day->day() == QDate::currentDate()) column = day->blocks();
        }
        QVERIFY(column);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(column);
        QVERIFY(accessible);
        QCOMPARE(accessible->childCount(), int(column->blocks().size()));
        QVERIFY(accessible->childCount() >= 6);
        QStringList names;
        for (int i = 0; i < accessible->childCount(); ++i) {
            QAccessibleInterface *block = accessible->child(i);
            names << block->text(QAccessible::Name);
            QCOMPARE(block->role(), QAccessible::Button);
            QCOMPARE(block->parent(), accessible);
            QCOMPARE(accessible->indexOfChild(block), i);
            const QRect drawn = column->blocks()[size_t(i)].rect.toAlignedRect();
            QCOMPARE(block->rect(), QRect(column->mapToGlobal(drawn.topLeft()), drawn.size()));
            QCOMPARE(accessible->childAt(block->rect().center().x(), block->rect().center().y()), block);
        }
        QVERIFY(names.contains(QStringLiteral("09:00 Design review")));
        QVERIFY(names.contains(QStringLiteral("11:00 Expense cleanup")));

        const int design = int(names.indexOf(QStringLiteral("09:00 Design review")));
        QAccessibleActionInterface *press = accessible->child(design)->actionInterface();
        QVERIFY(press);
        press->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(screen.selected());
        QCOMPARE_JSON((*screen.selected())["title"], Json("Design review"));

        column->setFocus();
        QTRY_VERIFY(column->hasFocus());
        QTest::keyClick(column, Qt::Key_Down);
        QVERIFY(accessible->focusChild());
        QCOMPARE(accessible->focusChild(), accessible->child(column->focusedBlock()));
        QVERIFY(accessible->focusChild()->state().focused);

        // A reload places the blocks anew: the children follow.
        wait(screen.load());
        QCOMPARE(accessible->childCount(), int(column->blocks().size()));
        QVERIFY(accessible->child(design)->isValid());
        QCOMPARE(accessible->child(design)->text(QAccessible::Name), QStringLiteral("09:00 Design review"));
    }

    void titlesArePlainText() {
        CalendarPage page;
        // The event lies two days back: focused on its day, the month's window holds it on any
        // day of the month.
        page.screen->setFocusDate(QDate::currentDate().addDays(-2));
        page.settle();
        const int index = page.entryOf(QStringLiteral("<b>Bold</b> & <i>rich</i> <img src=x> title"));
        QVERIFY(index >= 0);
        const CalendarEntry &entry = page.screen->viewState().events.at(index);
        QVERIFY(calendar_chip::text(entry).endsWith(QStringLiteral("<b>Bold</b> & <i>rich</i> <img src=x> title")));
        QVERIFY(calendar_chip::tooltipMarkup(entry).contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt;")));
        QVERIFY(!calendar_chip::tooltipMarkup(entry).contains(QStringLiteral("<b>")));
    }
};

ORVEL_TEST(CalendarScreenTest)
#include "calendar_screen_test.moc"
