/*
 * Runs the calendar page: toolbar, sidebar, three views and a details panel around one shared
 * state of focus day, events and hidden calendars. The views hold a reference to that state, so a
 * change follows one path: write the state, redraw with showState() and showViews(), then load()
 * the new window. Requests are coroutines that can outlive the page, so they keep a guarded
 * pointer and check it after each wait before touching a member. Event details open in the side
 * panel when there is room and in a modal otherwise; edits, removals and settings end in a fresh
 * load.
 */
#include "features/calendar/calendar_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/base/notifier.h"
#include "core/calendar/calendar_controller.h"
#include "core/calendar/calendar_records.h"
#include "core/calendar/calendar_reminders.h"
#include "core/calendar/calendar_up_next_model.h"
#include "features/calendar/calendar_agenda_view.h"
#include "features/calendar/calendar_chip.h"
#include "features/calendar/calendar_event_details.h"
#include "features/calendar/calendar_event_editor.h"
#include "features/calendar/calendar_fonts.h"
#include "features/calendar/calendar_month_view.h"
#include "features/calendar/calendar_reminder_list.h"
#include "features/calendar/calendar_reminder_view.h"
#include "features/calendar/calendar_settings_screen.h"
#include "features/calendar/calendar_time_grid.h"
#include "features/calendar/calendar_up_next.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/count_badge.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/orvel_select.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The sidebar's 190 px less its margins, the box's indicator and the calendar's swatch.
constexpr int kCalendarNameWidth = 120;

// One maker serves the whole process. The static is handed out by reference, which lets
// setStandIn() replace it for every screen.
CalendarScreen::StandIn &standIn() {
    static CalendarScreen::StandIn made = [](const QString &title) {
        auto *page = new QLabel(title + QStringLiteral(" is not available in this version yet."));
        page->setTextFormat(Qt::PlainText);
        page->setAlignment(Qt::AlignCenter);
        return page;
    };
    return made;
}

// The rounded square is 10 px in a 12 px image; the free pixel on each side leaves room for its
// smoothed edge.
QIcon swatch(QRgb color) {
    QPixmap image(12, 12);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(color));
    painter.drawRoundedRect(QRectF(1, 1, 10, 10), 3, 3);
    return QIcon(image);
}

QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = calendar_fonts::scaled(label->font(), 0.85);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QFrame *line(QWidget *parent) {
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

} // namespace

void CalendarScreen::setStandIn(StandIn made) { standIn() = std::move(made); }

