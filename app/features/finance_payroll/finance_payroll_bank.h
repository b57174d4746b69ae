#pragma once
// The bank details of one employee, as the payroll batch page shows them in a dialog: each field
// of the employee's "bank" record that is not empty, as selectable text under its label, or the
// one line saying nothing is on file.

#include "core/base/json.h"

#include <QList>
#include <QString>
#include <utility>

class QDialog;
class QWidget;

namespace finance_payroll {

inline constexpr auto kNoBankDetails = "No bank details are on file.";

// The (label, value) lines of the bank record, in the dialog's order; empty when nothing is on file.
QList<std::pair<QString, QString>> bankDetailLines(const Json &employee);

// The dialog (window-modal, deleted when closed), not yet shown.
QDialog *bankDetailsDialog(const Json &employee, QWidget *parent);

} // namespace finance_payroll
