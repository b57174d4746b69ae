/*
 * Shows one event from its JSON and runs the actions on it. The constructor builds just the
 * widgets this event and user call for, and showState() then brings the error, chips and buttons
 * in line with _error, answer() and _busy. rsvp() and remove() share one pattern: set _busy, clear
 * the error, send through _controller, store the result, show it. The coroutines hold a QPointer
 * to the view and test it after an await before touching members, because the view can be
 * destroyed while they are suspended. Editing itself is left to the onEdit callback.
 */
#include "features/calendar/calendar_event_details.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/calendar/calendar_event_controller.h"
#include "core/calendar/calendar_records.h"
#include "features/calendar/calendar_chip.h"
#include "features/calendar/calendar_dialogs.h"
#include "features/calendar/calendar_fonts.h"
#include "features/calendar/calendar_guests.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/image_loader.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>
#include <qcoro/qcorotask.h>

namespace {

struct Answer {
    const char *label;
    const char *value;
};
// The order matters: showState() pairs _chips[index] with kAnswers[index], and the constructor
// creates the chips in this order.
constexpr Answer kAnswers[] = {{"Yes", "accepted"}, {"Maybe", "tentative"}, {"No", "declined"}};

// PlainText stops QLabel from detecting markup, so a title such as "<b>x</b>" shows its tags. The
// font is replaced only for a scale or bold; other labels keep the inherited one.
QLabel *plain(const QString &text, QWidget *parent, qreal scale = 1.0, bool bold = false) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (scale != 1.0 || bold) {
        QFont font = calendar_fonts::scaled(label->font(), scale);
        if (bold) font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// One detail line: an icon and the text in small type.
QWidget *detail(QWidget *parent, char32_t glyph, const QString &text) {
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(row);
    icon->setPixmap(icons::pixmap(glyph, 16, theme::of(parent).muted()));
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(plain(text, row, 0.9), 1);
    row->setAccessibleName(text);
    return row;
}

constexpr int kAvatarSide = 26;

// A participant's avatar as a list icon (26 px): the picture once it loaded, else the initials.
QIcon avatarIcon(const QString &name, const theme::Theme &theme, const QImage &picture = {}) {
    QPixmap image(kAvatarSide, kAvatarSide);
    // A new QPixmap holds undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const avatar::Look look{.name = name, .group = false, .members = {}, .image = picture};
    avatar::paint(painter, QRectF(0, 0, kAvatarSide, kAvatarSide), look, theme);
    return QIcon(image);
}

} // namespace

// Widgets the event does not call for stay null: _join without "can_join", _saved without
// "my_response", _guests unless the user owns a meeting, and the three action buttons without
// canEdit(). Code that uses them has to test for null first.
CalendarEventDetails::CalendarEventDetails(Session &session, Json event, Json calendars, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), _session(&session), _event(std::move(event)), _calendars(std::move(calendars)),
      _callbacks(std::move(callbacks)), _controller(std::make_unique<CalendarEventController>(session)) {
    // Reads the member, not the parameter: event was moved from in the initialiser list.
    const JsonValues values(_event);
    setAccessibleName(QStringLiteral("Event details"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);

    _errorLabel = plain(QString(), body);
    _errorLabel->setObjectName(QStringLiteral("detailsError"));
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::of(this).color(theme::of(this).colors.error).name()));
    column->addWidget(_errorLabel);
    auto *title = plain(values.text("title"), body, 1.4, true);
    title->setObjectName(QStringLiteral("eventTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    _time = plain(timeText(), body);
    _time->setObjectName(QStringLiteral("eventTime"));
    column->addWidget(_time);
    if (values.flag("is_recurring")) {
        const QString zone = values.text("timezone");
        // A weekly event in Europe/Berlin reads "weekly · Europe/Berlin"; without a zone the
        // second part is "workspace timezone".
        column->addWidget(detail(body, icons::kRetry,
                                 values.text("recurrence_kind") + QStringLiteral(" \u00b7 ") +
                                     (zone.isEmpty() ? QStringLiteral("workspace timezone") : zone)));
    }
    column->addWidget(detail(body, icons::kPerson, QStringLiteral("Organized by ") + JsonValues(values.obj("owner")).text("name")));
    const QString calendarName = JsonValues(values.obj("calendar")).text("name");
    column->addWidget(detail(body, icons::kCalendar, calendarName.isEmpty() ? QStringLiteral("Calendar") : calendarName));
    if (const QString place = values.text("location_text"); !place.isEmpty()) column->addWidget(detail(body, icons::kArrange, place));
    if (const QString room = JsonValues(values.obj("meeting_room")).text("name"); !room.isEmpty()) {
        column->addWidget(detail(body, icons::kGroup, room));
    }
    if (const QString description = values.text("description"); !description.isEmpty()) {
        auto *text = plain(description, body);
        text->setObjectName(QStringLiteral("eventDescription"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(text);
    }
    if (values.flag("can_join")) {
        _join = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Join meeting"), body);
        _join->setGlyph(icons::kVideo);
        connect(_join, &QAbstractButton::clicked, this, [this] {
            if (_callbacks.onJoin) _callbacks.onJoin();
        });
        column->addWidget(_join, 0, Qt::AlignLeft);
    }
    // A missing or null "my_response" means the user is not asked, so there are no chips and no
    // saved label. An empty string still asks, with no chip checked.
    if (_event.is_object() && _event.contains("my_response") && !_event["my_response"].is_null()) {
        column->addWidget(divider(body));
        column->addWidget(plain(QStringLiteral("Will you attend?"), body, 1.0, true));
        auto *row = new QHBoxLayout;
        auto *group = new QButtonGroup(this);
        // An exclusive group refuses to uncheck its checked button, which would keep showState()
        // from showing that no answer is chosen.
        group->setExclusive(false);
        for (const Answer &answer : kAnswers) {
            auto *chip = new QPushButton(QString::fromUtf8(answer.label), body);
            chip->setCheckable(true);
            chip->setAccessibleName(QString::fromUtf8(answer.label));
            const QString value = QString::fromUtf8(answer.value);
            // Qt has already toggled the chip when clicked fires, so showState() first puts the
            // known answer back. With "Yes" stored, a click on "Maybe" returns to "Yes", the chips
            // are disabled while the request runs, and "Maybe" is checked once it succeeds.
            // setChecked() does not emit clicked, so this cannot loop.
            connect(chip, &QPushButton::clicked, this, [this, value] {
                showState(); // a click on a chip never changes it by itself
                async::spawn(rsvp(value));
            });
            group->addButton(chip);
            _chips.append(chip);
            row->addWidget(chip);
        }
        row->addStretch(1);
        column->addLayout(row);
        _saved = plain(QStringLiteral("Response saved."), body, 0.9);
        column->addWidget(_saved);
    }
    column->addWidget(divider(body));
    const Json participants = values.list("participants");
    column->addWidget(plain(QStringLiteral("Attendees \u00b7 ") + QString::number(participants.size()), body, 1.0, true));
    _attendees = new QListWidget(body);
    _attendees->setObjectName(QStringLiteral("attendeeList"));
    _attendees->setAccessibleName(QStringLiteral("Attendees"));
    _attendees->setFrameShape(QFrame::NoFrame);
    _attendees->setIconSize(QSize(26, 26));
    _attendees->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    _attendees->setMaximumHeight(240);
    for (const Json &participant : participants) {
        const JsonValues person(participant);
        const QString name = person.text("name");
        // A value such as "no_reply" is shown as "no reply".
        const QString response = person.text("response").replace(QLatin1Char('_'), QLatin1Char(' '));
        auto *item = new QListWidgetItem(avatarIcon(name, theme::of(this)), name + QLatin1Char('\n') + response);
        // The visible text has a line break between name and response; a screen reader gets one
        // phrase with a comma instead.
        item->setData(Qt::AccessibleTextRole, name + QStringLiteral(", ") + response);
        _attendees->addItem(item);
    }
    // Runs after the rows exist, because a picture is put in place by row number and that number
    // is the participant's index.
    loadAvatars(participants);
    column->addWidget(_attendees);
    if (values.flag("is_owner") && values.flag("is_meeting")) {
        _guests = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("External guests"), body);
        connect(_guests, &QAbstractButton::clicked, this, [this] { async::spawn(openGuests()); });
        column->addWidget(_guests, 0, Qt::AlignLeft);
    }
    if (canEdit()) {
        column->addWidget(divider(body));
        auto *actions = new QHBoxLayout;
        _editButton = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Edit event"), body);
        _cancelButton = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel event"), body);
        _deleteButton = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Delete event"), body);
        connect(_editButton, &QAbstractButton::clicked, this, [this] { async::spawn(edit()); });
        connect(_cancelButton, &QAbstractButton::clicked, this, [this] { async::spawn(remove(true)); });
        connect(_deleteButton, &QAbstractButton::clicked, this, [this] { async::spawn(remove(false)); });
        actions->addWidget(_editButton);
        actions->addWidget(_cancelButton);
        actions->addSpacing(16);
        actions->addWidget(_deleteButton);
        actions->addStretch(1);
        column->addLayout(actions);
    }
    column->addStretch(1);
    // The body is handed over after its layout is filled, as QScrollArea needs the layout in place
    // before setWidget().
    scroll->setWidget(body);
    // Needs the widgets above to exist. It also hides the empty error and saved labels, which were
    // created visible.
    showState();
}

// Defined here because the header only forward-declares CalendarEventController, and unique_ptr
// needs the complete type to delete it.
CalendarEventDetails::~CalendarEventDetails() = default;

// An owner may edit without a look at the calendars. Anyone else needs the event's calendar in
// _calendars with "can_write_events"; a calendar that is not listed gives false.
bool CalendarEventDetails::canEdit() const {
    const JsonValues values(_event);
    if (values.flag("is_owner")) return true;
    const int64_t calendarId = JsonValues(values.obj("calendar")).number("id");
    for (const Json &calendar : api::rows(_calendars)) {
        const JsonValues entry(calendar);
        if (entry.number("id") == calendarId && entry.flag("can_write_events")) return true;
    }
    return false;
}

// The saved answer wins because _event is not updated after a successful rsvp() and still carries
// the old response.
QString CalendarEventDetails::answer() const {
    if (!_savedAnswer.isEmpty()) return _savedAnswer;
    return JsonValues(_event).text("my_response");
}

// The result has two lines, the date and then the hours or "All day". An event from 09:00 to 10:00
// has "09:00 – 10:00" on its second line. An unreadable start gives "Time unavailable" alone.
QString CalendarEventDetails::timeText() const {
    const JsonValues values(_event);
    const std::optional<QDateTime> start = calendar::calendarTime(values.value("starts_at"));
    if (!start) return QStringLiteral("Time unavailable");
    const QLocale &english = calendar_chip::english();
    QString text = english.toString(*start, QStringLiteral("ddd, d MMM yyyy")) + QLatin1Char('\n');
    if (values.flag("all_day")) return text + QStringLiteral("All day");
    text += english.toString(*start, QStringLiteral("HH:mm")) + QStringLiteral(" \u2013 ");
    if (const std::optional<QDateTime> end = calendar::calendarTime(values.value("ends_at"))) {
        text += english.toString(*end, QStringLiteral("HH:mm"));
    }
    return text;
}

QPushButton *CalendarEventDetails::answerChip(const QString &label) const {
    for (QPushButton *chip : _chips) {
        if (chip->text() == label) return chip;
    }
    return nullptr;
}

// The one place that turns the state into widgets, so a change to _error, _savedAnswer or _busy
// shows only after a call to it.
void CalendarEventDetails::showState() {
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    const QString chosen = answer();
    for (int index = 0; index < _chips.size(); ++index) {
        _chips[index]->setChecked(chosen == QString::fromUtf8(kAnswers[index].value));
        _chips[index]->setEnabled(!_busy);
    }
    if (_saved) _saved->setVisible(!_savedAnswer.isEmpty());
    // Buttons this event does not have are null and skipped.
    for (OrvelButton *button : {_join, _editButton, _cancelButton, _deleteButton}) {
        if (button) button->setEnabled(!_busy);
    }
}

void CalendarEventDetails::loadAvatars(const Json &participants) {
    ImageLoader *loader = image_loader::defaultLoader();
    // Without a default loader the initials simply stay.
    if (!loader) return;
    // Each picture replaces its row's initials as it arrives; a row without one, or whose picture
    // fails, keeps the initials. A picture for a view that has gone is dropped.
    const int side = qCeil(kAvatarSide * devicePixelRatioF());
    for (int row = 0; row < int(participants.size()); ++row) {
        const JsonValues person(participants[size_t(row)]);
        const QString address = person.text("avatar_url");
        if (address.isEmpty()) continue;
        // Passing this as the context drops the reply if the view is gone. The name is copied into
        // the handler because person lives only for this pass of the loop.
        QCoro::connect(loader->load(address, side), this, [this, row, name = person.text("name")](QImage picture) {
            if (QListWidgetItem *item = _attendees->item(row)) item->setIcon(avatarIcon(name, theme::of(this), picture));
        });
    }
}

// Hands the scope to onEdit and changes nothing itself. A one-off event goes out as "series"
// without a question; a recurring one asks first, and a dismissed question ends the edit.
QCoro::Task<> CalendarEventDetails::edit() {
    QPointer self(this);
    const JsonValues values(_event);
    QString scope = QStringLiteral("series");
    if (values.flag("is_recurring")) {
        const std::optional<QString> chosen =
            co_await calendar_dialogs::askScope(this, QStringLiteral("Edit"), !values.text("occurrence_start").isEmpty());
        if (!self || !chosen) co_return;
        scope = *chosen;
    }
    if (_callbacks.onEdit) _callbacks.onEdit(scope);
}

// Cancels the event when cancel is true and deletes it otherwise. Both take the same path: the
// scope for a recurring event, the confirmation, the request, then onRemoved.
QCoro::Task<> CalendarEventDetails::remove(bool cancel) {
    QPointer self(this);
    // The copy lives in the coroutine frame, so values and the request can keep reading it across
    // the awaits.
    const Json event = _event;
    const JsonValues values(event);
    const bool recurring = values.flag("is_recurring");
    QString scope = QStringLiteral("series");
    if (recurring) {
        const std::optional<QString> chosen = co_await calendar_dialogs::askScope(
            this, cancel ? QStringLiteral("Cancel") : QStringLiteral("Delete"), !values.text("occurrence_start").isEmpty());
        if (!self || !chosen) co_return;
        scope = *chosen;
    }
    // Cancelling one occurrence of "Standup" asks with three lines: "Standup", "Only this
    // occurrence" and the note about attendees and the room. Deleting leaves the third line out.
    QString message = values.text("title") + QLatin1Char('\n');
    if (scope == QLatin1String("occurrence")) {
        message += QStringLiteral("Only this occurrence");
    } else {
        message += recurring ? QStringLiteral("Entire series") : QStringLiteral("This event");
    }
    if (cancel) message += QStringLiteral("\nAttendees will be notified and the room released.");
    ConfirmDialog::Options question{.title = cancel ? QStringLiteral("Cancel event?") : QStringLiteral("Delete event?"),
                                    .message = message,
                                    .confirmLabel = cancel ? QStringLiteral("Cancel event") : QStringLiteral("Delete"),
                                    .cancelLabel = QStringLiteral("Keep event"),
                                    .name = QStringLiteral("removeEventDialog")};
    const bool yes = co_await confirmAction(this, std::move(question));
    if (!self || !yes) co_return;
    // Set only after both questions are answered, so a dismissed dialog leaves the view as it was.
    _busy = true;
    _error.clear();
    showState();
    try {
        co_await _controller->remove(event, scope, cancel);
        if (!self) co_return;
        // Awaited inside the try, so a failure in the callback is shown in the error label like a
        // failed request.
        if (_callbacks.onRemoved) co_await _callbacks.onRemoved();
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // Tested again because the callback may have closed this view.
    if (!self) co_return;
    _busy = false;
    showState();
}

QCoro::Task<> CalendarEventDetails::rsvp(QString response) {
    QPointer self(this);
    // A second answer during a running request is dropped, not queued. _busy is set before the
    // first await, so two clicks cannot both pass.
    if (_busy) co_return;
    _busy = true;
    _error.clear();
    showState();
    try {
        co_await _controller->respond(JsonValues(_event).number("id"), response);
        if (!self) co_return;
        // Stored only after the request succeeded; on an error the chips keep showing the previous
        // answer.
        _savedAnswer = response;
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    _busy = false;
    showState();
}

QCoro::Task<> CalendarEventDetails::openGuests() {
    // The factory captures the session pointer and a copy of the event instead of this, so
    // building the guests view reads nothing from the details view.
    Session *session = _session;
    const Json event = _event;
    const std::function<QWidget *()> guests = [session, event] { return new CalendarGuests(*session, event); };
    const navigation::ModalOptions size{.width = 540, .height = 620};
    co_await navigation::showOrvelModalAny(this, guests, size);
}
