/*
 * Edits an event through _form, the single source of truth: input callbacks write to it, and the
 * show...() functions write it back to the widgets. The constructor builds the cards and starts
 * load(), which fetches the calendars and, for an existing event, its details. save() sends the
 * form and closes with the reply; when the outcome is unknown the fields lock, and only a retry or
 * a confirmed close remains. Generation numbers discard late replies of people searches and room
 * checks, and a QPointer guards the coroutines against the editor being destroyed while they wait.
 */
#include "features/calendar/calendar_event_editor.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/calendar/calendar_event_controller.h"
#include "core/calendar/calendar_records.h"
#include "features/calendar/calendar_attendee_chip_delegate.h"
#include "features/calendar/calendar_chip.h"
#include "features/calendar/calendar_dialogs.h"
#include "features/calendar/calendar_fonts.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

using namespace calendar_event_form;

constexpr int kShownResults = 8;
// Starts with a space because save() appends it directly to the error text.
constexpr auto kRetryHint = " Retry without changing the form to confirm the same save.";
// The range offered by the date picker for both the start and the end.
const QDate kFirstDate(2000, 1, 1);
const QDate kLastDate(2100, 1, 1);

QLabel *plainLabel(const QString &text, QWidget *parent, qreal scale = 1.0, bool bold = false) {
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

// One section card: an icon tile and a semibold title over its controls.
QWidget *section(QWidget *parent, char32_t glyph, const QString &title, QVBoxLayout *&column) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("eventSection"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setAccessibleName(title);
    // The column goes back to the caller through the reference parameter; controls added to it
    // land below the heading.
    column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(icons::pixmap(glyph, 18, theme::of(parent).muted()));
    head->addWidget(icon);
    head->addWidget(plainLabel(title, card, 1.05, true), 1);
    column->addLayout(head);
    return card;
}

// All-day events have no hour to show, so the same time appears as a bare date.
QString timeText(const QDateTime &time, bool allDay) {
    return calendar_chip::english().toString(time, allDay ? QStringLiteral("dd MMM yyyy") : QStringLiteral("dd MMM yyyy, HH:mm"));
}

QList<SelectItem> items(const QList<std::pair<QVariant, QString>> &pairs) {
    QList<SelectItem> made;
    for (const auto &[value, text] : pairs) made.append({.value = value, .text = text});
    return made;
}

} // namespace

// The order matters: _form is set up before the build functions read _form.occurrence, and the
// widgets exist before showForm() touches them. load() comes last, so its result finds a finished
// editor.
CalendarEventEditor::CalendarEventEditor(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _options(std::move(options)),
      _controller(std::make_unique<CalendarEventController>(session)) {
    // Without a valid time the form starts from today's first moment.
    const QDateTime at = _options.at.isValid() ? _options.at : QDate::currentDate().startOfDay();
    _form = _options.event ? CalendarEventForm::existing(at, _options.scope == QLatin1String("occurrence"))
                           : CalendarEventForm::fresh(at, _options.until, {.meeting = _options.meeting, .reminder = _options.reminder});
    setAccessibleName(titleText());
    // The text and generation are read when the timer fires, not when it is set, so a burst of
    // typing ends in one request for the latest text.
    _debounce = new async::Debouncer(std::chrono::milliseconds(250), [this] { async::spawn(runSearch(_pendingSearch, _searchGeneration.current())); },
                                     this, session.clock());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, titleText()));
    _loadingBar = busyLine(this, QStringLiteral("Loading"));
    column->addWidget(_loadingBar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(20, 14, 20, 14);
    content->setSpacing(12);
    _errorLabel = plainLabel(QString(), body);
    _errorLabel->setObjectName(QStringLiteral("editorError"));
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::of(this).color(theme::of(this).colors.error).name()));
    content->addWidget(_errorLabel);
    if (!_options.event && _options.reminder) {
        content->addWidget(plainLabel(
            QStringLiteral("A calendar event with a reminder. It appears alongside your meetings and appointments."), body));
    }
    content->addWidget(buildDetails());
    content->addWidget(buildTimes());
    content->addWidget(buildPlace());
    content->addWidget(buildNotes());
    content->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 10);
    row->addStretch(1);
    _cancelButton = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), bar);
    _saveButton = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save"), bar);
    connect(_cancelButton, &QAbstractButton::clicked, this, [this] { async::spawn(requestClose()); });
    connect(_saveButton, &QAbstractButton::clicked, this, [this] { async::spawn(save()); });
    row->addWidget(_cancelButton);
    row->addWidget(_saveButton);
    column->addWidget(bar);

    // Until now search() returned at once, so an input callback during construction could not
    // reach widgets that did not exist yet.
    _built = true;
    showForm();
    async::spawn(load());
}

CalendarEventEditor::~CalendarEventEditor() {
    // Late replies change nothing.
    _searchGeneration.invalidate();
    _roomGeneration.invalidate();
}

// The first match wins: an existing event is named by its scope whatever the other options say,
// and a new event with both reminder and meeting set is titled "New reminder".
QString CalendarEventEditor::titleText() const {
    if (_options.event) {
        return _options.scope == QLatin1String("occurrence") ? QStringLiteral("Edit this occurrence") : QStringLiteral("Edit event");
    }
    if (_options.reminder) return QStringLiteral("New reminder");
    if (_options.meeting) return QStringLiteral("Schedule meeting");
    return QStringLiteral("New event");
}

