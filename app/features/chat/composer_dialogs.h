#pragma once
// Awaiting the composer's small dialogs: each is shown window-modal and completes with its result
// code when it finishes, or with Rejected when it goes with its window first.

#include <QDialog>
#include <qcoro/qcorotask.h>

namespace composer_dialogs {

// Shows the dialog (which deletes itself when closed) and completes with its result.
QCoro::Task<int> exec(QDialog *dialog);

} // namespace composer_dialogs
