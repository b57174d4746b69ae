/*
 * Raises a dialog of due reminders over a window and keeps it in step with them. A watch owned by
 * the window listens for changes of the reminders and has at most one dialog of its own open at a
 * time. The dialog listens to the same signal: a change rewrites its title, error text and list
 * height, and a count of zero closes it. Opening an alert accepts the dialog first and then hands
 * the alert to the watch's callback.
 */
#include "features/calendar/calendar_reminder_alerts.h"

#include "core/base/async.h"
#include "core/calendar/calendar_reminders.h"
#include "features/calendar/calendar_reminder_view.h"
#include "ui/theme.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace calendar_reminder_alerts {

QString title(int64_t count) {
    return count == 1 ? QStringLiteral("1 Reminder") : QString::number(count) + QStringLiteral(" Reminders");
}

namespace {

class AlertsWatch : public QObject {
public:
    AlertsWatch(QWidget *window, CalendarReminders &reminders, std::function<void(Json)> onOpen)
        : QObject(window), _window(window), _reminders(&reminders), _onOpen(std::move(onOpen)) {
        connect(&reminders, &Notifier::changed, this, &AlertsWatch::due);
        due();
    }

private:
    void due() {
        // Runs on every change, so it returns early when its dialog is already up or nothing is
        // due. The guarded pointers matter because the reminders may be destroyed before the
        // window.
        if (!_window || !_reminders || _open || _reminders->dueCount() == 0) return;
        _open = true;
        const QPointer<AlertsWatch> self(this);
        // Made without an open action, because that action has to hold the dialog; it is set
        // below, before the dialog is shown.
        auto *dialog = new CalendarReminderAlerts(_window, *_reminders, nullptr);
        // The open action needs the dialog it closes.
        const QPointer<CalendarReminderAlerts> shown(dialog);
        dialog->view()->setOnOpen([self, shown](Json alert) {
            if (shown) shown->accept();
            if (self && self->_onOpen) self->_onOpen(std::move(alert));
        });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Frees the slot however the dialog ends. Alerts that are still due bring no new dialog
        // until the next change calls due().
        connect(dialog, &QDialog::finished, this, [this] { _open = false; });
        dialog->open();
    }

    QPointer<QWidget> _window;
    QPointer<CalendarReminders> _reminders;
    std::function<void(Json)> _onOpen;
    bool _open = false;
};

} // namespace

void watch(QWidget *window, CalendarReminders &reminders, std::function<void(Json alert)> onOpen) {
    new AlertsWatch(window, reminders, std::move(onOpen));
}

} // namespace calendar_reminder_alerts

CalendarReminderAlerts::CalendarReminderAlerts(QWidget *context, CalendarReminders &reminders, OnOpen onOpen)
    : OrvelDialog(context, calendar_reminder_alerts::title(reminders.dueCount())), _reminders(&reminders) {
    setObjectName(QStringLiteral("calendar-reminder-alerts"));
    setPanelWidth(380 + 48, 380 + 48);
    _error = new QLabel(this);
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    QPalette palette = _error->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::of(context).colors.error));
    _error->setPalette(palette);
    content()->addWidget(_error);
    _view = new CalendarReminderView(reminders, calendar_reminder_view::Look::Alerts, std::move(onOpen), this);
    _view->setMinimumWidth(380);
    _view->setMinimumHeight(120);
    content()->addWidget(_view, 1);
    connect(&reminders, &Notifier::changed, this, &CalendarReminderAlerts::showState);
    showState();
    _view->setFocus(Qt::OtherFocusReason);
}

CalendarReminderAlerts::~CalendarReminderAlerts() = default;

void CalendarReminderAlerts::showState() {
    if (!_reminders) return;
    const int64_t count = _reminders->dueCount();
    if (count == 0) closeOnce();
    titleLabel()->setText(calendar_reminder_alerts::title(count));
    setWindowTitle(titleLabel()->text());
    _error->setText(_reminders->error());
    _error->setVisible(!_reminders->error().isEmpty());
    // Enough room for a few alerts; more scroll.
    const int rows = int(std::min<int64_t>(count, 4));
    // While there is no row to measure, 90 px is used. With rows of 80 px, six alerts give 4 * 80
    // = 320 px; an empty list still keeps one row of 90.
    const int row = _view->sizeHintForRow(0) > 0 ? _view->sizeHintForRow(0) : 90;
    _view->setMinimumHeight(std::max(row, rows * row));
}

void CalendarReminderAlerts::closeOnce() {
    if (_closing) return;
    _closing = true;
    // After the current turn: the change that emptied the list may still be on its way to others.
    QTimer::singleShot(0, this, [this] {
        // The user may have closed the dialog before this turn comes; then there is nothing left
        // to reject.
        if (isVisible()) reject();
    });
}