// The order matters here: the state gets its dates before the views that refer to it are built,
// and the toolbar, sidebar and panel exist before the first showState() and showViews() at the
// end, which use their widgets.
CalendarScreen::CalendarScreen(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _options(std::move(options)),
      _controller(std::make_unique<CalendarController>(session)) {
    setAccessibleName(QStringLiteral("Calendar"));
    _state.today = QDate::currentDate();
    _state.focus = _state.today;

    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh calendar"), this);
    _reminders = new IconButton(icons::kBell, QStringLiteral("Reminders"), this);
    _remindersBadge = new CountBadge(_reminders);
    auto *manage = new IconButton(icons::kSettings, QStringLiteral("Manage calendars"), this);
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(load()); });
    connect(_reminders, &QAbstractButton::clicked, this, [this] { async::spawn(openReminders()); });
    connect(manage, &QAbstractButton::clicked, this, [this] { async::spawn(settings()); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Calendar"),
                                               {.actions = {_refresh, _reminders, manage},
                                                .ancestors = _options.ancestors,
                                                .tabRoot = _options.tabRoot}));
    column->addWidget(buildToolbar());
    _progress = busyLine(this, QStringLiteral("Loading"));
    column->addWidget(_progress);
    // The divider and the progress line take turns: showState() shows the one exactly when it
    // hides the other.
    _divider = line(this);
    column->addWidget(_divider);

    _errorRow = new QWidget(this);
    auto *errorLine = new QHBoxLayout(_errorRow);
    errorLine->setContentsMargins(16, 6, 16, 6);
    auto *errorIcon = new QLabel(_errorRow);
    errorIcon->setPixmap(icons::pixmap(icons::kErrorCircle, 18, QColor::fromRgb(theme::of(this).colors.error)));
    _errorText = new QLabel(_errorRow);
    _errorText->setTextFormat(Qt::PlainText);
    _errorText->setWordWrap(true);
    auto *dismiss = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Dismiss message"), _errorRow);
    // The row has no state of its own. It is visible while _error holds text, so clearing the text
    // is what hides it.
    connect(dismiss, &QAbstractButton::clicked, this, [this] {
        _error.clear();
        showState();
    });
    errorLine->addWidget(errorIcon);
    errorLine->addWidget(_errorText, 1);
    errorLine->addWidget(dismiss);
    column->addWidget(_errorRow);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    _sidebarScroll = new QScrollArea(this);
    _sidebarScroll->setFixedWidth(190);
    _sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _sidebarScroll->setWidgetResizable(true);
    _sidebarScroll->setFrameShape(QFrame::NoFrame);
    _sidebarScroll->setWidget(buildSidebar());
    body->addWidget(_sidebarScroll);

    _views = new QStackedWidget(this);
    _month = new CalendarMonthView(_state, _views);
    _grid = new CalendarTimeGrid(_state, _views);
    _agenda = new CalendarAgendaView(_state, _views);
    // The month grid's rows keep their least height and scroll below it, rather than being cut off.
    _monthScroll = new QScrollArea(_views);
    _monthScroll->setObjectName(QStringLiteral("monthScroll"));
    _monthScroll->setFrameShape(QFrame::NoFrame);
    _monthScroll->setWidgetResizable(true);
    _monthScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _monthScroll->setWidget(_month);
    // showEvent() focuses the stack's current widget, which for the month is this scroll area. The
    // proxy passes the focus on to the grid, where the arrow keys are handled.
    _monthScroll->setFocusProxy(_month);
    _views->addWidget(_monthScroll);
    _views->addWidget(_grid);
    _views->addWidget(_agenda);
    body->addWidget(_views, 1);
    _panelDivider = new QFrame(this);
    _panelDivider->setFrameShape(QFrame::VLine);
    body->addWidget(_panelDivider);
    body->addWidget(buildPanel());
    column->addLayout(body, 1);

    _footer = new QLabel(footerText(), this);
    _footer->setTextFormat(Qt::PlainText);
    _footer->setContentsMargins(16, 4, 16, 6);
    _footer->setFont(calendar_fonts::scaled(_footer->font(), 0.85));
    column->addWidget(_footer);

    const auto openIt = [this](const Json &event) { async::spawn(open(event)); };
    const auto joinIt = [this](const Json &event) { async::spawn(join(event, std::nullopt)); };
    connect(_month, &CalendarMonthView::openEvent, this, openIt);
    connect(_month, &CalendarMonthView::join, this, joinIt);
    connect(_month, &CalendarMonthView::showDay, this, [this](QDate day) {
        // The focus day has to be set first, because setView() derives the window it shows and
        // loads from it.
        _state.focus = day;
        setView(CalendarView::Day);
    });
    connect(_month, &CalendarMonthView::createOn, this, [this](QDate day) { async::spawn(edit({.at = day.startOfDay()})); });
    connect(_month, &CalendarMonthView::focusDay, this, [this](QDate day) {
        // Moving within a month just redraws. Going from 10 to 20 May loads nothing, while 31 May
        // to 1 June does; the year is compared too, so May of another year counts as a different
        // month.
        const bool otherMonth = day.month() != _state.focus.month() || day.year() != _state.focus.year();
        _state.focus = day;
        showViews();
        if (otherMonth) async::spawn(load());
    });
    connect(_grid, &CalendarTimeGrid::openEvent, this, openIt);
    connect(_grid, &CalendarTimeGrid::createSpan, this,
            [this](const QDateTime &start, const QDateTime &end) { async::spawn(edit({.at = start, .until = end})); });
    connect(_grid, &CalendarTimeGrid::moveRequested, this,
            [this](const QString &key, const QDateTime &start) { async::spawn(moveTo(key, start)); });
    connect(_agenda, &CalendarAgendaView::openEvent, this, openIt);
    connect(_agenda, &CalendarAgendaView::join, this, joinIt);

    // A session may have no reminder component, and a component may have no change notifier; in
    // both cases the badge is simply not updated by signal.
    if (CalendarReminderComponent *reminders = calendar_reminders::of(session)) {
        if (Notifier *changes = reminders->changes()) connect(changes, &Notifier::changed, this, [this] { showReminders(); });
    }
    showReminders();
    // The page is drawn once from the empty state, so it has its layout while the first load runs.
    // Opening by id runs beside that load and does not wait for it.
    showState();
    showViews();
    async::spawn(load());
    if (_options.eventId) async::spawn(openById());
}

CalendarScreen::~CalendarScreen() {
    // Every reply still in flight is dropped.
    _controller->dropReplies();
}

