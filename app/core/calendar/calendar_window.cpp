/*
 * Maps a view and its focused day to the dates to load, to the next focus and to a text name. The
 * functions hold no state; window() returns a range whose end day is excluded.
 */
#include "core/calendar/calendar_window.h"

#include "core/calendar/calendar_records.h"

namespace calendar_window {

DateWindow window(CalendarView view, QDate focus) {
    switch (view) {
    case CalendarView::Month: {
        const QDate first = calendar::weekStart(QDate(focus.year(), focus.month(), 1));
        // Six whole weeks hold the longest case: 31 days after six leading days make 37.
        return {first, first.addDays(42)};
    }
    case CalendarView::Week: {
        const QDate first = calendar::weekStart(focus);
        return {first, first.addDays(7)};
    }
    case CalendarView::Day:
        return {focus, focus.addDays(1)};
    case CalendarView::Agenda:
        return {focus, focus.addDays(30)};
    }
    return {focus, focus.addDays(1)};
}

QDate step(CalendarView view, QDate focus, int direction) {
    switch (view) {
    case CalendarView::Month: {
        const QDate firstOfMonth(focus.year(), focus.month(), 1);
        // Counting from the 1st avoids a shortened date: a month after 31 January would be the end
        // of February, and the focus would stay on that day number.
        return firstOfMonth.addMonths(direction);
    }
    case CalendarView::Week:
        return focus.addDays(7 * direction);
    case CalendarView::Day:
        return focus.addDays(direction);
    case CalendarView::Agenda:
        return focus.addDays(30 * direction);
    }
    return focus;
}

QString name(CalendarView view) {
    switch (view) {
    case CalendarView::Month: return QStringLiteral("month");
    case CalendarView::Week: return QStringLiteral("week");
    case CalendarView::Day: return QStringLiteral("day");
    case CalendarView::Agenda: return QStringLiteral("agenda");
    }
    return {};
}

std::optional<CalendarView> fromName(const QString &text) {
    // Searching through name() keeps both directions in agreement; a new view must be added to
    // this list too.
    for (const CalendarView view : {CalendarView::Month, CalendarView::Week, CalendarView::Day, CalendarView::Agenda}) {
        if (name(view) == text) return view;
    }
    return std::nullopt;
}

} // namespace calendar_window