QWidget *CalendarEventEditor::buildDetails() {
    QVBoxLayout *column = nullptr;
    QWidget *card = section(this, icons::kEditForm, QStringLiteral("Event details"), column);
    // The text inputs write each change straight to _form, so save() has nothing left to collect
    // from the widgets.
    _titleInput = new OrvelInput({.label = QStringLiteral("Title"),
                                  .required = true,
                                  .autofocus = true,
                                  .capitalization = OrvelInput::Capitalization::Sentences,
                                  .fontSize = 18,
                                  .maxLength = 250,
                                  .onChanged = [this](const QString &text) { _form.title = text; }},
                                 card);
    column->addWidget(_titleInput);
    _calendarRow = new QWidget(card);
    auto *calendarColumn = new QVBoxLayout(_calendarRow);
    calendarColumn->setContentsMargins(0, 0, 0, 0);
    calendarColumn->addWidget(plainLabel(QStringLiteral("Calendar"), _calendarRow));
    _calendarChoice = new OrvelSelect({.onChanged = [this](const QVariant &value) { _form.calendarId = value.toLongLong(); },
                                       .label = QString(),
                                       .hint = QStringLiteral("Search options")},
                                      _calendarRow);
    _calendarChoice->setAccessibleName(QStringLiteral("Calendar"));
    calendarColumn->addWidget(_calendarChoice);
    column->addWidget(_calendarRow);
    // A single occurrence offers no choice of calendar, so the row is built but hidden. The same
    // holds for the series controls and the attendees in the other cards.
    _calendarRow->setVisible(!_form.occurrence);
    return card;
}

