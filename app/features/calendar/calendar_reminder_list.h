#pragma once
// The calendar page's "Reminders" sheet: the page bar "Reminders" over the due alerts of the
// account (open, dismiss, snooze), the error of the last refresh or action, and "You're all caught
// up." when none is due. "Refresh reminders" (or F5) reads them again, as pulling the list does on
// a touch screen.

#include "core/base/json.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class CalendarReminders;
class CalendarReminderView;
class OrvelButton;
class QLabel;

class CalendarReminderList : public QWidget {
    Q_OBJECT
public:
    using OnOpen = std::function<void(Json alert)>;

    CalendarReminderList(CalendarReminders &reminders, OnOpen onOpen, QWidget *parent = nullptr);

    CalendarReminderView *view() const { return _view; }
    QLabel *errorLabel() const { return _error; }
    QLabel *caughtUpLabel() const { return _caughtUp; }
    OrvelButton *refreshButton() const { return _refresh; }

private:
    void showState();

    QPointer<CalendarReminders> _reminders;
    QLabel *_error;
    QLabel *_caughtUp;
    CalendarReminderView *_view;
    OrvelButton *_refresh;
};

namespace calendar_reminder_list {

// The sheet as the calendar page shows it: the page bar "Reminders" above the list.
QWidget *sheet(CalendarReminders &reminders, CalendarReminderList::OnOpen onOpen);

} // namespace calendar_reminder_list
