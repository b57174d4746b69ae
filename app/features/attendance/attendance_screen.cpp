/*
 * Builds the attendance page once, then keeps it in step with its AttendanceController: the
 * controller's changed signal runs redraw, which reads the whole state again and sets texts,
 * visibility and enabled flags. The buttons work the other way, spawning coroutines that reload
 * the record, or confirm and then clock in or out. The error notice, the heading and the empty
 * state are created and deleted as the state changes, each inside a slot layout that keeps its
 * place in the column. Because the page can be destroyed while a coroutine waits, act and the
 * navigator's guard hold it through a QPointer.
 */
#include "features/attendance/attendance_screen.h"

#include "core/account/session.h"
#include "core/attendance/attendance_controller.h"
#include "core/attendance/recent_shifts_model.h"
#include "core/attendance/stand_in_location.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/employee_date.h"
#include "features/attendance/recent_shifts_view.h"
#include "features/employee_workflow/employee_workflow.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/plain_label.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace {

constexpr int kColumnMaxWidth = 1100;
constexpr int kNoteMaxLength = 500;
constexpr int kListMinHeight = 220;

QLabel *styled(const QString &text, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style) {
    return plain_label::make(text, std::move(style), name);
}

QLabel *heading(const QString &text, const QString &name) {
    return styled(text, name, [](const theme::Theme &t) {
        return t.text.titleLarge.withSize(18).withWeight(600).withColor(t.color(t.colors.onSurface));
    });
}

QLabel *plain(const QString &text, const QString &name) {
    return styled(text, name, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
}

// Names the action to come, not the present state: someone checked in gets "check-out". Lower
// case, since it is used inside sentences.
QString actionWord(bool checkedIn) { return checkedIn ? QStringLiteral("check-out") : QStringLiteral("check-in"); }

} // namespace