// Also creates _title and _viewChoice, which showState() fills, so it has to run before the first
// call of that.
QWidget *CalendarScreen::buildToolbar() {
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 16, 6);
    auto *today = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Today"), bar);
    auto *previous = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Previous"), bar);
    auto *next = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Next"), bar);
    connect(today, &QAbstractButton::clicked, this, [this] { goToday(); });
    connect(previous, &QAbstractButton::clicked, this, [this] { navigate(-1); });
    connect(next, &QAbstractButton::clicked, this, [this] { navigate(1); });
    _title = new QLabel(bar);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = calendar_fonts::scaled(_title->font(), 1.2);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    QList<SelectItem> views;
    // The enum travels through the select as an int: the value stored here is what setView() gets
    // back and what showState() sets to mark the current view.
    for (const CalendarView view : {CalendarView::Month, CalendarView::Week, CalendarView::Day, CalendarView::Agenda}) {
        QString name = calendar_window::name(view);
        name[0] = name[0].toUpper();
        views.append({.value = int(view), .text = name});
    }
    _viewChoice = new OrvelSelect({.value = int(_view),
                                   .items = views,
                                   .onChanged = [this](const QVariant &value) { setView(CalendarView(value.toInt())); },
                                   .label = QString(),
                                   .hint = QStringLiteral("Search options")},
                                  bar);
    _viewChoice->setFixedWidth(110);
    _viewChoice->setAccessibleName(QStringLiteral("View"));
    auto *create = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Create"), bar);
    create->setGlyph(icons::kAdd);
    // The menu belongs to the button and is reused for each click. Its actions share edit() and
    // differ only in the options they pass.
    auto *menu = new QMenu(create);
    menu->addAction(QStringLiteral("New event"), this, [this] { async::spawn(edit({})); });
    menu->addAction(QStringLiteral("Schedule meeting"), this, [this] { async::spawn(edit({.meeting = true})); });
    menu->addAction(QStringLiteral("New reminder"), this, [this] { async::spawn(edit({.reminder = true})); });
    menu->addAction(QStringLiteral("Meet now"), this, [this] { async::spawn(meetNow()); });
    connect(create, &QAbstractButton::clicked, this, [create, menu] { menu->popup(create->mapToGlobal(QPoint(0, create->height()))); });
    row->addWidget(today);
    row->addWidget(previous);
    row->addWidget(next);
    row->addSpacing(8);
    row->addWidget(_title);
    row->addSpacing(8);
    row->addWidget(_viewChoice);
    row->addStretch(1);
    row->addWidget(create);
    return bar;
}

QWidget *CalendarScreen::buildSidebar() {
    // Made without a parent because the scroll area takes ownership of it in setWidget().
    _sidebar = new QWidget;
    auto *column = new QVBoxLayout(_sidebar);
    column->setContentsMargins(12, 12, 8, 12);
    column->addWidget(heading(QStringLiteral("MY CALENDARS"), _sidebar));
    // Stays empty here. showSidebar() fills it from the loaded calendars and rebuilds it each
    // time.
    _calendarsBox = new QVBoxLayout;
    column->addLayout(_calendarsBox);
    column->addWidget(line(_sidebar));
    auto *manage = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Manage calendars"), _sidebar);
    connect(manage, &QAbstractButton::clicked, this, [this] { async::spawn(settings()); });
    column->addWidget(manage);
    column->addWidget(line(_sidebar));
    column->addWidget(heading(QStringLiteral("UP NEXT"), _sidebar));
    _upNextModel = new CalendarUpNextModel(this);
    _upNext = new CalendarUpNext(_upNextModel, _sidebar);
    connect(_upNext, &CalendarUpNext::openEvent, this, [this](const Json &event) { async::spawn(open(event)); });
    column->addWidget(_upNext);
    column->addStretch(1);
    return _sidebar;
}

QWidget *CalendarScreen::buildPanel() {
    _panel = new QWidget(this);
    _panel->setFixedWidth(330);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 8, 8);
    header->addWidget(heading(QStringLiteral("Event details"), _panel), 1);
    auto *close = new IconButton(icons::kClose, QStringLiteral("Close details"), _panel);
    connect(close, &QAbstractButton::clicked, this, [this] {
        // Dropping the selection is what closes the panel; showPanel() hides it whenever nothing
        // is selected.
        _selected.reset();
        showPanel();
    });
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(line(_panel));
    // Holds the details widget that showPanel() puts in for the selected event.
    _panelContent = new QVBoxLayout;
    column->addLayout(_panelContent, 1);
    return _panel;
}

