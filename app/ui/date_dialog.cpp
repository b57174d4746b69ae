/*
 * Asks for a day in a calendar dialog and hands the answer back through a coroutine. chooseDate
 * builds the dialog, which deletes itself on closing, and waits on a completer that two signals
 * can complete: finished with the selected day or none, destroyed with none. calendarStart works
 * out the day to open on from a field's text.
 */
#include "ui/date_dialog.h"

#include "core/base/async.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

class DateDialog : public OrvelDialog {
public:
    DateDialog(QWidget *context, const QString &title, QDate start) : OrvelDialog(context, title) {
        _calendar = new QCalendarWidget(this);
        _calendar->setDateRange(date_dialog::kFirstDay, date_dialog::kLastDay);
        _calendar->setSelectedDate(start);
        _calendar->setGridVisible(false);
        content()->addWidget(_calendar);
        auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
        auto *ok = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("OK"), this);
        buttons()->addWidget(cancel);
        buttons()->addWidget(ok);
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
        connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
        // A double click or Enter on a day accepts it without the OK button.
        connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
        setPanelWidth(320, 420);
    }
    QCalendarWidget *calendar() const { return _calendar; }

private:
    QCalendarWidget *_calendar;
};

} // namespace

namespace date_dialog {

QCoro::Task<std::optional<QDate>> chooseDate(QWidget *context, QString title, QDate start) {
    auto *dialog = new DateDialog(context, title, start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    async::Completer<std::optional<QDate>> answer;
    QPointer<DateDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, guard](int result) mutable {
        answer.complete(result == QDialog::Accepted && guard ? std::optional<QDate>(guard->calendar()->selectedDate()) : std::nullopt);
    });
    // Without this the awaiting caller would stay suspended if the dialog were destroyed along
    // with its parent before it finished.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->show();
    co_return co_await answer.future();
}

QDate calendarStart(const QString &text, QDate today) {
    QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!date.isValid()) {
        const QDateTime moment = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        if (moment.isValid()) date = moment.date();
    }
    // 1899-12-31 parses but lies before kFirstDay, so it gives today just as unreadable text does.
    if (!date.isValid() || date < kFirstDay || date > kLastDay) return today;
    return date;
}

} // namespace date_dialog
