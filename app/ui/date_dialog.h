#pragma once
// The one calendar of the typed-date fields: a month calendar in a small dialog, limited to the
// days from 1 January 1900 to 1 January 2200, where the business forms keep their dates.

#include <QDate>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace date_dialog {

inline const QDate kFirstDay(1900, 1, 1);
inline const QDate kLastDay(2200, 1, 1);

// Opens the calendar over the context's window on start; completes with the chosen day, or none
// when it closed without one (Cancel, Escape, the context going away).
QCoro::Task<std::optional<QDate>> chooseDate(QWidget *context, QString title, QDate start);

// The day the calendar of a date field opens on: the field's date (an ISO date, or the date of an
// ISO date and time) when it lies within the calendar's range, else today.
QDate calendarStart(const QString &text, QDate today);

} // namespace date_dialog
