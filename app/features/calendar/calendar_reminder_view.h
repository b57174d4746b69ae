#pragma once
// The due alerts of a CalendarReminders as a list view over its model, for the alerts dialog and
// the calendar page's reminder list. Each row is painted: the title (plain text) as a link that
// opens the event, the timing under it, and the "Dismiss" and "Snooze" buttons (a menu of the
// alert's snooze choices, built when it opens). Both buttons are disabled while the alert's
// dismiss or snooze runs.
//
// Keyboard: the rows take the focus; Enter opens the alert, Delete dismisses it, S (or the Menu
// key) opens its snooze menu.

#include "core/base/json.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class CalendarReminders;
class QMenu;

namespace calendar_reminder_view {

enum class Look {
    Alerts, // the dialog: filled "Dismiss", then the snooze menu
    List,   // the page's list: a bordered box per alert, outlined "Dismiss" first
};

// The snooze menu of an alert: "5 minutes" … "60 minutes", and "At start time" while the event is
// ahead; choosing one snoozes the alert by it.
QMenu *snoozeMenu(CalendarReminders *reminders, const Json &alert, QWidget *parent);

} // namespace calendar_reminder_view

class CalendarReminderDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Parts {
        QRect title;
        QRect timing;
        QRect dismiss;
        QRect snooze;
    };

    CalendarReminderDelegate(calendar_reminder_view::Look look, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // Where a row's parts are, for a row's rectangle and the font of its view.
    Parts parts(const QRect &row, const QFont &font) const;

private:
    calendar_reminder_view::Look _look;
};

class CalendarReminderView : public QListView {
    Q_OBJECT
public:
    using OnOpen = std::function<void(Json alert)>;

    CalendarReminderView(CalendarReminders &reminders, calendar_reminder_view::Look look, OnOpen onOpen,
                         QWidget *parent = nullptr);

    // The parts of a row as shown now, in the viewport's coordinates.
    CalendarReminderDelegate::Parts partsOf(int row) const;
    // The row's snooze menu, opened under its button; null for no row or a row in flight.
    QMenu *showSnooze(int row);
    void openAlert(int row);
    void dismiss(int row);
    void setOnOpen(OnOpen onOpen) { _onOpen = std::move(onOpen); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool busy(int row) const;

    QPointer<CalendarReminders> _reminders;
    CalendarReminderDelegate *_delegate;
    OnOpen _onOpen;
};