AttendanceScreen::AttendanceScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs, QWidget *parent)
    : QWidget(parent), _session(&session), _model(new AttendanceController(session, {}, this)) {
    setObjectName(QStringLiteral("attendanceScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh"));
    _refresh->setObjectName(QStringLiteral("refreshAttendance"));
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(_model->reload()); });
    outer->addWidget(navigation::orvelPageBar(this, QStringLiteral("Attendance"),
                                              {.actions = {_refresh}, .ancestors = std::move(breadcrumbs), .tabRoot = true}));

    // One column at most 1100 wide, centred at the top.
    auto *band = new QHBoxLayout;
    band->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget;
    // The band holds nothing else, so width beyond the limit is split evenly: a page 1400 wide
    // leaves 300 over, 150 on each side.
    columnWidget->setMaximumWidth(kColumnMaxWidth);
    band->addWidget(columnWidget);
    outer->addLayout(band, 1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _progress = busyLine(this, QStringLiteral("Loading attendance"));
    column->addWidget(_progress);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 16);
    body->setSpacing(0);
    column->addLayout(body, 1);
    _noticeSlot = new QVBoxLayout;
    _noticeSlot->setContentsMargins(0, 0, 0, 0);
    body->addLayout(_noticeSlot);
    _message = styled(QString(), QStringLiteral("attendanceMessage"), [](const theme::Theme &t) {
        return t.text.bodyLarge.withWeight(600).withColor(t.color(t.colors.onSurface));
    });
    // The gap below belongs to the label rather than to the layout, so it disappears with the
    // label when there is no message.
    _message->setContentsMargins(0, 0, 0, 12);
    body->addWidget(_message);

    // The workday block.
    _workday = new QWidget;
    _workday->setObjectName(QStringLiteral("workday"));
    auto *workday = new QVBoxLayout(_workday);
    workday->setContentsMargins(0, 0, 0, 0);
    workday->setSpacing(0);
    _headingSlot = new QVBoxLayout;
    _headingSlot->setContentsMargins(0, 0, 0, 16);
    workday->addLayout(_headingSlot);

    auto *cardBody = new QWidget;
    auto *card = new QVBoxLayout(cardBody);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    _workplace = heading(QString(), QStringLiteral("workplaceName"));
    card->addWidget(_workplace);
    card->addSpacing(6);
    _timezone = plain(QString(), QStringLiteral("workplaceTimezone"));
    card->addWidget(_timezone);
    card->addSpacing(20);
    // The note's label follows the action it goes with, so it is a label of the page's own.
    _noteLabel = styled(QString(), QStringLiteral("noteLabel"), [](const theme::Theme &t) {
        return t.text.bodyMedium.withColor(t.color(t.colors.onSurface));
    });
    card->addWidget(_noteLabel);
    card->addSpacing(8);
    // The input's own label stays hidden because _noteLabel stands above it; redraw gives the
    // field an accessible name to match.
    _note = new OrvelInput({.label = QStringLiteral("Note for this check-in"),
                            .hint = QStringLiteral("Optional note"),
                            .capitalization = OrvelInput::Capitalization::Sentences,
                            .showLabel = false,
                            .maxLines = 3,
                            .maxLength = kNoteMaxLength});
    _note->setObjectName(QStringLiteral("attendanceNote"));
    _noteLabel->setBuddy(_note->field());
    card->addWidget(_note);
    card->addSpacing(12);
    _rule = plain(QStringLiteral("Your workplace requires a current location for check-in and check-out. Orvel only "
                                 "requests it when you confirm."),
                  QStringLiteral("locationRule"));
    card->addWidget(_rule);
    // The box and its subtitle share one widget so that redraw can swap the pair with _rule in one
    // call; one of the two is shown, by whether the workplace requires a location.
    _choice = new QWidget;
    auto *choice = new QVBoxLayout(_choice);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(2);
    _include = new QCheckBox(QStringLiteral("Include my current location"));
    _include->setObjectName(QStringLiteral("includeLocation"));
    _include->setAccessibleDescription(QStringLiteral("Optional for your workplace"));
    choice->addWidget(_include);
    auto *subtitle = plain(QStringLiteral("Optional for your workplace"), QStringLiteral("includeLocationSubtitle"));
    subtitle->setContentsMargins(24, 0, 0, 0);
    choice->addWidget(subtitle);
    card->addWidget(_choice);
    // Positions on the local test workspace come from the stand-in; the page says so.
    _standIn = plain(QString::fromUtf8(attendance::kStandInLabel), QStringLiteral("standInLocation"));
    _standIn->setVisible(false);
    card->addWidget(_standIn);
    card->addSpacing(20);
    _action = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Check in"));
    _action->setObjectName(QStringLiteral("attendanceAction"));
    connect(_action, &QAbstractButton::clicked, this, [this] { async::spawn(act()); });
    card->addWidget(_action, 0, Qt::AlignRight);
    workday->addWidget(employee_workflow::workflowCard(cardBody));

    workday->addSpacing(16);
    workday->addWidget(heading(QStringLiteral("Recent shifts"), QStringLiteral("recentShiftsTitle")));
    workday->addSpacing(12);
    _emptySlot = new QVBoxLayout;
    _emptySlot->setContentsMargins(0, 0, 0, 0);
    workday->addLayout(_emptySlot);
    _shifts = new RecentShiftsView;
    // The rows belong to the controller, so the view follows a reload without redraw copying
    // anything into it.
    _shifts->setModel(_model->shifts());
    _shifts->setMinimumHeight(kListMinHeight);
    workday->addWidget(_shifts, 1);
    // The workday takes the height (its list the most of it); without it, what shows stays at the top.
    body->addWidget(_workday, 1000);
    // A hidden workday takes no part in the layout, which leaves this stretch all the spare
    // height; beside a visible one it gets 1 part in 1001.
    body->addStretch(1);

    // These steps come last and in this order. redraw uses the widgets made above without null
    // checks, and the connection must exist before the reload starts so that no change it reports
    // is missed.
    connect(_model, &AttendanceController::changed, this, &AttendanceScreen::redraw);
    redraw();
    async::spawn(_model->reload());
}

