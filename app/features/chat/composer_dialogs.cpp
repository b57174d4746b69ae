/*
 * Turns a dialog's two endings into one awaited result: copies of a single completer sit in both
 * signal handlers.
 */
#include "features/chat/composer_dialogs.h"

#include "core/base/async.h"

namespace composer_dialogs {

QCoro::Task<int> exec(QDialog *dialog) {
    async::Completer<int> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) mutable { answer.complete(result); });
    // Also runs after a normal finish, once WA_DeleteOnClose has deleted the dialog.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(QDialog::Rejected); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    const int result = co_await answer.future();
    co_return result;
}

} // namespace composer_dialogs
