/*
 * Asks three questions in dialogs, as coroutines that build the widgets, suspend in exec() until
 * the dialog finishes and return the answer or nullopt. The answer travels in a shared_ptr held by
 * both the signal handler and the coroutine, so it outlives the widgets. A null context gives
 * nullopt before anything is created.
 */
#include "features/calendar/calendar_dialogs.h"

#include "core/base/async.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <memory>

namespace calendar_dialogs {

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate current, QDate first, QDate last) {
    if (!context) co_return std::nullopt;
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("eventDate"));
    calendar->setAccessibleName(QStringLiteral("Date"));
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(current);
    auto *dialog = orvel_dialogs::pickerDialog(context, QStringLiteral("Choose a date"), QStringLiteral("eventDateDialog"), calendar);
    // The dialog deletes itself once closed: the value is read as it finishes.
    auto date = std::make_shared<QDate>(current);
    // The calendar is the connection's context object, so the handler cannot run once the widget
    // it reads is gone.
    QObject::connect(dialog, &QDialog::finished, calendar, [date, calendar] { *date = calendar->selectedDate(); });
    calendar->setFocus();
    const int result = co_await orvel_dialogs::exec(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *date;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime current) {
    if (!context) co_return std::nullopt;
    auto *edit = new QTimeEdit;
    edit->setObjectName(QStringLiteral("eventTime"));
    edit->setAccessibleName(QStringLiteral("Time"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    // Seconds are dropped (09:41:37 opens as 09:41), because the field shows none and the user
    // could not see or correct them.
    edit->setTime(QTime(current.hour(), current.minute()));
    auto *dialog = orvel_dialogs::pickerDialog(context, QStringLiteral("Choose a time"), QStringLiteral("eventTimeDialog"), edit);
    auto time = std::make_shared<QTime>(edit->time());
    QObject::connect(dialog, &QDialog::finished, edit, [time, edit] { *time = edit->time(); });
    edit->setFocus();
    const int result = co_await orvel_dialogs::exec(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return QTime(time->hour(), time->minute());
}

QCoro::Task<std::optional<QString>> askScope(QWidget *context, QString verb, bool offerOccurrence) {
    if (!context) co_return std::nullopt;
    auto *dialog = new OrvelDialog(context, verb + QStringLiteral(" recurring event"));
    dialog->setObjectName(QStringLiteral("scopeDialog"));
    auto *question = new QLabel(QStringLiteral("Apply this change to this occurrence or the entire series?"), dialog);
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    dialog->content()->addWidget(question);
    auto answer = std::make_shared<QString>();
    const auto button = [&](const QString &label, const QString &name, const QString &value, OrvelButton::Kind kind) {
        auto *made = new OrvelButton(kind, label, dialog);
        made->setObjectName(name);
        // The handler keeps its own copies: value is a reference to a temporary that ends with the
        // button() call, while the click comes later. An empty value marks the refusing button and
        // rejects the dialog; any other value accepts it.
        QObject::connect(made, &QAbstractButton::clicked, dialog, [dialog, answer, value] {
            *answer = value;
            if (value.isEmpty()) {
                dialog->reject();
            } else {
                dialog->accept();
            }
        });
        dialog->buttons()->addWidget(made);
        return made;
    };
    OrvelButton *cancel = button(QStringLiteral("Cancel"), QStringLiteral("cancel"), QString(), OrvelButton::Kind::Text);
    if (offerOccurrence) {
        button(QStringLiteral("This occurrence"), QStringLiteral("occurrence"), QStringLiteral("occurrence"),
               OrvelButton::Kind::Outlined);
    }
    button(QStringLiteral("Entire series"), QStringLiteral("series"), QStringLiteral("series"), OrvelButton::Kind::Filled);
    // Focus starts on the choice that changes nothing.
    cancel->setFocus();
    const int result = co_await orvel_dialogs::exec(dialog);
    // A dialog dismissed without a button leaves the answer empty, so it ends as nullopt just as
    // "Cancel" does.
    if (result != QDialog::Accepted || answer->isEmpty()) co_return std::nullopt;
    co_return *answer;
}

} // namespace calendar_dialogs