// The controller is a child, so Qt deletes it only in the base destructor, after this body.
// Disposing of it here comes first, while the page's members still exist.
AttendanceScreen::~AttendanceScreen() { _model->dispose(); }

// The guard is tried here because a page under construction may not be inside a navigator yet. The
// focus request waits for the event loop, after this event has been handled.
void AttendanceScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    guardLeaving();
    if (_focusPending) QTimer::singleShot(0, this, &AttendanceScreen::focusNote);
}

// Installs the guard once, on the first navigator found; until then each show tries again.
void AttendanceScreen::guardLeaving() {
    if (_guarded) return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator) return;
    _guarded = true;
    QPointer self(this);
    // Returning true lets the pop go ahead. The navigator may keep this function longer than the
    // page lives, hence the QPointer; with the page gone nothing is held back. Otherwise a pop of
    // this page is refused while an action is being recorded.
    navigator->setPopGuard([self] {
        if (!self) return true;
        Navigator *own = Navigator::of(self);
        if (own && own->top() != own->pageOf(self)) return true; // a page above this one is popped
        return !self->_model->busy();
    });
}

// Gives the focus once. Until the page and workday are visible and the field is enabled it returns
// with _focusPending still set, so a later show or redraw asks again. Once it succeeds, later
// redraws cannot pull the focus away from where the user has moved it.
void AttendanceScreen::focusNote() {
    if (!_focusPending || !isVisible() || !_workday->isVisible() || !_note->field()->isEnabled()) return;
    _focusPending = false;
    _note->field()->setFocus(Qt::OtherFocusReason);
}

void AttendanceScreen::redrawHeading() {
    const bool open = _model->checkedIn();
    const QString title = open ? QStringLiteral("You’re checked in") : QStringLiteral("Ready for your day?");
    const QString text =
        open ? QStringLiteral("Started ") +
                   employee::employeeDate(JsonValues(JsonValues(_model->data()).obj("open_shift")).value("checked_in_at"))
             : QStringLiteral("Check in when you start work. Your recent shifts stay together here.");
    // The heading is rebuilt only when its words change. The icon needs no place in the key,
    // because it depends on the same flag as the title.
    const QString key = title + u'\n' + text;
    if (key == _headingKey) return;
    // On the first call this is null, which delete accepts; later, deleting the old widget also
    // takes it out of the slot.
    delete _heading;
    _heading = employee_workflow::workflowHeading(QStringLiteral("YOUR WORKDAY"), title, text,
                                                  open ? icons::kSchedule : icons::kCalendar);
    _headingSlot->addWidget(_heading);
    _headingKey = key;
}

