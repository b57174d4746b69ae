/*
 * Shows call dialogs as coroutines: each opens a window, then suspends until the user is done with
 * it. A Completer is shared between the dialog's signals and the waiting coroutine; finished
 * brings the answer, and destroyed ends the wait when the dialog goes without finishing, for
 * instance together with its parent. install() registers both functions as the dialogs the call
 * code opens.
 */
#include "features/calls/call_dialogs_ui.h"

#include "core/base/async.h"
#include "core/calls/call_dialogs.h"
#include "core/calls/calls_module.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace call_ui {

void install() {
    // The static's initialiser runs once however often install() is called, so the hooks are not
    // registered twice.
    static const bool installed = [] {
        call_dialogs::install(&chooseEntry, &showText);
        calls::plugStandIn();
        return true;
    }();
    (void)installed;
}

QCoro::Task<std::optional<int>> chooseEntry(QWidget *context, QString title, QStringList entries) {
    if (!context) co_return std::nullopt;
    async::Completer<std::optional<int>> answer;
    auto *dialog = new OrvelDialog(context, title);
    dialog->setObjectName(QStringLiteral("callChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *list = new QListWidget;
    list->setAccessibleName(title);
    list->addItems(entries);
    list->setCurrentRow(0);
    // Allows 36 px per entry, for two rows at least and 320 px at most: one entry gives 72, five
    // give 180, nine would give 324 and are held at 320.
    list->setMinimumHeight(std::min(320, 36 * int(std::max<qsizetype>(entries.size(), 2))));
    dialog->content()->addWidget(list);
    auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"));
    auto *choose = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Choose"));
    // An empty list has no row to accept, which leaves Cancel as the way out.
    choose->setEnabled(!entries.isEmpty());
    dialog->buttons()->addWidget(cancel);
    dialog->buttons()->addWidget(choose);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(choose, &QAbstractButton::clicked, dialog, &QDialog::accept);
    QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, list](int result) mutable {
        if (result == QDialog::Accepted && list->currentRow() >= 0) {
            answer.complete(list->currentRow());
        } else {
            answer.complete(std::nullopt);
        }
    });
    // Captures the completer alone, because the list is already deleted when this signal comes. It
    // also fires after a normal close, so the code relies on a second complete() leaving the first
    // answer in place.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->show();
    list->setFocus(Qt::OtherFocusReason);
    const std::optional<int> chosen = co_await answer.future();
    co_return chosen;
}

QCoro::Task<> showText(QWidget *context, QString title, QString text) {
    if (!context) co_return;
    async::Completer<> closed;
    auto *dialog = new OrvelDialog(context, title);
    dialog->setObjectName(QStringLiteral("callDiagnostics"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *body = new QPlainTextEdit(text);
    body->setReadOnly(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setAccessibleName(title);
    body->setMinimumHeight(160);
    dialog->content()->addWidget(body);
    auto *copy = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Copy"));
    auto *close = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Close"));
    dialog->buttons()->addWidget(copy);
    dialog->buttons()->addWidget(close);
    // Copy leaves the dialog open.
    QObject::connect(copy, &QAbstractButton::clicked, dialog, [text] { QApplication::clipboard()->setText(text); });
    QObject::connect(close, &QAbstractButton::clicked, dialog, &QDialog::accept);
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) mutable { closed.complete(); });
    // Without this the awaiting coroutine would stay suspended if the dialog were deleted while
    // open.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(); });
    dialog->show();
    close->setFocus(Qt::OtherFocusReason);
    co_await closed.future();
}

} // namespace call_ui