QWidget *CalendarEventEditor::buildTimes() {
    QVBoxLayout *column = nullptr;
    QWidget *card = section(this, icons::kCalendar, QStringLiteral("Date and time"), column);
    _allDay = new QCheckBox(QStringLiteral("All day"), card);
    connect(_allDay, &QCheckBox::toggled, this, [this](bool on) {
        // Does nothing when the form already agrees, so a toggle that only mirrors the form does
        // not convert the times again.
        if (on == _form.allDay) return;
        _form.setAllDay(on);
        // An earlier room reply was for the old times and no longer applies.
        dropRoomCheck();
        showForm();
    });
    column->addWidget(_allDay);
    auto *times = new QHBoxLayout;
    _startButton = new OrvelButton(OrvelButton::Kind::Outlined, QString(), card);
    _endButton = new OrvelButton(OrvelButton::Kind::Outlined, QString(), card);
    connect(_startButton, &QAbstractButton::clicked, this, [this] { async::spawn(chooseTime(true)); });
    connect(_endButton, &QAbstractButton::clicked, this, [this] { async::spawn(chooseTime(false)); });
    times->addWidget(_startButton, 1);
    times->addWidget(_endButton, 1);
    column->addLayout(times);
    _zoneNote = plainLabel(QString(), card, 0.85);
    column->addWidget(_zoneNote);
    _timeNoteLabel = plainLabel(QString(), card, 0.85);
    _timeNoteLabel->setObjectName(QStringLiteral("timeNote"));
    column->addWidget(_timeNoteLabel);

    // Holds the controls that belong to the whole series (meeting, entry mode, repeat, reminder),
    // so one setVisible() hides them together for an occurrence.
    _seriesTimes = new QWidget(card);
    auto *series = new QVBoxLayout(_seriesTimes);
    series->setContentsMargins(0, 0, 0, 0);
    _meetingBox = new QCheckBox(QStringLiteral("Video meeting"), _seriesTimes);
    connect(_meetingBox, &QCheckBox::toggled, this, [this](bool on) {
        _form.meeting = on;
        showForm();
    });
    series->addWidget(_meetingBox);
    _entryChoice = new OrvelSelect({.items = items({{QStringLiteral("waiting_room"), QStringLiteral("Waiting room")},
                                                    {QStringLiteral("open"), QStringLiteral("Open entry")}}),
                                    .onChanged = [this](const QVariant &value) { _form.entryMode = value.toString(); },
                                    .hint = QStringLiteral("Search options")},
                                   _seriesTimes);
    _entryChoice->setAccessibleName(QStringLiteral("Entry mode"));
    series->addWidget(_entryChoice);
    series->addWidget(plainLabel(QStringLiteral("Repeat"), _seriesTimes));
    QList<SelectItem> repeats;
    for (const RepeatChoice &choice : repeatChoices()) repeats.append({.value = choice.kind, .text = choice.label});
    _repeatChoice = new OrvelSelect({.items = repeats,
                                     .onChanged = [this](const QVariant &value) {
                                         // setRepeat() can change which of the repeat controls
                                         // apply, so the form is shown again.
                                         _form.setRepeat(value.toString());
                                         showForm();
                                     },
                                     .hint = QStringLiteral("Search options")},
                                    _seriesTimes);
    _repeatChoice->setAccessibleName(QStringLiteral("Repeat"));
    series->addWidget(_repeatChoice);
    _preservedNote = plainLabel(QStringLiteral("Existing recurrence details are preserved unless you change Repeat."), _seriesTimes, 0.85);
    series->addWidget(_preservedNote);
    _days = new QWidget(_seriesTimes);
    auto *dayRow = new QHBoxLayout(_days);
    dayRow->setContentsMargins(0, 0, 0, 0);
    const QStringList names{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
                            QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun")};
    // Days run from 1 for Monday to 7 for Sunday, as in QDate::dayOfWeek(), while the lists start
    // at 0: Wednesday is day 3 and _dayChips[2].
    for (int day = 1; day <= 7; ++day) {
        auto *chip = new QPushButton(names[day - 1], _days);
        chip->setCheckable(true);
        chip->setAccessibleName(names[day - 1]);
        // The chip toggles itself on a click, but showForm() then sets it from
        // _form.recurrenceDays, so the form decides what stays checked.
        connect(chip, &QPushButton::clicked, this, [this, day] {
            _form.toggleDay(day);
            showForm();
        });
        _dayChips.append(chip);
        dayRow->addWidget(chip);
    }
    dayRow->addStretch(1);
    series->addWidget(_days);
    _repeatUntil = new OrvelInput({.label = QStringLiteral("Repeat until (optional)"),
                                   .hint = QStringLiteral("YYYY-MM-DD"),
                                   .onChanged = [this](const QString &text) { _form.repeatUntil = text; }},
                                  _seriesTimes);
    series->addWidget(_repeatUntil);
    _reminderLabel = plainLabel(QString(), _seriesTimes);
    series->addWidget(_reminderLabel);
    _reminderChoice = new OrvelSelect({.onChanged = [this](const QVariant &value) {
                                           // Shown again afterwards because both the label and the
                                           // list of choices depend on the form's reminder.
                                           _form.setReminder(value.toInt());
                                           showForm();
                                       },
                                       .hint = QStringLiteral("Search options")},
                                      _seriesTimes);
    _reminderChoice->setAccessibleName(QStringLiteral("Remind me"));
    series->addWidget(_reminderChoice);
    column->addWidget(_seriesTimes);
    _seriesTimes->setVisible(!_form.occurrence);
    return card;
}

QWidget *CalendarEventEditor::buildPlace() {
    QVBoxLayout *column = nullptr;
    QWidget *card = section(this, icons::kPeopleTeam, QStringLiteral("Place and people"), column);
    _locationInput = new OrvelInput({.label = QStringLiteral("Location"),
                                     .maxLength = 250,
                                     .onChanged = [this](const QString &text) { _form.location = text; }},
                                    card);
    column->addWidget(_locationInput);
    auto *roomRow = new QHBoxLayout;
    roomRow->addWidget(plainLabel(QStringLiteral("Meeting room"), card), 1);
    _checkRooms = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Check availability"), card);
    connect(_checkRooms, &QAbstractButton::clicked, this, [this] { async::spawn(checkRooms()); });
    roomRow->addWidget(_checkRooms);
    column->addLayout(roomRow);
    _roomChoice = new OrvelSelect({.onChanged =
                                       [this](const QVariant &value) {
                                           // 0 stands for "No room", the first entry showRooms()
                                           // adds, and becomes an empty optional in the form.
                                           const int64_t id = value.toLongLong();
                                           if (id == 0) {
                                               _form.meetingRoomId.reset();
                                           } else {
                                               _form.meetingRoomId = id;
                                           }
                                       },
                                   .hint = QStringLiteral("Search options")},
                                  card);
    _roomChoice->setAccessibleName(QStringLiteral("Meeting room"));
    column->addWidget(_roomChoice);
    _roomMessageLabel = plainLabel(QString(), card, 0.85);
    _roomMessageLabel->setObjectName(QStringLiteral("roomMessage"));
    column->addWidget(_roomMessageLabel);

    _people = new QWidget(card);
    auto *people = new QVBoxLayout(_people);
    people->setContentsMargins(0, 0, 0, 0);
    _attendeeInput = new OrvelInput({.label = QStringLiteral("Attendees"),
                                     .hint = QStringLiteral("Search people by name"),
                                     .prefixIcon = icons::kSearch,
                                     .onChanged = [this](const QString &text) { search(text); }},
                                    _people);
    people->addWidget(_attendeeInput);
    _searchBar = busyLine(_people, QStringLiteral("Searching"));
    people->addWidget(_searchBar);
    _results = new QListWidget(_people);
    _results->setObjectName(QStringLiteral("attendeeResults"));
    _results->setAccessibleName(QStringLiteral("People found"));
    _results->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    _results->setFrameShape(QFrame::NoFrame);
    connect(_results, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { pickResult(_results->row(item)); });
    connect(_results, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pickResult(_results->row(item)); });
    people->addWidget(_results);
    _chips = new QListWidget(_people);
    _chips->setObjectName(QStringLiteral("attendeeChips"));
    _chips->setAccessibleName(QStringLiteral("Attendees invited"));
    _chips->setViewMode(QListView::IconMode);
    _chips->setFlow(QListView::LeftToRight);
    _chips->setWrapping(true);
    _chips->setResizeMode(QListView::Adjust);
    _chips->setMovement(QListView::Static);
    _chips->setSpacing(4);
    _chips->setUniformItemSizes(false);
    _chips->setMaximumHeight(160);
    _chips->setItemDelegate(new CalendarAttendeeChipDelegate(_chips));
    // Both objects are watched because a list view gets its key presses itself, while mouse events
    // arrive at its viewport. eventFilter() tells the two apart.
    _chips->installEventFilter(this);
    _chips->viewport()->installEventFilter(this);
    people->addWidget(_chips);
    auto *remove = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Remove attendee"), _people);
    remove->setObjectName(QStringLiteral("removeAttendee"));
    connect(remove, &QAbstractButton::clicked, this, [this] { removeChip(_chips->currentRow()); });
    connect(_chips, &QListWidget::currentRowChanged, remove, [this, remove](int row) {
        // The bounds are tested because this also runs while showAttendees() removes rows: the
        // form's list has already shrunk by then, and the current row may briefly lie past its
        // end.
        const bool can = row >= 0 && row < int(_form.attendees.size()) && _form.removable(_form.attendees[size_t(row)].value);
        remove->setEnabled(can && editable());
    });
    remove->setEnabled(false);
    people->addWidget(remove);
    _existingNote = plainLabel(QStringLiteral("Existing attendees remain invited. New attendees can be added."), _people, 0.85);
    people->addWidget(_existingNote);
    column->addWidget(_people);
    _people->setVisible(!_form.occurrence);
    return card;
}