// Safe to call repeatedly, as everything shown is derived from the controller's present state.
// Loading and busy are separate: either one shows the progress line and disables Refresh, but only
// busy locks the note, the location box and the sheet.
void AttendanceScreen::redraw() {
    const bool loading = _model->loading();
    const bool busy = _model->busy();
    _refresh->setEnabled(!loading && !busy);
    _progress->setVisible(loading || busy);
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(busy);

    const QString error = _model->error();
    const bool retry = !busy;
    // The notice is replaced when its text or its retry offer changes. If an error is showing when
    // an action starts, retry turns false and the same text returns without a handler. An error
    // that has cleared differs from the remembered text, so the notice goes and none follows.
    if (_notice && (error != _noticeText || retry != _noticeRetry)) {
        delete _notice;
        _notice = nullptr;
    }
    if (!_notice && !error.isEmpty()) {
        std::function<void()> onRetry;
        if (retry) onRetry = [this] { async::spawn(_model->reload()); };
        _notice = new Notice(error, std::move(onRetry));
        _notice->setObjectName(QStringLiteral("attendanceNotice"));
        _noticeSlot->addWidget(_notice);
    }
    _noticeText = error;
    _noticeRetry = retry;
    _message->setText(_model->message());
    _message->setVisible(!_model->message().isEmpty());

    const Json &record = _model->data();
    // An empty record means there is nothing to show yet; the widgets inside the hidden workday
    // then keep their previous contents.
    const bool shown = !record.empty();
    _workday->setVisible(shown);
    if (shown) {
        redrawHeading();
        const bool open = _model->checkedIn();
        const Json workplace = JsonValues(record).obj("business_unit");
        const JsonValues place(workplace);
        const QString name = place.text("name");
        _workplace->setText(name.isEmpty() ? QStringLiteral("No workplace assigned") : name);
        const QString zone = place.text("timezone");
        _timezone->setText(QStringLiteral("Workplace timezone: ") + (zone.isEmpty() ? QStringLiteral("—") : zone) +
                           QStringLiteral(" · Times below use your device timezone."));

        const QString noteLabel = QStringLiteral("Note for this ") + actionWord(open);
        _noteLabel->setText(noteLabel);
        _note->field()->setAccessibleName(noteLabel);
        _note->setEnabled(!busy);

        const bool required = _model->requiresLocation();
        _rule->setVisible(required);
        _choice->setVisible(!required);
        _include->setEnabled(!busy);
        // The session is held through a QPointer, so if it is destroyed before the page it reads
        // as null and the label is hidden.
        _standIn->setVisible(_session && attendance::standInHonoured(*_session));

        // Busy takes precedence over the open shift in the text, while the glyph follows the open
        // shift alone.
        _action->setText(busy ? QStringLiteral("Recording…") : open ? QStringLiteral("Check out") : QStringLiteral("Check in"));
        _action->setGlyph(open ? icons::kSignOut : icons::kSchedule);
        // A record without a business unit leaves the button disabled.
        _action->setEnabled(!loading && !busy && !workplace.empty());

        // The empty state waits for a settled answer: no load running, no error and no rows. With
        // an error and no rows, neither it nor the list is shown.
        const bool nothing = !loading && error.isEmpty() && _model->shifts()->rowCount() == 0;
        if (_empty && !nothing) {
            delete _empty;
            _empty = nullptr;
        }
        if (nothing && !_empty) {
            _empty = new EmptyState(QStringLiteral("No recent shifts"),
                                    QStringLiteral("Your shifts will appear here after your first check-in."), icons::kHistory);
            _empty->setObjectName(QStringLiteral("attendanceEmpty"));
            _emptySlot->addWidget(_empty);
        }
        _shifts->setVisible(_model->shifts()->rowCount() > 0);
        // focusNote checks its conditions again when the timer fires, so several queued requests
        // do no harm.
        if (_focusPending) QTimer::singleShot(0, this, &AttendanceScreen::focusNote);
    }
    // Emitted last, so a listener finds the page complete. The constructor's own redraw runs
    // before anyone outside can connect.
    Q_EMIT redrawn();
}

// Asks first, then clocks. The page may be destroyed during either wait, so self is tested after
// each co_await before a member is touched.
QCoro::Task<> AttendanceScreen::act() {
    QPointer self(this);
    const bool open = _model->checkedIn();
    QString question = QStringLiteral("Orvel will record your ") + actionWord(open) + QStringLiteral(" time now.");
    // A required location counts even when the box, hidden in that case, is unchecked.
    if (_model->requiresLocation() || _include->isChecked())
        question += QStringLiteral(" Your current location will be attached.");
    const bool confirmed = co_await employee_workflow::confirmEmployeeAction(
        this, open ? QStringLiteral("Finish your shift?") : QStringLiteral("Start your shift?"), question,
        open ? QStringLiteral("Check out") : QStringLiteral("Check in"));
    if (!confirmed || !self) co_return;
    AttendanceController *model = _model;
    // The direction is not passed on: the controller receives only the location choice and the
    // note, both read after the confirmation.
    co_await model->clock(_include->isChecked(), _note->text());
    // Below, a non-empty message is taken as the sign of success.
    if (!self) co_return;
    // After a refusal the note stays for another try.
    if (!_model->message().isEmpty()) _note->setText(QString());
}