// Takes the width as a parameter because the callers measure the whole window, while the sidebar
// goes by the width of this page.
bool CalendarScreen::wide(int width) const { return theme::desktopLayout(this) && width >= kPanelWidth; }

// True only when the page itself is on screen too, since QWidget::isVisible() also depends on the
// ancestors.
bool CalendarScreen::panelShown() const { return _panel->isVisible(); }
bool CalendarScreen::sidebarShown() const { return _sidebarScroll->isVisible(); }

// The names of days and months are English whatever the system's language. A focus of 5 May 2026
// gives "Tue, 5 May 2026" in the day view and "May 2026" in the others, so a week that spans two
// months is named after the month of the focus day.
QString CalendarScreen::titleText() const {
    return calendar_chip::english().toString(_state.focus, _view == CalendarView::Day ? QStringLiteral("ddd, d MMM yyyy")
                                                                        : QStringLiteral("MMMM yyyy"));
}

QString CalendarScreen::footerText() const {
    return QStringLiteral("Times shown in ") + QString::fromUtf8(QTimeZone::systemTimeZoneId()) +
           QStringLiteral(" · Meetings and reminders in one calendar");
}

QCheckBox *CalendarScreen::calendarBox(int64_t calendarId) const {
    // Finds the box by the object name that showSidebar() gives it, "calendar-7" for id 7. The two
    // places must build the name alike.
    return _sidebar->findChild<QCheckBox *>(QStringLiteral("calendar-") + QString::number(calendarId));
}

// ---------------------------------------------------------------- state to widgets

void CalendarScreen::showState() {
    // Copies flags and texts to the widgets without touching the views, so it is cheap to call at
    // each step of an operation. Only a load disables the refresh button, while the progress line
    // also runs for other work.
    _refresh->setEnabled(!_loading);
    _progress->setVisible(_loading || _busy);
    _divider->setVisible(!(_loading || _busy));
    _errorRow->setVisible(!_error.isEmpty());
    _errorText->setText(_error);
    _title->setText(titleText());
    _viewChoice->setValue(int(_view));
    _agenda->setLoading(_loading);
}

// Brings the view for _view to the front and makes it read the state again. Sidebar and panel
// follow, since they depend on the same events and selection.
void CalendarScreen::showViews() {
    const calendar_window::DateWindow shown = dateWindow();
    switch (_view) {
    case CalendarView::Month:
        _views->setCurrentWidget(_monthScroll);
        _month->refresh();
        break;
    case CalendarView::Week:
    case CalendarView::Day:
        _views->setCurrentWidget(_grid);
        // The window's end is the day after the last one shown, so the distance is the number of
        // days: 4 May to 11 May gives 7.
        _grid->showDays(shown.first, int(shown.first.daysTo(shown.end)));
        break;
    case CalendarView::Agenda:
        _views->setCurrentWidget(_agenda);
        _agenda->showDays(shown.first, int(shown.first.daysTo(shown.end)));
        break;
    }
    _title->setText(titleText());
    showSidebar();
    showPanel();
}

void CalendarScreen::showSidebar() {
    // Follows the width of the page, not of the window, and is set again on each resize.
    _sidebarScroll->setVisible(theme::desktopLayout(this) && width() >= kSidebarWidth);
    // Later: a box's own signal may be what rebuilds the list.
    const auto clear = [](QVBoxLayout *box) {
        // takeAt() hands over the layout item, so it is deleted here, but its widget is not part
        // of it and goes separately. Hiding the widget at once keeps the old box from showing
        // until its deferred deletion.
        while (QLayoutItem *item = box->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
    };
    clear(_calendarsBox);
    for (const Json &calendar : JsonValues(_calendarData).list("calendars")) {
        const int64_t id = JsonValues(calendar).number("id");
        const QString name = JsonValues(calendar).text("name");
        auto *box = new QCheckBox(_sidebar);
        // A long name is cut to the sidebar's width (whole in its tooltip and accessible name):
        // the sidebar never scrolls sideways.
        box->setText(box->fontMetrics().elidedText(name, Qt::ElideRight, kCalendarNameWidth));
        box->setToolTip(name);
        box->setAccessibleName(name);
        box->setObjectName(QStringLiteral("calendar-") + QString::number(id));
        box->setIcon(swatch(calendar::calendarColor(calendar)));
        // Set before the signal is connected. The other way round, filling the list would fire
        // toggled and send a visibility change for the calendar.
        box->setChecked(!_state.hidden.contains(id));
        connect(box, &QCheckBox::toggled, this, [this, calendar](bool checked) { async::spawn(toggleCalendar(calendar, checked)); });
        _calendarsBox->addWidget(box);
    }
    // Assigned anew on each pass, so a calendar that was just hidden and events that have passed
    // since are taken into account.
    _upNextModel->assign(_state.events, _state.hidden, QDateTime::currentDateTime());
}

void CalendarScreen::showPanel() {
    // The selection survives a window that is too narrow: the panel is only hidden, and widening
    // the window brings it back.
    const bool show = _selected.has_value() && wide(window()->width());
    _panel->setVisible(show);
    _panelDivider->setVisible(show);
    if (!show) return;
    const QString key = calendar::eventKey(*_selected);
    if (_panelBody && _panelBody->property("eventKey").toString() == key) return;
    // The old body goes before the new one is built, so the layout holds at most one details
    // widget.
    delete _panelBody;
    _panelBody = details(*_selected, false);
    _panelBody->setProperty("eventKey", key);
    _panelContent->addWidget(_panelBody);
}

void CalendarScreen::showReminders() {
    CalendarReminderComponent *reminders = calendar_reminders::of(*_session);
    // No component counts as zero reminders, and a zero hides the badge altogether.
    _remindersBadge->setCount(reminders ? reminders->dueCount() : 0);
    _remindersBadge->setVisible(_remindersBadge->count() > 0);
}

void CalendarScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Both the sidebar and the panel appear or vanish at certain widths, so each resize has to
    // decide again.
    showSidebar();
    showPanel();
}

void CalendarScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The panel goes by the width of the window around the page, which may be settled only when
    // the page is shown; the constructor's call could have measured something else.
    showPanel();
    if (QWidget *view = _views->currentWidget()) view->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- operations

QCoro::Task<> CalendarScreen::load() {
    // The page may be closed while the request runs. This pointer turns null then, and no member
    // may be used after a wait until it has been checked.
    QPointer self(this);
    _loading = true;
    _error.clear();
    showState();
    const calendar_window::DateWindow range = dateWindow();
    std::optional<CalendarLoad> reply;
    QString failure;
    try {
        reply = co_await _controller->load(range.from(), range.to());
        // Superseded, or the page is gone: the later load shows its own.
        if (!reply) co_return;
    } catch (...) {
        // Takes just the text, without touching the page, which may be gone by now. It is stored
        // below, after the check of self.
        failure = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    // A failed load leaves the events and calendars of the last good one in place and only adds
    // the error.
    if (reply) {
        applyLoad(reply->list, reply->calendars);
    } else {
        _error = failure;
    }
    // Must be cleared before showState(), or the progress line would stay and the refresh button
    // remain disabled.
    _loading = false;
    showState();
    showViews();
    Q_EMIT loaded();
}

// Replaces events, calendars and permissions together, so the views never mix two replies.
void CalendarScreen::applyLoad(const Json &list, const Json &calendars) {
    const calendar_window::DateWindow range = dateWindow();
    _state.events.reset(JsonValues(list).value("events"), range.first, range.end);
    _calendarData = api::object(calendars);
    // Cleared first, so that a calendar which is no longer hidden shows again.
    _state.hidden.clear();
    _state.writable.clear();
    for (const Json &calendar : JsonValues(_calendarData).list("calendars")) {
        const JsonValues values(calendar);
        if (values.flag("is_hidden")) _state.hidden.insert(values.number("id"));
        if (values.flag("can_write_events")) _state.writable.insert(values.number("id"));
    }
    const Json &ids = JsonValues(list).value("hidden_calendar_ids");
    // Hidden calendars come from two places and are joined: a calendar flagged is_hidden with id 3
    // and a list of [3, 8] leave 3 and 8 hidden. Anything but an array, such as a missing field,
    // adds nothing.
    if (ids.is_array()) {
        for (const Json &id : ids) _state.hidden.insert(api::numberOf(id));
    }
    _state.canCreate = JsonValues(_calendarData).flag("can_create");
}

void CalendarScreen::navigate(int step) {
    // The step is -1 or 1 from the toolbar, and the current view goes into the sum with it.
    _state.focus = calendar_window::step(_view, _state.focus, step);
    // The page moves at once with the events it has, and the load fills in the new window when its
    // reply arrives.
    showState();
    showViews();
    async::spawn(load());
}

void CalendarScreen::goToday() {
    // The date is read again because the page may have been open since before midnight.
    _state.today = QDate::currentDate();
    _state.focus = _state.today;
    showState();
    showViews();
    async::spawn(load());
}

void CalendarScreen::setFocusDate(QDate day) {
    _state.focus = day;
    showState();
    showViews();
    async::spawn(load());
}

void CalendarScreen::setView(CalendarView view) {
    // The focus day stays, so switching from month to week shows the week around the same day.
    _view = view;
    showState();
    showViews();
    async::spawn(load());
}

QCoro::Task<> CalendarScreen::open(Json event) {
    QPointer self(this);
    // Each open gets a number, and a later open outdates it. That is how this coroutine tells
    // whether its result or error is still wanted.
    const uint64_t generation = _controller->beginOpen();
    _busy = true;
    _error.clear();
    showState();
    try {
        const std::optional<Json> shown = co_await _controller->openDetail(generation, std::move(event));
        if (!self || !shown) co_return;
        // The progress line ends here because showDetails() may wait in a modal until the user
        // closes it.
        _busy = false;
        showState();
        co_await showDetails(*shown);
    } catch (...) {
        // The error of an open that was overtaken is dropped; it would otherwise appear beside the
        // details of another event.
        if (self && _controller->isCurrentOpen(generation)) _error = api::errorText(std::current_exception());
    }
    // Only the latest open may clear _busy. When event A is opened and then B, the end of A must
    // leave the progress line running for B.
    if (!self || !_controller->isCurrentOpen(generation)) co_return;
    _busy = false;
    showState();
}

// With room for the panel this returns as soon as it is filled; in the modal case it returns when
// the modal is closed. Callers that go on after it must expect either.
QCoro::Task<> CalendarScreen::showDetails(Json event) {
    if (wide(window()->width())) {
        _selected = event;
        showPanel();
        co_return;
    }
    // The modal builds its page by calling this, so the event is captured by value and does not
    // depend on the caller's copy.
    const std::function<QWidget *()> view = [this, event] {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(navigation::orvelPageBar(page, QStringLiteral("Event details")));
        column->addWidget(details(event, true), 1);
        return page;
    };
    const navigation::ModalOptions size{.width = 540, .height = 680};
    co_await navigation::showOrvelModalAny(this, view, size);
}

// Builds the same details widget for panel and modal. inModal decides which event the callbacks
// use and whether a modal has to be closed first.
QWidget *CalendarScreen::details(const Json &event, bool inModal) {
    // The callbacks act on the page; in the modal they close it first.
    QPointer self(this);
    CalendarEventDetails::Callbacks callbacks;
    callbacks.onEdit = [self, event, inModal](QString scope) {
        if (!self) return;
        self->closeDetailsModal(inModal);
        // The modal works on the event it was opened with, while the panel takes the selection at
        // the time of the click.
        const std::optional<Json> shown = inModal ? std::optional<Json>(event) : self->_selected;
        async::spawn(self->edit({.event = shown, .scope = scope}));
    };
    // Gives the details widget a task to wait for; when the page is gone it gets one that is
    // already done.
    callbacks.onRemoved = [self, inModal] { return self ? self->afterRemoval(inModal) : async::done(); };
    callbacks.onJoin = [self, event, inModal] {
        if (!self) return;
        const Json shown = inModal ? event : self->_selected.value_or(event);
        async::spawn(self->join(shown, std::nullopt));
    };
    auto *view = new CalendarEventDetails(*_session, event, JsonValues(_calendarData).list("calendars"), std::move(callbacks));
    if (inModal) _detailsModal = view;
    return view;
}

void CalendarScreen::closeDetailsModal(bool inModal) {
    // Makes the call harmless for the panel, so the callbacks need not tell the two cases apart.
    if (!inModal || !_detailsModal) return;
    if (Navigator *navigator = Navigator::of(_detailsModal->parentWidget())) navigator->pop();
}

// The removed event is taken off the screen first, so its details do not linger while the load
// runs.
QCoro::Task<> CalendarScreen::afterRemoval(bool inModal) {
    if (inModal) {
        closeDetailsModal(true);
    } else {
        _selected.reset();
        showPanel();
    }
    co_await load();
}

QCoro::Task<> CalendarScreen::openById() {
    QPointer self(this);
    if (!_options.eventId) co_return;
    const int64_t id = *_options.eventId;
    try {
        const Json detail = co_await _controller->detail(id);
        if (!self) co_return;
        const std::optional<QDateTime> occurrence =
            _options.occurrenceStart ? calendar::calendarTime(Json(_options.occurrenceStart->toStdString())) : std::nullopt;
        // Without an occurrence, or with one that cannot be read as a time, the event opens as it
        // is and the focus day stays where it was.
        if (!occurrence) {
            co_await open(detail);
            co_return;
        }
        _state.focus = occurrence->date();
        showState();
        const QDate day = occurrence->date();
        // Asks for the occurrence's day and two days on either side: for 10 May from the start of
        // 8 May to the start of 13 May.
        const Json listed = co_await _controller->list(day.addDays(-2).startOfDay(), day.addDays(3).startOfDay());
        if (!self) co_return;
        // If the list has no such occurrence, the event's own detail is opened instead.
        Json match = detail;
        for (const Json &candidate : JsonValues(listed).list("events")) {
            const JsonValues values(candidate);
            const auto start = calendar::calendarTime(values.value("occurrence_start"));
            // The id alone is not enough, since the occurrences of a series share it. The times
            // are compared as instants, so 10:00 at +02:00 matches 08:00 UTC.
            if (values.number("id") == id && start && *start == *occurrence) {
                match = candidate;
                break;
            }
        }
        co_await open(match);
        if (!self) co_return;
        // The focus moved to the occurrence's day above without a load, so the views get the
        // events of that window now.
        co_await load();
    } catch (...) {
        if (self) {
            _error = api::errorText(std::current_exception());
            showState();
        }
    }
}

QCoro::Task<> CalendarScreen::edit(EditOptions options) {
    QPointer self(this);
    // The editor's factory captures the session and the options rather than the page, so it does
    // not depend on the page still being there.
    Session *session = _session;
    // No event in the options means a new one, which later picks the wording of the message. A new
    // event without a given start begins at midnight of the focus day.
    const bool created = !options.event;
    CalendarEventEditor::Options opened{.event = options.event,
                                        .scope = options.scope,
                                        .at = options.at.value_or(_state.focus.startOfDay()),
                                        .until = options.until,
                                        .meeting = options.meeting,
                                        .reminder = options.reminder};
    const std::function<QWidget *()> editor = [session, opened] { return new CalendarEventEditor(*session, opened); };
    const navigation::ModalOptions size{.width = 720, .height = 740};
    const std::optional<Json> reply = co_await navigation::showOrvelModal<Json>(this, editor, size);
    // Closed without a save: nothing changed.
    if (!self || !reply) co_return;
    const QString warning = JsonValues(*reply).text("warning");
    // A warning takes the place of the usual message: "Saved. " and the warning, else "Event
    // created." or "Event updated."
    toast(!warning.isEmpty() ? QStringLiteral("Saved. ") + warning
                             : QStringLiteral("Event ") + (created ? QStringLiteral("created") : QStringLiteral("updated")) +
                                   QLatin1Char('.'));
    // The selection still holds the event as it was before the save, so it is dropped rather than
    // shown on.
    _selected.reset();
    showPanel();
    co_await load();
    if (!self) co_return;
    // The save may have added, moved or removed a reminder. This runs on its own, so the end of
    // edit() does not wait for it.
    if (CalendarReminderComponent *reminders = calendar_reminders::of(*_session)) async::spawn(reminders->refresh());
}

QCoro::Task<> CalendarScreen::join(Json event, std::optional<Json> bundle) {
    // Joining is left to whoever made the page; without that callback the action does nothing.
    if (!_options.joinMeeting) co_return;
    co_await _options.joinMeeting(std::move(event), std::move(bundle));
}

QCoro::Task<> CalendarScreen::meetNow() {
    QPointer self(this);
    // A second click while the first request runs is ignored, so it does not start another
    // meeting.
    if (_controller->meetNowBusy()) co_return;
    _busy = true;
    showState();
    try {
        const Json reply = co_await _controller->meetNow();
        if (!self) co_return;
        const Json bundle = JsonValues(reply).obj("join");
        // A reply without a room leaves it to the meeting room to ask for one.
        std::optional<Json> room;
        if (!bundle.empty()) room = bundle;
        Json meeting = JsonValues(reply).obj("event");
        // The progress line keeps running through the join and the load after it, and is cleared
        // once at the end for success and failure alike.
        co_await join(std::move(meeting), std::move(room));
        if (!self) co_return;
        co_await load();
    } catch (...) {
        if (self) _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    _busy = false;
    showState();
}

QCoro::Task<> CalendarScreen::toggleCalendar(Json calendar, bool visible) {
    QPointer self(this);
    const int64_t id = JsonValues(calendar).number("id");
    try {
        co_await _controller->setVisibility(id, !visible);
        if (!self) co_return;
        // The set of hidden calendars changes only after the call has succeeded. On failure it is
        // untouched, which lets the redraw below restore the box.
        if (visible) {
            _state.hidden.remove(id);
        } else {
            _state.hidden.insert(id);
        }
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // The boxes show what the page holds: a refused change puts its box back.
    showState();
    showViews();
}

QCoro::Task<> CalendarScreen::moveTo(QString key, QDateTime start) {
    QPointer self(this);
    // The view names the event by key, not by position, because the list may have been replaced
    // since the drag began. A key that is gone ends the move.
    const int index = _state.indexOf(key);
    if (index < 0) co_return;
    const CalendarEntry &entry = _state.events.at(index);
    // Dropping the event where it started sends nothing, and neither does an event without both
    // times, whose length would be unknown.
    if (!_state.draggable(entry) || !entry.start || !entry.end || start == *entry.start) co_return;
    // The event and the new end are copied before the wait: entry refers into _state.events, which
    // a load can replace meanwhile. The length is kept, so 9:00 to 10:30 dropped at 14:00 ends at
    // 15:30.
    const Json event = entry.event;
    const QDateTime end = start.addMSecs(entry.start->msecsTo(*entry.end));
    // Marks the event as being moved and redraws before the request goes out. The mark is taken
    // off below whether the move succeeded or failed.
    _state.moving.insert(key);
    showViews();
    try {
        const Json reply = co_await _controller->move(event, start, end);
        if (!self) co_return;
        const QString warning = JsonValues(reply).text("warning");
        toast(warning.isEmpty() ? QStringLiteral("Event rescheduled.") : QStringLiteral("Saved. ") + warning);
        async::spawn(load());
    } catch (...) {
        // The stored event was not changed in advance, so after a failure the redraw shows it at
        // its old time.
        if (self) theme::showError(this, std::current_exception());
    }
    if (!self) co_return;
    _state.moving.remove(key);
    showViews();
}

void CalendarScreen::toast(const QString &text) {
    // Without an overlay layer around the page the message is dropped.
    if (OverlayLayer *layer = OverlayLayer::of(this)) layer->showSnackBar(text, {.closeButton = true, .bottomRight = true});
}

QCoro::Task<> CalendarScreen::openReminders() {
    QPointer self(this);
    // May be null, so the factory below checks it and shows a plain page in place of the list.
    CalendarReminders *reminders = CalendarReminders::of(*_session);
    const std::function<QWidget *()> list = [reminders] {
        if (!reminders) return standIn()(QStringLiteral("Reminders"));
        // Opening an alert closes the sheet with it.
        auto *sheet = calendar_reminder_list::sheet(*reminders, nullptr);
        const QPointer<QWidget> held(sheet);
        // Set after the sheet exists, because the action has to find the navigator from it.
        // Popping with the alert closes the sheet and makes the alert the modal's result.
        sheet->findChild<CalendarReminderView *>()->setOnOpen([held](Json alert) {
            if (Navigator *navigator = held ? Navigator::of(held) : nullptr) navigator->pop(std::move(alert));
        });
        return sheet;
    };
    const navigation::ModalOptions size{.width = 560, .height = 650};
    const std::optional<Json> alert = co_await navigation::showOrvelModal<Json>(this, list, size);
    // Closing the sheet in another way gives no alert, and the page stays as it is.
    if (!self || !alert) co_return;
    co_await openAlert(*alert);
}

QCoro::Task<> CalendarScreen::openAlert(Json alert) {
    QPointer self(this);
    const JsonValues values(alert);
    // The focus goes to the local day of the start: 23:30 UTC on 5 May is 6 May at +02:00. A start
    // that cannot be read leaves the focus alone.
    if (const auto start = calendar::calendarTime(values.value("starts_at"))) {
        _state.focus = start->toLocalTime().date();
        showState();
        showViews();
    }
    // The alert's own times and occurrence are laid over the event's detail.
    Json event = alert;
    // The alert has an id of its own, but open() expects an event, so the id of the alert's event
    // replaces it in this copy.
    event["id"] = values.number("event_id");
    event["is_recurring"] = true;
    co_await open(std::move(event));
    if (!self) co_return;
    // Fetches the window around the new focus day; in a modal this waits until the details are
    // closed.
    co_await load();
}

QCoro::Task<> CalendarScreen::settings() {
    QPointer self(this);
    Session *session = _session;
    const std::function<QWidget *()> manage = [session] { return new CalendarSettingsScreen(*session); };
    const navigation::ModalOptions size{.width = 680, .height = 720};
    co_await navigation::showOrvelModalAny(this, manage, size);
    // The settings return nothing that would tell whether a calendar changed, so closing them
    // always loads again.
    if (self) co_await load();
}