QWidget *CalendarEventEditor::buildNotes() {
    QVBoxLayout *column = nullptr;
    QWidget *card = section(this, icons::kNote, QStringLiteral("Notes"), column);
    _descriptionInput = new OrvelInput({.label = QStringLiteral("Description"),
                                        .hint = QStringLiteral("Add an agenda or anything attendees should know"),
                                        .showLabel = false,
                                        .minLines = 3,
                                        .maxLines = 5,
                                        .onChanged = [this](const QString &text) { _form.description = text; }},
                                       card);
    column->addWidget(_descriptionInput);
    return card;
}

// Takes 1 for Monday to 7 for Sunday. QList::value() gives null for anything outside that, such as
// 0 or 8.
QPushButton *CalendarEventEditor::dayChip(int weekday) const { return _dayChips.value(weekday - 1); }

bool CalendarEventEditor::uncertain() const { return _controller->uncertain(); }

// The form is also locked while the last save's outcome is unknown, because a retry confirms that
// save only if it sends the same content again.
bool CalendarEventEditor::editable() const { return !_saving && !_controller->uncertain(); }

QString CalendarEventEditor::error() const { return _error; }

QString CalendarEventEditor::timeNote() const { return _timeNote; }

// ---------------------------------------------------------------- state to widgets

void CalendarEventEditor::showForm() {
    _loadingBar->setVisible(_loading);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    showTimes();
    showRepeat();
    showReminder();
    showRooms();
    showAttendees();
    showResults();
    // Runs last because the steps before it may change rows and the current chip, on which the
    // remove button's state depends.
    showLock();
}

void CalendarEventEditor::showTimes() {
    // Without the blocker setChecked() would emit toggled and run its handler in the middle of
    // showing the form.
    const QSignalBlocker block(_allDay);
    _allDay->setChecked(_form.allDay);
    _startButton->setText(QStringLiteral("Starts: ") + timeText(_form.start, _form.allDay));
    // An all-day end is the first day no longer covered: from the 3rd to the 4th is one day, which
    // is why the label says "exclusive".
    _endButton->setText((_form.allDay ? QStringLiteral("Ends (exclusive): ") : QStringLiteral("Ends: ")) +
                        timeText(_form.end, _form.allDay));
    _startButton->setAccessibleName(_startButton->text());
    _endButton->setAccessibleName(_endButton->text());
    QString zone = QStringLiteral("Times use this device\u2019s timezone (") + QString::fromUtf8(QTimeZone::systemTimeZoneId()) +
                   QStringLiteral(").");
    if (!_form.recurrenceTimezone.isEmpty()) zone += QStringLiteral(" Recurrence uses ") + _form.recurrenceTimezone + QLatin1Char('.');
    _zoneNote->setText(zone);
    _timeNoteLabel->setText(_timeNote);
    _timeNoteLabel->setVisible(!_timeNote.isEmpty());
    // The handler of this box calls showForm(), which would lead straight back into this function.
    const QSignalBlocker blockMeeting(_meetingBox);
    _meetingBox->setChecked(_form.meeting);
    _entryChoice->setVisible(_form.meeting);
    _entryChoice->setValue(_form.entryMode);
}

// An existing series is left alone until the user changes Repeat. A stored weekly event first
// shows the note that its recurrence is preserved, with the day chips and end date hidden; once
// recurrenceChanged is set, the note goes and those controls appear. A new event shows them as
// soon as a repeat is chosen.
void CalendarEventEditor::showRepeat() {
    _repeatChoice->setValue(_form.recurrenceKind);
    const bool touched = _form.isNew || _form.recurrenceChanged;
    _preservedNote->setVisible(!_form.isNew && !_form.recurrenceChanged && !_form.recurrenceKind.isEmpty());
    const bool details = !_form.recurrenceKind.isEmpty() && touched;
    // Days of the week apply to these two kinds only; other repeats show just the end date.
    const bool weekly = _form.recurrenceKind == QLatin1String("weekly") || _form.recurrenceKind == QLatin1String("biweekly");
    _days->setVisible(details && weekly);
    for (int day = 1; day <= 7; ++day) _dayChips[day - 1]->setChecked(_form.recurrenceDays.contains(day));
    _repeatUntil->setVisible(details);
}

void CalendarEventEditor::showReminder() {
    _reminderLabel->setText(_form.isNew || _form.reminderChanged ? QStringLiteral("Remind me")
                                                                  : QStringLiteral("Reminder \u00b7 keep current unless changed"));
    QList<SelectItem> choices;
    // The choices are rebuilt on each call because reminderChoices() takes the current value into
    // account. They are set before the value, so that it has an entry to match.
    for (const ReminderChoice &choice : reminderChoices(_form.reminder)) choices.append({.value = choice.minutes, .text = choice.label});
    _reminderChoice->setItems(choices);
    _reminderChoice->setValue(_form.reminder);
}

