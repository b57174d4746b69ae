#pragma once
// The form in which a user creates an event, a video meeting or a reminder, changes an event (its
// whole series) or changes one occurrence. The calendar page opens it in the application's modal
// sheet and awaits its result: the reply of the save (a Json map), or nothing when cancelled.
//
// It loads what it needs itself (the writable calendars; for an edit, the event's detail) and sends
// its one write through the BusinessWrite of its own CalendarEventController: a save whose outcome
// is unknown locks the form and offers "Retry save", which repeats the same body under the same
// Idempotency-Key. While a save runs the sheet refuses to close; while its outcome is unknown
// closing asks first, warning that the event may have been saved (the user is never trapped in
// the sheet when offline).
//
// Attendee searches wait 250 ms after the last change of the field (on the session's clock) and
// carry a generation, as do room checks: only the latest reply is applied.
//
//     const auto reply = co_await navigation::showOrvelModal<Json>(page, [&] {
//         return new CalendarEventEditor(session, {.at = day.startOfDay(), .reminder = true});
//     }, {.width = 720, .height = 740});

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/calendar/calendar_event_form.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CalendarEventController;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class Session;

class CalendarEventEditor : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<Json> event = std::nullopt; // none: a new event
        QString scope = QStringLiteral("series"); // or "occurrence"
        QDateTime at = {};
        std::optional<QDateTime> until = std::nullopt;
        bool meeting = false;
        bool reminder = false;
    };

    CalendarEventEditor(Session &session, Options options, QWidget *parent = nullptr);
    ~CalendarEventEditor() override;

    // The operations, as the controls run them.
    QCoro::Task<> load();
    QCoro::Task<> save();
    void search(const QString &text);
    QCoro::Task<> checkRooms();
    QCoro::Task<> chooseTime(bool forStart);
    // Asks to close as "Cancel" does: refused while saving; while the last save's outcome is
    // unknown, only after the user confirmed the warning.
    QCoro::Task<> requestClose();

    // What the editor shows now.
    const CalendarEventForm &form() const { return _form; }
    QString titleText() const;
    QString error() const;
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool uncertain() const;
    bool editable() const;
    QString timeNote() const;
    QString roomMessage() const { return _roomMessage; }
    int searchRequests() const { return _searchRequests; }

    OrvelInput *titleInput() const { return _titleInput; }
    OrvelInput *attendeeInput() const { return _attendeeInput; }
    OrvelInput *repeatUntilInput() const { return _repeatUntil; }
    OrvelInput *locationInput() const { return _locationInput; }
    OrvelInput *descriptionInput() const { return _descriptionInput; }
    OrvelSelect *calendarChoice() const { return _calendarChoice; }
    OrvelSelect *repeatChoice() const { return _repeatChoice; }
    OrvelSelect *reminderChoice() const { return _reminderChoice; }
    OrvelSelect *roomChoice() const { return _roomChoice; }
    QCheckBox *allDayBox() const { return _allDay; }
    QCheckBox *meetingBox() const { return _meetingBox; }
    OrvelButton *startButton() const { return _startButton; }
    OrvelButton *endButton() const { return _endButton; }
    OrvelButton *saveButton() const { return _saveButton; }
    OrvelButton *cancelButton() const { return _cancelButton; }
    OrvelButton *roomCheckButton() const { return _checkRooms; }
    QListWidget *searchResults() const { return _results; }
    QListWidget *attendeeChips() const { return _chips; }
    QPushButton *dayChip(int weekday) const;

    // Adds the search result at the row to the attendees.
    void pickResult(int row);
    // Removes the attendee chip at the row when it may be removed.
    void removeChip(int row);

Q_SIGNALS:
    // After the load ended (tests and the benchmark wait for it).
    void loaded();
    // A search reply was applied.
    void searched();

protected:
    void showEvent(QShowEvent *event) override;
    // Delete or Backspace on an attendee chip removes it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildDetails();
    QWidget *buildTimes();
    QWidget *buildPlace();
    QWidget *buildNotes();
    void showForm();
    void showTimes();
    void showRepeat();
    void showReminder();
    void showRooms();
    void showAttendees();
    void showResults();
    void showLock();
    void setError(const QString &text);
    void dropRoomCheck();
    QCoro::Task<> runSearch(QString text, uint64_t generation);
    QCoro::Task<> confirmClose();
    void closeWith(std::optional<Json> reply);
    void guardSheet();
    bool closeAllowed() const;

    Session *_session;
    Options _options;
    std::unique_ptr<CalendarEventController> _controller;
    CalendarEventForm _form;
    Json _calendars = Json::array();
    Json _rooms = Json::array();
    Json _results_ = Json::array();
    bool _loading = true;
    bool _saving = false;
    bool _searching = false;
    bool _checkingRooms = false;
    bool _closing = false;
    bool _closeConfirmed = false;
    bool _sheetGuarded = false;
    bool _showing = false;
    // The inputs report their first text while they are made; nothing is searched then.
    bool _built = false;
    QString _error;
    QString _roomMessage;
    QString _timeNote;
    QString _pendingSearch;
    async::Generation _searchGeneration;
    async::Generation _roomGeneration;
    async::Debouncer *_debounce;
    int _searchRequests = 0;

    QProgressBar *_loadingBar;
    QLabel *_errorLabel;
    OrvelInput *_titleInput;
    QWidget *_calendarRow;
    OrvelSelect *_calendarChoice;
    QCheckBox *_allDay;
    OrvelButton *_startButton;
    OrvelButton *_endButton;
    QLabel *_zoneNote;
    QLabel *_timeNoteLabel;
    QWidget *_seriesTimes;
    QCheckBox *_meetingBox;
    OrvelSelect *_entryChoice;
    OrvelSelect *_repeatChoice;
    QLabel *_preservedNote;
    QWidget *_days;
    QList<QPushButton *> _dayChips;
    OrvelInput *_repeatUntil;
    QLabel *_reminderLabel;
    OrvelSelect *_reminderChoice;
    OrvelInput *_locationInput;
    OrvelButton *_checkRooms;
    OrvelSelect *_roomChoice;
    QLabel *_roomMessageLabel;
    QWidget *_people;
    OrvelInput *_attendeeInput;
    QProgressBar *_searchBar;
    QListWidget *_results;
    QListWidget *_chips;
    QLabel *_existingNote;
    OrvelInput *_descriptionInput;
    OrvelButton *_cancelButton;
    OrvelButton *_saveButton;
};
