#pragma once
// The small questions the event editor and the event details ask over the window: a date, a time
// of day, and the scope of a change to a recurring event. Each completes with the answer, or none
// when the dialog was dismissed.

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace calendar_dialogs {

// A month calendar (object name "eventDate") limited to first..last, with "Cancel" and "OK".
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate current, QDate first, QDate last);
// A time of day in hours and minutes (object name "eventTime"), with "Cancel" and "OK".
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime current);

// "<verb> recurring event": "Apply this change to this occurrence or the entire series?" with
// "Cancel", "This occurrence" (only when offered) and "Entire series". The answer is
// "occurrence" or "series".
QCoro::Task<std::optional<QString>> askScope(QWidget *context, QString verb, bool offerOccurrence);

} // namespace calendar_dialogs
