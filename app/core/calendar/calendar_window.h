#pragma once
// The calendar page's views and the date window each one loads around the focused day, and where
// "Previous" and "Next" move the focus. Windows are whole local days: their bounds are the days'
// starts (QDate::startOfDay), so a window across a change of the clocks keeps whole days.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

enum class CalendarView { Month, Week, Day, Agenda };

namespace calendar_window {

struct DateWindow {
    QDate first;
    QDate end; // exclusive
    QDateTime from() const { return first.startOfDay(Qt::LocalTime); }
    QDateTime to() const { return end.startOfDay(Qt::LocalTime); }
};

// Month: 42 days from the Monday on or before the 1st; week: 7 days from the focus's Monday;
// day: the focused day; agenda: 30 days from the focused day.
DateWindow window(CalendarView view, QDate focus);
// The focus one step back (-1) or forward (+1): the 1st of the previous or next month, seven days,
// one day, or thirty days.
QDate step(CalendarView view, QDate focus, int direction);

// "month", "week", "day", "agenda"; and back (none for another text).
QString name(CalendarView view);
std::optional<CalendarView> fromName(const QString &name);

} // namespace calendar_window
