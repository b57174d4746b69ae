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

namespace {

// A dialog of one picker with "Cancel" and "OK".
OrvelDialog *pickerDialog(QWidget *context, const QString &title, const QString &name, QWidget *picker) {
    auto *dialog = new OrvelDialog(context, title);
    dialog->setObjectName(name);
    picker->setParent(dialog);
    dialog->content()->addWidget(picker);
    auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *ok = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("confirm"));
    dialog->buttons()->addWidget(cancel);
    dialog->buttons()->addWidget(ok);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

} // namespace

namespace calendar_dialogs {

QCoro::Task<int> exec(QDialog *dialog) {
    async::Completer<int> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) mutable { answer.complete(result); });
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(QDialog::Rejected); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    const int result = co_await answer.future();
    co_return result;
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate current, QDate first, QDate last) {
    if (!context) co_return std::nullopt;
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("eventDate"));
    calendar->setAccessibleName(QStringLiteral("Date"));
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(current);
    auto *dialog = pickerDialog(context, QStringLiteral("Choose a date"), QStringLiteral("eventDateDialog"), calendar);
    // The dialog deletes itself once closed: the value is read as it finishes.
    auto date = std::make_shared<QDate>(current);
    QObject::connect(dialog, &QDialog::finished, calendar, [date, calendar] { *date = calendar->selectedDate(); });
    calendar->setFocus();
    const int result = co_await exec(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *date;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime current) {
    if (!context) co_return std::nullopt;
    auto *edit = new QTimeEdit;
    edit->setObjectName(QStringLiteral("eventTime"));
    edit->setAccessibleName(QStringLiteral("Time"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setTime(QTime(current.hour(), current.minute()));
    auto *dialog = pickerDialog(context, QStringLiteral("Choose a time"), QStringLiteral("eventTimeDialog"), edit);
    auto time = std::make_shared<QTime>(edit->time());
    QObject::connect(dialog, &QDialog::finished, edit, [time, edit] { *time = edit->time(); });
    edit->setFocus();
    const int result = co_await exec(dialog);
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
    cancel->setFocus();
    const int result = co_await exec(dialog);
    if (result != QDialog::Accepted || answer->isEmpty()) co_return std::nullopt;
    co_return *answer;
}

} // namespace calendar_dialogs