void CalendarEventEditor::showRooms() {
    // Added ahead of the fetched rooms, so a room can be cleared even before any availability
    // check has run.
    QList<SelectItem> choices{{.value = qint64(0), .text = QStringLiteral("No room")}};
    for (const Json &room : api::rows(_rooms)) {
        const JsonValues values(room);
        QString text = values.text("name");
        if (values.flag("requires_approval")) text += QStringLiteral(" \u00b7 approval required");
        const bool unavailable = values.flag("unavailable");
        if (unavailable) text += QStringLiteral(" \u00b7 unavailable");
        // An unavailable room stays in the list, disabled, so that the one already chosen is still
        // shown by name.
        choices.append({.value = qint64(values.number("id")), .text = text, .enabled = !unavailable});
    }
    _roomChoice->setItems(choices);
    // Set after the items, as the value has to be found among them. An empty optional maps to 0,
    // "No room".
    _roomChoice->setValue(qint64(_form.meetingRoomId.value_or(0)));
    _roomMessageLabel->setText(_roomMessage);
    _roomMessageLabel->setVisible(!_roomMessage.isEmpty());
    _checkRooms->setText(_checkingRooms ? QStringLiteral("Checking\u2026") : QStringLiteral("Check availability"));
}

void CalendarEventEditor::showAttendees() {
    // The chips follow the attendee list; rows are only appended or removed, never all rebuilt
    // for one change (a meeting may have hundreds of attendees).
    const auto chipText = [](const CalendarAttendee &attendee) { return attendee.label; };
    int row = 0;
    // Walks the form's attendees and the chip rows side by side. With chips A, B, C and B removed
    // from the form, row 0 matches; at row 1 B is no longer an attendee and is deleted, C moves up
    // and matches. A newly added D finds no item at its row and gets one inserted.
    for (const CalendarAttendee &attendee : _form.attendees) {
        QListWidgetItem *item = _chips->item(row);
        if (!item || item->data(Qt::UserRole).toLongLong() != attendee.value) {
            // Drop rows of attendees no longer at this place, then insert the missing one.
            while (item && !_form.hasAttendee(item->data(Qt::UserRole).toLongLong())) {
                delete _chips->takeItem(row);
                item = _chips->item(row);
            }
            // Checked again because the deletions above may have brought the right chip to this
            // row; inserting regardless would show that attendee twice.
            if (!item || item->data(Qt::UserRole).toLongLong() != attendee.value) {
                item = new QListWidgetItem(chipText(attendee));
                item->setData(Qt::UserRole, qint64(attendee.value));
                _chips->insertItem(row, item);
            }
        }
        // Refreshed for kept rows as well, since whether an attendee can be removed comes from the
        // form and not from the chip.
        const bool removable = _form.removable(attendee.value);
        item->setData(CalendarAttendeeChipDelegate::kRemovableRole, removable);
        item->setToolTip(removable ? QStringLiteral("Click \u00d7 or press Delete to remove") : QStringLiteral("Already invited"));
        item->setData(Qt::AccessibleTextRole, attendee.label + (removable ? QString() : QStringLiteral(", already invited")));
        ++row;
    }
    while (_chips->count() > row) delete _chips->takeItem(row);
    _chips->setVisible(!_form.attendees.empty());
    _existingNote->setVisible(!_form.existingAttendees.empty());
}

void CalendarEventEditor::showResults() {
    _searchBar->setVisible(_searching);
    // Rows are added in the order of _results_, so a row number here is also an index there.
    // pickResult() relies on that; sorting or filtering only the widget would pick the wrong
    // person.
    _results->clear();
    int shown = 0;
    for (const Json &user : api::rows(_results_)) {
        // Of 20 people found, the first 8 are listed; typing more of the name narrows the rest.
        if (shown++ >= kShownResults) break;
        auto *item = new QListWidgetItem(icons::icon(icons::kPerson, 16, theme::of(this).muted()), JsonValues(user).text("label"));
        item->setData(Qt::AccessibleTextRole, QStringLiteral("Add ") + JsonValues(user).text("label"));
        _results->addItem(item);
    }
    _results->setVisible(_results->count() > 0);
}

