#pragma once
// The due-reminders dialog the main window raises: "1 Reminder" or "<n> Reminders", the error of
// the last refresh or action, and the alerts (open, dismiss, snooze). It follows its reminders on
// every change and closes itself once the last alert is gone.
//
//     auto *dialog = new CalendarReminderAlerts(window, reminders, [](Json alert) { ... });
//     dialog->open();

#include "core/base/json.h"
#include "ui/confirm_dialog.h"

#include <QPointer>
#include <functional>

class CalendarReminders;
class CalendarReminderView;
class QLabel;

namespace calendar_reminder_alerts {

// "1 Reminder", else the count and " Reminders".
QString title(int64_t count);

// Raises the dialog over the window whenever the reminders hold due alerts and the dialog this
// watch raised is not open; one at a time, however many changes arrive meanwhile. Opening an alert
// closes the dialog, then calls onOpen. The watch ends with the window.
void watch(QWidget *window, CalendarReminders &reminders, std::function<void(Json alert)> onOpen);

} // namespace calendar_reminder_alerts

class CalendarReminderAlerts : public OrvelDialog {
    Q_OBJECT
public:
    using OnOpen = std::function<void(Json alert)>;

    CalendarReminderAlerts(QWidget *context, CalendarReminders &reminders, OnOpen onOpen);
    ~CalendarReminderAlerts() override;

    CalendarReminderView *view() const { return _view; }
    QLabel *errorLabel() const { return _error; }
    bool closing() const { return _closing; }

private:
    void showState();
    // Once: after the current turn, unless already closing.
    void closeOnce();

    QPointer<CalendarReminders> _reminders;
    QLabel *_error;
    CalendarReminderView *_view;
    bool _closing = false;
};
