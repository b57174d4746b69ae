/*
 * Asks for a posting time in up to three dialogs, run one after another by a single coroutine. The
 * first offers the quick choices, and one that carries a time ends the flow at once; the custom
 * one leads on to a date picker and then a time picker, whose values are joined at the end. Dialog
 * results are passed through shared values, because the widgets may be gone when the coroutine
 * resumes.
 */
#include "features/chat/schedule_dialog.h"

#include "ui/buttons.h"
#include "ui/confirm_dialog.h"

#include <QCalendarWidget>
#include <QPointer>
#include <memory>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// 365 days of 86,400 seconds.
constexpr qint64 kYearSeconds = 31536000;

} // namespace

namespace composer_schedule {

// pickTime() uses the position in this list as the button index, and takes an entry without a time
// as the request for the pickers. "Tomorrow" follows the calendar date: at 23:50 it is 9 hours 10
// minutes away, at 00:10 it is 32 hours 50 minutes away.
QList<Choice> choices(const QDateTime &now) {
    const QDateTime tomorrowNine(now.date().addDays(1), QTime(9, 0), now.timeSpec());
    return {
        {QStringLiteral("In 30 minutes"), now.addSecs(1800)},
        {QStringLiteral("In 2 hours"), now.addSecs(7200)},
        {QStringLiteral("Tomorrow at 9:00 AM"), tomorrowNine},
        {QStringLiteral("Choose date and time…"), std::nullopt},
    };
}

QDate firstDate(const QDateTime &now) { return now.date(); }

// Counts days, not a calendar year: from 1 March 2027 the last date is 29 February 2028.
QDate lastDate(const QDateTime &now) { return now.addSecs(kYearSeconds).date(); }

// The time is taken by value so it outlives the suspensions, and every dialog works from the same
// moment however long the user takes.
QCoro::Task<std::optional<QDateTime>> pickTime(QWidget *context, QDateTime now) {
    if (!context) co_return std::nullopt;
    QPointer<QWidget> guard(context);
    const QList<Choice> offered = choices(now);

    auto *dialog = new OrvelDialog(context, QStringLiteral("Schedule message"));
    dialog->setObjectName(QStringLiteral("scheduleDialog"));
    // Stays -1 until a choice is clicked; shared so it can still be read after the dialog is
    // deleted.
    auto chosen = std::make_shared<int>(-1);
    for (int i = 0; i < offered.size(); ++i) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, offered[i].label, dialog);
        button->setObjectName(QStringLiteral("scheduleChoice%1").arg(i));
        QObject::connect(button, &QAbstractButton::clicked, dialog, [dialog, chosen, i] {
            *chosen = i;
            dialog->accept();
        });
        dialog->content()->addWidget(button);
    }
    auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    dialog->buttons()->addWidget(cancel);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    const int result = co_await orvel_dialogs::exec(dialog);
    // The context may be destroyed while a dialog is open, so the guard is checked after each
    // wait, before the next dialog is opened over it.
    if (!guard || result != QDialog::Accepted || *chosen < 0) co_return std::nullopt;
    if (offered[*chosen].at) co_return offered[*chosen].at;

    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("scheduleDate"));
    calendar->setMinimumDate(firstDate(now));
    calendar->setMaximumDate(lastDate(now));
    calendar->setSelectedDate(now.date());
    auto *dateDialog = orvel_dialogs::pickerDialog(guard, QStringLiteral("Choose a date"), QStringLiteral("scheduleDateDialog"), calendar);
    // The dialogs delete themselves once closed: their values are read as they finish.
    auto date = std::make_shared<QDate>(now.date());
    QObject::connect(dateDialog, &QDialog::finished, calendar, [date, calendar] { *date = calendar->selectedDate(); });
    const int dateResult = co_await orvel_dialogs::exec(dateDialog);
    if (!guard || dateResult != QDialog::Accepted) co_return std::nullopt;

    auto *timeEdit = new QTimeEdit;
    timeEdit->setObjectName(QStringLiteral("scheduleTime"));
    const QTime inAnHour = now.addSecs(3600).time();
    // Starts an hour ahead with the seconds cut off: 14:20:35 gives 15:20.
    timeEdit->setTime(QTime(inAnHour.hour(), inAnHour.minute()));
    auto *timeDialog = orvel_dialogs::pickerDialog(guard, QStringLiteral("Choose a time"), QStringLiteral("scheduleTimeDialog"), timeEdit);
    auto time = std::make_shared<QTime>(timeEdit->time());
    QObject::connect(timeDialog, &QDialog::finished, timeEdit, [time, timeEdit] { *time = timeEdit->time(); });
    const int timeResult = co_await orvel_dialogs::exec(timeDialog);
    if (!guard || timeResult != QDialog::Accepted) co_return std::nullopt;
    co_return QDateTime(*date, QTime(time->hour(), time->minute()), now.timeSpec());
}

} // namespace composer_schedule