// Sets what may be used from three things: a running save, a save with an unknown outcome, and the
// loading or room check under way. It has to be called after a change to any of them.
void CalendarEventEditor::showLock() {
    const bool open = editable();
    for (QWidget *control : std::initializer_list<QWidget *>{_titleInput, _calendarChoice, _allDay, _startButton, _endButton,
                                                             _meetingBox, _entryChoice, _repeatChoice, _days, _repeatUntil,
                                                             _reminderChoice, _locationInput, _roomChoice, _attendeeInput,
                                                             _results, _chips, _descriptionInput}) {
        control->setEnabled(open);
    }
    // Also disabled during its own request, so a second check cannot be started by clicking again.
    _checkRooms->setEnabled(open && !_checkingRooms);
    // The button is kept in no member, so it is looked up by the object name given in
    // buildPlace().
    if (auto *remove = findChild<OrvelButton *>(QStringLiteral("removeAttendee"))) {
        const int row = _chips->currentRow();
        remove->setEnabled(open && row >= 0 && row < int(_form.attendees.size()) &&
                           _form.removable(_form.attendees[size_t(row)].value));
    }
    // While a save's outcome is unknown "Cancel" stays usable: closing asks first.
    _cancelButton->setEnabled(!_saving);
    _cancelButton->setText(_controller->uncertain() && !_saving ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    // Stays enabled while the fields are locked by an uncertain save, because "Retry save" is the
    // way to settle it. While loading it is disabled, as the form may not be filled yet.
    _saveButton->setEnabled(!_loading && !_saving);
    _saveButton->setText(_saving ? QStringLiteral("Saving\u2026")
                                 : (_controller->uncertain() ? QStringLiteral("Retry save") : QStringLiteral("Save")));
    // Tells the surrounding sheet whether closing is refused right now. Outside a sheet there is
    // nothing to tell.
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(!closeAllowed());
}

// Changes the label alone, so a refusal or failed search can be reported without showing the whole
// form again.
void CalendarEventEditor::setError(const QString &text) {
    _error = text;
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
}

// Called when the event's times change. Invalidating the generation makes a running checkRooms()
// drop its reply, and because it then returns without resetting _checkingRooms, the flag is
// cleared here. The list of rooms is kept.
void CalendarEventEditor::dropRoomCheck() {
    _roomMessage.clear();
    _roomGeneration.invalidate();
    _checkingRooms = false;
}

// ---------------------------------------------------------------- closing

bool CalendarEventEditor::closeAllowed() const {
    // Tested first, so the pop started by closeWith() passes the guard even when the save is still
    // uncertain.
    if (_closing) return true;
    if (_saving) return false;
    return !_controller->uncertain() || _closeConfirmed;
}

void CalendarEventEditor::guardSheet() {
    // The guard is installed once. If no sheet is found, the flag stays false and the next show
    // event tries again.
    if (_sheetGuarded) return;
    ModalSheet *sheet = ModalSheet::of(this);
    if (!sheet) return;
    _sheetGuarded = true;
    QPointer self(this);
    // Every request to close (Escape, the page bar's "Close") comes here: refused while saving;
    // while the outcome is unknown it is turned into the warning, and closes once confirmed.
    sheet->navigator()->setPopGuard([self] {
        // The guard may still be asked after the editor is gone, and must then not hold the sheet
        // open.
        if (!self) return true;
        if (self->closeAllowed()) return true;
        if (!self->_saving) async::spawn(self->confirmClose());
        return false;
    });
    // Earlier calls found no sheet to inform, so the busy state is passed on now.
    showLock();
}

void CalendarEventEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Done here because the sheet need not be around the editor yet while the constructor runs.
    guardSheet();
    // The title takes the focus on the first show only; showing the editor again leaves the focus
    // where the user had it.
    if (!_showing) {
        _showing = true;
        if (QWidget *field = _titleInput->field()) field->setFocus(Qt::OtherFocusReason);
    }
}

