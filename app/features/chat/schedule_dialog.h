#pragma once
// When to post a scheduled message: the "Schedule message" dialog with its quick choices, and the
// date and time pickers behind "Choose date and time…".
//
//     const std::optional<QDateTime> at = co_await composer_schedule::pickTime(this, QDateTime::currentDateTime());

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace composer_schedule {

// One choice of the dialog; the custom one has no time of its own.
struct Choice {
    QString label;
    std::optional<QDateTime> at;
};

// "In 30 minutes", "In 2 hours", "Tomorrow at 9:00 AM" (09:00 local time the next calendar day)
// and "Choose date and time…", from the local time now.
QList<Choice> choices(const QDateTime &now);

// The custom pickers' bounds: from today to 365 days ahead.
QDate firstDate(const QDateTime &now);
QDate lastDate(const QDateTime &now);

// Shows the dialog over the context's window; the chosen local time, or none when it was closed
// without a choice (or a picker was cancelled).
QCoro::Task<std::optional<QDateTime>> pickTime(QWidget *context, QDateTime now);

} // namespace composer_schedule
