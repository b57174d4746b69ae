#pragma once
// The event chip of the calendar's views: a box tinted with the calendar's colour, a bar of the
// colour on its left and one line of text cut with an ellipsis ("HH:mm title" for a timed event,
// the title alone for an all-day one). Titles are painted as plain text: markup in a title shows
// as typed.

#include "core/calendar/calendar_events.h"

#include <QRectF>
#include <QLocale>
#include <QString>

class QPainter;
class QWidget;

namespace calendar_chip {

inline constexpr qreal kHeight = 20;

// Dates are formatted in US English, whatever the system's locale.
const QLocale &english();

QString text(const CalendarEntry &entry);
// The title, a line break and the start as "EEE d MMM, HH:mm" (nothing after the break when the
// start cannot be read).
QString tooltip(const CalendarEntry &entry);
// The tooltip for QToolTip, which reads any text that looks like markup as markup: escaped and
// wrapped, so a title shows as typed.
QString tooltipMarkup(const CalendarEntry &entry);
void paint(QPainter &painter, const QRectF &rect, const CalendarEntry &entry, const QWidget *context,
           qreal opacity = 1.0);

} // namespace calendar_chip