bool CalendarEventEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _chips->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The chip's remove mark.
        const auto *click = static_cast<QMouseEvent *>(event);
        const QPoint at = click->position().toPoint();
        const QModelIndex index = _chips->indexAt(at);
        // Acts on release of the left button, and only when it falls inside the mark of a chip
        // that shows one. Any other click goes on to the list and selects as usual.
        if (click->button() == Qt::LeftButton && index.isValid() && CalendarAttendeeChipDelegate::showsRemove(index, _chips) &&
            CalendarAttendeeChipDelegate::removeRect(_chips->visualRect(index)).contains(at)) {
            removeChip(index.row());
            return true;
        }
    }
    if (watched == _chips && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Both keys are consumed even if removeChip() refuses, for example for an attendee who was
        // already invited.
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            removeChip(_chips->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The path of the "Cancel" button. It does nothing during a save, asks first when the last save is
// uncertain, and otherwise closes without a reply.
QCoro::Task<> CalendarEventEditor::requestClose() {
    if (_saving) co_return;
    if (_controller->uncertain() && !_closeConfirmed) {
        co_await confirmClose();
        co_return;
    }
    closeWith(std::nullopt);
}

QCoro::Task<> CalendarEventEditor::confirmClose() {
    QPointer self(this);
    // Escape pressed again while the question is open must not stack a second one on top.
    if (ConfirmDialog::openIn(this)) co_return;
    ConfirmDialog::Options question{
        .title = QStringLiteral("Close without confirming the save?"),
        .message = QStringLiteral("The last save may have reached the workspace even though no answer came back. "
                                  "Check the calendar before saving this event again."),
        .confirmLabel = QStringLiteral("Close editor"),
        .cancelLabel = QStringLiteral("Keep editing"),
        .name = QStringLiteral("closeUncertainDialog")};
    const bool close = co_await confirmAction(this, std::move(question));
    // _saving is tested again because the state may have changed while the question was open; a
    // running save is not abandoned.
    if (!self || !close || _saving) co_return;
    // Makes closeAllowed() true while the save is still uncertain, so the question is not asked a
    // second time.
    _closeConfirmed = true;
    closeWith(std::nullopt);
}

// Closes through the navigator, with the saved event as the result or with none. _closing has to
// be set before the pop, because the pop guard asks closeAllowed() in the middle of it.
void CalendarEventEditor::closeWith(std::optional<Json> reply) {
    _closing = true;
    if (ModalSheet *sheet = ModalSheet::of(this)) sheet->setBusy(false);
    Navigator *navigator = Navigator::of(this);
    const bool closed = navigator && (reply ? navigator->pop(std::any(*reply)) : navigator->pop());
    // The pop was refused or there is no navigator, so the flag is taken back; left set, it would
    // let later requests to close through without the usual checks.
    if (!closed) _closing = false;
}

// ---------------------------------------------------------------- operations

QCoro::Task<> CalendarEventEditor::load() {
    QPointer self(this);
    try {
        const Json calendars = co_await _controller->writableCalendars();
        if (!self) co_return;
        _calendars = calendars;
        QList<SelectItem> choices;
        for (const Json &calendar : api::rows(_calendars)) {
            choices.append({.value = qint64(JsonValues(calendar).number("id")), .text = JsonValues(calendar).text("name")});
        }
        // Filled before the value is set further down, which looks the calendar up among these
        // choices.
        _calendarChoice->setItems(choices);
        if (!_options.event) {
            const Json rows = api::rows(_calendars);
            // A new event starts in the first writable calendar. With none, calendarId stays as
            // the form had it and the select shows no choice.
            if (!rows.empty()) _form.calendarId = JsonValues(rows[0]).number("id");
        } else {
            const int64_t id = JsonValues(*_options.event).number("id");
            Json detail = co_await _controller->detail(id);
            if (!self) co_return;
            // For one occurrence the fetched detail is combined with the event the editor was
            // opened with, which says which occurrence is meant.
            if (_form.occurrence) detail = calendar::occurrenceDetail(*_options.event, detail);
            _form.fill(detail);
            // Lists the event's current room as the only one, so the select can show its name
            // before any availability check has run.
            if (_form.meetingRoomId) _rooms = Json::array({{{"id", *_form.meetingRoomId}, {"name", _form.meetingRoomName.toStdString()}}});
            // showForm() does not write the text inputs, so they are filled here once. Showing the
            // form later therefore leaves typed text and the cursor alone.
            _titleInput->setText(_form.title);
            _descriptionInput->setText(_form.description);
            _locationInput->setText(_form.location);
            _repeatUntil->setText(_form.repeatUntil);
        }
        // Shown only when one of the writable calendars has it.
        bool known = false;
        for (const SelectItem &choice : choices) known = known || (_form.calendarId && choice.value.toLongLong() == *_form.calendarId);
        // Only the display is left empty for a calendar outside the list; _form.calendarId keeps
        // its value.
        _calendarChoice->setValue(known ? QVariant(qint64(*_form.calendarId)) : QVariant());
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    // Reached after a failure too, so the loading line goes away and the error is shown. loaded()
    // is emitted in both cases.
    _loading = false;
    showForm();
    Q_EMIT loaded();
}

// Sends the form and closes the editor with the reply. On an error the editor stays open with
// everything typed still there, and showForm() either unlocks the fields or leaves just the retry.
QCoro::Task<> CalendarEventEditor::save() {
    QPointer self(this);
    if (_saving || _loading) co_return;
    // Checked before _saving is set, so a refused form stays editable and no request is sent.
    if (const std::optional<QString> refusal = _form.refusal()) {
        setError(*refusal);
        co_return;
    }
    // Built before the await, so the request carries the form as it was when "Save" was pressed.
    const Json body = _form.body();
    _saving = true;
    _error.clear();
    showForm();
    try {
        // A copy is moved into the call; _options.event has to remain for a retry.
        std::optional<Json> event = _options.event;
        const Json reply = co_await _controller->save(body, std::move(event), _options.scope);
        if (!self) co_return;
        _saving = false;
        closeWith(reply);
        co_return;
    } catch (...) {
        if (!self) co_return;
        QString text = api::errorText(std::current_exception());
        if (_controller->uncertain()) text += QString::fromUtf8(kRetryHint);
        _error = text;
    }
    _saving = false;
    showForm();
}

// Runs on each change of the attendee field. It cancels the waiting timer and moves to a new
// generation, so that neither an older timer nor an older reply can fill the list for text that
// has since changed.
void CalendarEventEditor::search(const QString &text) {
    if (!_built) return;
    _debounce->cancel();
    _searchGeneration.next();
    const QString trimmed = text.trimmed();
    // Counted after trimming: " a " is one character and sends nothing, it just clears the list
    // and the searching line.
    if (trimmed.size() < 2) {
        _results_ = Json::array();
        _searching = false;
        showResults();
        return;
    }
    _searching = true;
    _pendingSearch = trimmed;
    // Shows the searching line at once, although the request waits for the typing to pause.
    // Earlier results stay listed until the reply comes.
    showResults();
    _debounce->trigger();
}

// Takes the text by value because _pendingSearch may change while the request is running.
QCoro::Task<> CalendarEventEditor::runSearch(QString text, uint64_t generation) {
    QPointer self(this);
    ++_searchRequests;
    try {
        const Json users = co_await _controller->users(text);
        // A stale reply returns without touching _searching, since that flag now belongs to the
        // newer search.
        if (!self || !_searchGeneration.isCurrent(generation)) co_return;
        Json kept = Json::array();
        for (const Json &user : api::rows(users)) {
            // People already invited are left out before the list is stored, so they take up none
            // of the rows shown.
            if (!_form.hasAttendee(JsonValues(user).number("value"))) kept.push_back(user);
        }
        _results_ = std::move(kept);
    } catch (...) {
        if (!self || !_searchGeneration.isCurrent(generation)) co_return;
        setError(api::errorText(std::current_exception()));
    }
    _searching = false;
    showResults();
    Q_EMIT searched();
}

void CalendarEventEditor::pickResult(int row) {
    const Json rows = api::rows(_results_);
    // Also refuses when the form is locked, as the list may still deliver a click it received
    // earlier.
    if (row < 0 || row >= int(rows.size()) || !editable()) return;
    const JsonValues user(rows[size_t(row)]);
    _form.addAttendee({user.number("value"), user.text("label"), user.text("role")});
    _results_ = Json::array();
    // A reply still on its way is dropped.
    _searchGeneration.next();
    _debounce->cancel();
    _searching = false;
    {
        const QSignalBlocker block(_attendeeInput);
        _attendeeInput->setText(QString());
    }
    showAttendees();
    showResults();
    // Returns to the field so that several people can be added one after another.
    if (QWidget *field = _attendeeInput->field()) field->setFocus(Qt::OtherFocusReason);
}

// The chip's mark, the Delete key and the remove button all end here, so the checks are made in
// one place. A row is an index into _form.attendees, and -1, meaning no current chip, is ignored.
void CalendarEventEditor::removeChip(int row) {
    if (row < 0 || row >= int(_form.attendees.size()) || !editable()) return;
    const int64_t value = _form.attendees[size_t(row)].value;
    if (!_form.removable(value)) return;
    _form.removeAttendee(value);
    showAttendees();
}

QCoro::Task<> CalendarEventEditor::checkRooms() {
    QPointer self(this);
    // An end equal to the start is refused too, since an empty span has no availability to check.
    if (!(_form.end > _form.start)) {
        setError(QString::fromUtf8(kEndRefusal));
        co_return;
    }
    // Replies to earlier checks stop being current from here on, so only the latest one fills the
    // list.
    const uint64_t generation = _roomGeneration.next();
    _checkingRooms = true;
    showRooms();
    showLock();
    // Three attendees ask for a capacity of 3; with none listed no capacity is given at all.
    const std::optional<int64_t> capacity =
        _form.attendees.empty() ? std::nullopt : std::optional<int64_t>(int64_t(_form.attendees.size()));
    const std::optional<int64_t> ignore =
        _options.event ? std::optional<int64_t>(JsonValues(*_options.event).number("id")) : std::nullopt;
    try {
        const Json reply = co_await _controller->rooms(_form.start, _form.end, capacity, ignore);
        if (!self || !_roomGeneration.isCurrent(generation)) co_return;
        std::optional<Json> chosen;
        // Copies the chosen room's row from the old list before that list is replaced, because the
        // reply may not contain it.
        for (const Json &room : api::rows(_rooms)) {
            if (_form.meetingRoomId && JsonValues(room).number("id") == *_form.meetingRoomId) chosen = room;
        }
        const Json available = JsonValues(reply).list("available");
        Json rooms = available;
        if (chosen) {
            bool still = false;
            for (const Json &room : available) still = still || JsonValues(room).number("id") == *_form.meetingRoomId;
            // With room 7 chosen and rooms 3 and 5 available, the list becomes 3, 5 and 7, the
            // last marked unavailable. The user sees that the choice no longer fits instead of
            // losing it silently. The message still says "2 available", as it counts the reply and
            // not this list.
            if (!still) {
                (*chosen)["unavailable"] = true;
                rooms.push_back(*chosen);
            }
        }
        _rooms = std::move(rooms);
        _roomMessage = QString::number(available.size()) + QStringLiteral(" available \u00b7 ") +
                       QString::number(JsonValues(reply).list("busy").size()) + QStringLiteral(" busy");
    } catch (...) {
        if (!self || !_roomGeneration.isCurrent(generation)) co_return;
        // A failed check is reported beside the room, not as an error of the whole editor, and the
        // previous list stays.
        _roomMessage = api::errorText(std::current_exception());
    }
    _checkingRooms = false;
    showRooms();
    showLock();
}

// Asks for the date, then the time, and changes the form only once both are answered. Dismissing
// either dialog leaves the event as it was.
QCoro::Task<> CalendarEventEditor::chooseTime(bool forStart) {
    QPointer self(this);
    if (!editable()) co_return;
    const QDateTime current = forStart ? _form.start : _form.end;
    const std::optional<QDate> date = co_await calendar_dialogs::pickDate(this, current.date(), kFirstDate, kLastDate);
    if (!self || !date) co_return;
    // Midnight is the time of an all-day event, which skips the second question.
    QTime time(0, 0);
    if (!_form.allDay) {
        const std::optional<QTime> picked = co_await calendar_dialogs::pickTime(this, current.time());
        if (!self || !picked) co_return;
        time = *picked;
    }
    const WallTime chosen = wallTime(*date, time);
    // If the clocks jump from 02:00 to 03:00 and 02:30 is picked, the note names 02:30, the day
    // and the time used instead.
    if (chosen.moved) {
        // The day has no such wall time (the clocks skip it): say where the time went.
        _timeNote = calendar_chip::english().toString(time, QStringLiteral("HH:mm")) + QStringLiteral(" does not exist on ") +
                    calendar_chip::english().toString(*date, QStringLiteral("d MMM yyyy")) +
                    QStringLiteral(" in this timezone (the clocks go forward); the time was moved to ") +
                    calendar_chip::english().toString(chosen.time, QStringLiteral("HH:mm")) + QLatin1Char('.');
    } else {
        // A valid choice removes the note left by an earlier one.
        _timeNote.clear();
    }
    // The start goes through moveStart(), while the end is stored exactly as chosen, even if it
    // lies before the start.
    if (forStart) {
        _form.moveStart(chosen.time);
    } else {
        _form.end = chosen.time;
    }
    // Any room reply so far was for the old times; a check still running is dropped as well.
    dropRoomCheck();
    showForm();
}
