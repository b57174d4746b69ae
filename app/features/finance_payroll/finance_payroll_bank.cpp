/*
 * Reads the bank record of an employee into label and value pairs and lays them out in a small
 * dialog. One function picks and orders the pairs and the dialog only draws them, so a new field
 * needs an entry in one table. The values are read once while the dialog is built, so it does not
 * follow later changes of the employee.
 */
#include "features/finance_payroll/finance_payroll_bank.h"

#include "core/base/api.h"
#include "ui/buttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace finance_payroll {

// The table sets both the order and the labels. A field whose text comes back empty is dropped: a
// record with only "name" and "currency_code" gives two lines, Bank and Currency.
QList<std::pair<QString, QString>> bankDetailLines(const Json &employee) {
    static const std::pair<const char *, const char *> fields[] = {
        {"name", "Bank"},     {"holder", "Account holder"}, {"number", "Account number"}, {"currency_code", "Currency"},
        {"swift", "SWIFT"},   {"branch", "Branch"},         {"address", "Address"},
    };
    const Json bank = JsonValues(employee).obj("bank");
    const JsonValues values(bank);
    QList<std::pair<QString, QString>> lines;
    for (const auto &[key, label] : fields) {
        const QString text = values.text(key);
        if (!text.isEmpty()) lines.append({QString::fromLatin1(label), text});
    }
    return lines;
}

QDialog *bankDetailsDialog(const Json &employee, QWidget *parent) {
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("payrollBankDetailsDialog"));
    // Closing destroys the dialog, so a caller that keeps the pointer longer needs a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(JsonValues(employee).text("name") + QStringLiteral(" · Bank details"));
    auto *column = new QVBoxLayout(dialog);
    column->setSpacing(4);
    auto *content = new QWidget(dialog);
    content->setFixedWidth(480);
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    const auto details = bankDetailLines(employee);
    if (details.isEmpty()) {
        auto *none = new QLabel(QString::fromUtf8(kNoBankDetails), content);
        none->setObjectName(QStringLiteral("payrollNoBankDetails"));
        lines->addWidget(none);
    }
    for (const auto &[label, value] : details) {
        auto *caption = new QLabel(label, content);
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        caption->setFont(small);
        caption->setForegroundRole(QPalette::PlaceholderText);
        auto *text = new QLabel(value, content);
        text->setObjectName(QStringLiteral("payrollBankValue"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAccessibleName(label);
        text->setWordWrap(true);
        caption->setBuddy(text);
        lines->addWidget(caption);
        lines->addWidget(text);
        lines->addSpacing(6);
    }
    column->addWidget(content);
    // Made without a parent; addLayout below hands it to the dialog's column.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("payrollBankClose"));
    close->setAccessibleName(close->text());
    QObject::connect(close, &QAbstractButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // The value labels can take keyboard focus too, so Close is given it explicitly.
    close->setFocus();
    return dialog;
}

} // namespace finance_payroll
