#pragma once
// The calendar application's page: it loads the events of a date window around the focused day
// and the user's calendars, and shows them in the month grid, the week or day time grid, or the
// agenda; beside them (desktop, from 1000 px) the calendars with their visibility and "Up next",
// and (from 1180 px) the opened event's panel. It is where meetings are joined ("Join meeting",
// "Meet now": through the main window's join operation) and events are moved by dragging.
//
// Its loading and writing is the CalendarController's: a reply for a load or an open that a later
// one superseded, or for a page that is gone, is dropped; the page's writes are held per action
// for the page's life, and every move is a request of its own.
//
//     auto *page = new CalendarScreen(session, {.joinMeeting = join});
//     auto *opened = new CalendarScreen(session, {.tabRoot = false, .eventId = 42, .joinMeeting = join});

#include "core/base/json.h"
#include "core/calendar/calendar_window.h"
#include "features/calendar/calendar_view_state.h"
#include "ui/navigation.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CalendarAgendaView;
class CalendarController;
class CalendarMonthView;
class CalendarTimeGrid;
class CalendarUpNext;
class CalendarUpNextModel;
class CountBadge;
class IconButton;
class OrvelButton;
class OrvelSelect;
class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class Session;

class CalendarScreen : public QWidget {
    Q_OBJECT
public:
    // Joins a meeting (event, join bundle or none); completes when the meeting screen closed.
    using JoinMeeting = std::function<QCoro::Task<>(Json event, std::optional<Json> join)>;
    // Shows what a later screen will do (event details, the editor, the reminders, the calendars'
    // settings): a page with that title; the page gives it the modal's size.
    using StandIn = std::function<QWidget *(const QString &title)>;

    struct Options {
        bool tabRoot = true;
        QList<OrvelBreadcrumb> ancestors = {};
        std::optional<int64_t> eventId = std::nullopt;
        std::optional<QString> occurrenceStart = std::nullopt;
        JoinMeeting joinMeeting = {};
    };

    static constexpr int kSidebarWidth = 1000;
    static constexpr int kPanelWidth = 1180;

    CalendarScreen(Session &session, Options options, QWidget *parent = nullptr);
    ~CalendarScreen() override;

    // What stands in for the screens still to come (the module sets it once).
    static void setStandIn(StandIn standIn);

    // The page's operations, as its controls run them.
    QCoro::Task<> load();
    void navigate(int step);
    void goToday();
    void setView(CalendarView view);
    // Focuses a day and loads around it (the compact month's days do this).
    void setFocusDate(QDate day);
    QCoro::Task<> open(Json event);
    QCoro::Task<> openById();
    // What the event editor opens on: a new event (at the focused day when `at` is none), or an
    // edit of `event` with a scope.
    struct EditOptions {
        std::optional<QDateTime> at = std::nullopt;
        std::optional<QDateTime> until = std::nullopt;
        std::optional<Json> event = std::nullopt;
        QString scope = QStringLiteral("series");
        bool meeting = false;
        bool reminder = false;
    };
    QCoro::Task<> edit(EditOptions options);
    QCoro::Task<> join(Json event, std::optional<Json> bundle);
    QCoro::Task<> meetNow();
    QCoro::Task<> toggleCalendar(Json calendar, bool visible);
    QCoro::Task<> moveTo(QString key, QDateTime start);
    void toast(const QString &text);

    // What the page shows now.
    const CalendarViewState &viewState() const { return _state; }
    CalendarView view() const { return _view; }
    QDate focus() const { return _state.focus; }
    calendar_window::DateWindow dateWindow() const { return calendar_window::window(_view, _state.focus); }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    QString error() const { return _error; }
    const Json &calendarData() const { return _calendarData; }
    const std::optional<Json> &selected() const { return _selected; }
    bool panelShown() const;
    bool sidebarShown() const;
    QString titleText() const;
    QString footerText() const;

    CalendarMonthView *monthView() const { return _month; }
    QScrollArea *monthScroll() const { return _monthScroll; }
    CalendarTimeGrid *timeGrid() const { return _grid; }
    CalendarAgendaView *agendaView() const { return _agenda; }
    QWidget *sidebar() const { return _sidebar; }
    QWidget *panel() const { return _panel; }
    CalendarUpNext *upNext() const { return _upNext; }
    // The sidebar's box of a calendar, or null.
    QCheckBox *calendarBox(int64_t calendarId) const;
    CountBadge *remindersBadge() const { return _remindersBadge; }

Q_SIGNALS:
    // After each load that reached the page (tests and the benchmark wait for it).
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildSidebar();
    QWidget *buildPanel();
    void applyLoad(const Json &list, const Json &calendars);
    void showState();
    void showViews();
    void showSidebar();
    void showPanel();
    void showReminders();
    QCoro::Task<> openReminders();
    // Opens the event of a due alert at the alert's day (from the reminders sheet).
    QCoro::Task<> openAlert(Json alert);
    QCoro::Task<> settings();
    QCoro::Task<> showDetails(Json event);
    // The details view of an event for the side panel or the modal, wired to the page.
    QWidget *details(const Json &event, bool inModal);
    void closeDetailsModal(bool inModal);
    QCoro::Task<> afterRemoval(bool inModal);
    bool wide(int width) const;

    Session *_session;
    Options _options;
    std::unique_ptr<CalendarController> _controller;
    CalendarViewState _state;
    CalendarView _view = CalendarView::Month;
    Json _calendarData = Json::object();
    std::optional<Json> _selected;
    QString _error;
    bool _loading = true;
    bool _busy = false;

    IconButton *_refresh;
    IconButton *_reminders;
    CountBadge *_remindersBadge;
    QLabel *_title;
    OrvelSelect *_viewChoice;
    QProgressBar *_progress;
    QFrame *_divider;
    QWidget *_errorRow;
    QLabel *_errorText;
    QScrollArea *_sidebarScroll;
    QWidget *_sidebar;
    QVBoxLayout *_calendarsBox;
    CalendarUpNextModel *_upNextModel;
    CalendarUpNext *_upNext;
    QStackedWidget *_views;
    QScrollArea *_monthScroll;
    CalendarMonthView *_month;
    CalendarTimeGrid *_grid;
    CalendarAgendaView *_agenda;
    QWidget *_panel;
    QFrame *_panelDivider;
    QVBoxLayout *_panelContent;
    QPointer<QWidget> _panelBody;
    QPointer<QWidget> _detailsModal;
    QLabel *_footer;
};
