/*
 * Asks the user when a mail should be sent and hands the chosen moment back through a coroutine.
 * mailSchedule() opens a dialog with two ready answers and two typed fields; whichever is used
 * completes one shared answer, which the coroutine waits for at its end. nextDay(),
 * tomorrowMorning() and typed() hold the date rules and take the current time as an argument, so
 * they read no clock themselves. A dialog that is cancelled, closed or destroyed answers none.
 */
#include "features/mail/mail_schedule.h"

#include "core/base/async.h"
#include "core/base/clock.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QVBoxLayout>

namespace mail_schedule {

QString invalidMessage() { return QStringLiteral("Enter a valid future date and time."); }

// The change to local time comes before the date is read: at 23:30 UTC on 9 March a machine two
// hours ahead already has 10 March, so the next day is 11 March.
QDate nextDay(const QDateTime &now) { return now.toLocalTime().date().addDays(1); }

QDateTime tomorrowMorning(const QDateTime &now) {
    return QDateTime(nextDay(now), QTime(9, 0), Qt::LocalTime);
}

std::optional<QDateTime> typed(const QString &date, const QString &time, const QDateTime &now) {
    const QDate day = QDate::fromString(date.trimmed(), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(time.trimmed(), QStringLiteral("HH:mm"));
    if (!day.isValid() || !clock.isValid()) return std::nullopt;
    const QDateTime at(day, clock, Qt::LocalTime);
    // A time skipped by a clock change comes back moved (or invalid): it was never on that day.
    if (!at.isValid() || at.date() != day || at.time() != clock) return std::nullopt;
    // Equal counts as past. Typed times carry no seconds, so at 09:00:30 a typed 09:00 for today
    // is refused too.
    if (at <= now) return std::nullopt;
    return at;
}

QCoro::Task<std::optional<QDateTime>> mailSchedule(QWidget *context, Clock &clock) {
    if (!context) co_return std::nullopt;
    async::Completer<std::optional<QDateTime>> answer;
    const QDateTime opened = clock.now();
    auto *dialog = new OrvelDialog(context, QStringLiteral("Schedule send"));
    dialog->setObjectName(QStringLiteral("mailScheduleDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setPanelWidth(320, 360);
    // The answer is completed before accept(), because accept() emits finished, whose handler
    // below completes the same answer with none. The first completion has to be the one that
    // counts.
    auto finish = [answer, dialog](std::optional<QDateTime> at) mutable {
        answer.complete(at);
        dialog->accept();
    };
    auto *hour = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("In one hour"), dialog);
    hour->setObjectName(QStringLiteral("mailScheduleHour"));
    // Counted from the click, not from the opening of the dialog. The clock is held by reference
    // and must outlive the dialog.
    QObject::connect(hour, &QAbstractButton::clicked, dialog, [finish, &clock]() mutable {
        finish(clock.now().addSecs(3600).toLocalTime());
    });
    auto *morning = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Tomorrow at 9:00 AM"), dialog);
    morning->setObjectName(QStringLiteral("mailScheduleMorning"));
    // Uses the moment of opening, the same one that fills the date field below, so button and
    // field name the same day.
    QObject::connect(morning, &QAbstractButton::clicked, dialog, [finish, opened]() mutable { finish(tomorrowMorning(opened)); });
    auto *line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    auto *date = new OrvelInput({.label = QStringLiteral("Date"), .hint = QStringLiteral("YYYY-MM-DD"), .autofocus = true,
                                 .showCounter = false},
                                dialog);
    date->setObjectName(QStringLiteral("mailScheduleDate"));
    date->setText(nextDay(opened).toString(QStringLiteral("yyyy-MM-dd")));
    auto *time = new OrvelInput({.label = QStringLiteral("Time"), .hint = QStringLiteral("HH:MM (24-hour)"), .showCounter = false},
                                dialog);
    time->setObjectName(QStringLiteral("mailScheduleTime"));
    time->setText(QStringLiteral("09:00"));
    auto *note = new QLabel(QStringLiteral("Your local time"), dialog);
    auto *notice = new Notice(QString(), {}, std::nullopt, dialog);
    notice->setObjectName(QStringLiteral("mailScheduleError"));
    for (QWidget *widget : std::initializer_list<QWidget *>{hour, morning, line, date, time, note, notice}) {
        dialog->content()->addWidget(widget);
    }
    auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), dialog);
    auto *use = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Use this time"), dialog);
    use->setObjectName(QStringLiteral("mailScheduleUse"));
    dialog->buttons()->addWidget(cancel);
    dialog->buttons()->addWidget(use);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    // The time is checked against the clock at the click, as the dialog may have stood open for a
    // while. A refused entry leaves the dialog open with its text.
    QObject::connect(use, &QAbstractButton::clicked, dialog, [finish, date, time, notice, &clock]() mutable {
        const std::optional<QDateTime> at = typed(date->text(), time->text(), clock.now());
        if (!at) {
            notice->setMessage(invalidMessage());
            return;
        }
        finish(at);
    });
    QObject::connect(dialog, &QDialog::finished, [answer]() mutable { answer.complete(std::nullopt); });
    // A dialog deleted along with its parent never emits finished; without this the waiting
    // coroutine would not resume.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->open();
    co_return co_await answer.future();
}

} // namespace mail_schedule
