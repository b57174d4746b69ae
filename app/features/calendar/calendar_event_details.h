#pragma once
// One event or one occurrence as the calendar page shows it, in its side panel or in a modal: when
// and where, who organises it, the description, "Join meeting", the user's answer (Yes, Maybe,
// No), the attendees with their answers, the external guests of an owned meeting, and edit,
// cancel and delete with the scope question and a confirmation.
//
// The view never reloads the event it was given. It sends only the answer, cancel and delete
// requests, through the one BusinessWrite of its own CalendarEventController: an answer whose
// outcome is unknown is confirmed by sending the same answer again, and anything else is refused
// until then.
//
// Every text of the event (title, names, place, description) is drawn as plain text.

#include "core/base/json.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class CalendarEventController;
class OrvelButton;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class Session;

class CalendarEventDetails : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(QString scope)> onEdit = {};
        std::function<QCoro::Task<>()> onRemoved = {};
        std::function<void()> onJoin = {};
    };

    CalendarEventDetails(Session &session, Json event, Json calendars, Callbacks callbacks, QWidget *parent = nullptr);
    ~CalendarEventDetails() override;

    // The user may change the event: its owner, or a writer of its calendar.
    bool canEdit() const;
    QCoro::Task<> edit();
    QCoro::Task<> remove(bool cancel);
    QCoro::Task<> rsvp(QString response);
    QCoro::Task<> openGuests();

    const Json &event() const { return _event; }
    QString error() const { return _error; }
    bool busy() const { return _busy; }
    // The answer shown as chosen: the one saved here, else the event's "my_response".
    QString answer() const;
    // The time lines as shown.
    QString timeText() const;

    QLabel *errorLabel() const { return _errorLabel; }
    QLabel *savedLabel() const { return _saved; }
    OrvelButton *joinButton() const { return _join; }
    OrvelButton *editButton() const { return _editButton; }
    OrvelButton *cancelButton() const { return _cancelButton; }
    OrvelButton *deleteButton() const { return _deleteButton; }
    OrvelButton *guestsButton() const { return _guests; }
    // "Yes", "Maybe" or "No", or null when the user is not asked.
    QPushButton *answerChip(const QString &label) const;
    QListWidget *attendeeList() const { return _attendees; }

private:
    // Puts each participant's picture ("avatar_url") in place of its initials once it loaded.
    void loadAvatars(const Json &participants);
    void showState();

    Session *_session;
    Json _event;
    Json _calendars;
    Callbacks _callbacks;
    std::unique_ptr<CalendarEventController> _controller;
    QString _error;
    QString _savedAnswer;
    bool _busy = false;

    QLabel *_errorLabel;
    QLabel *_time;
    QLabel *_saved = nullptr;
    OrvelButton *_join = nullptr;
    OrvelButton *_guests = nullptr;
    OrvelButton *_editButton = nullptr;
    OrvelButton *_cancelButton = nullptr;
    OrvelButton *_deleteButton = nullptr;
    QList<QPushButton *> _chips;
    QListWidget *_attendees;
};
