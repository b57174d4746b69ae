#include "ui/confirm_dialog.h"

#include "core/base/async.h"
#include "ui/buttons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(QWidget *window, const Options &options) : QDialog(window) {
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(options.title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    const auto &t = theme::of(window);
    const qreal scale = theme::textScale(window);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    _title = new QLabel(options.title, this);
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _title->setFont(theme::font(t.dialog.title, scale));
    column->addWidget(_title);
    _message = new QLabel(options.message, this);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setFont(theme::font(t.dialog.content, scale));
    column->addWidget(_message);
    column->addSpacing(8);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _cancel = new OrvelButton(OrvelButton::Kind::Text, options.cancelLabel, this);
    _cancel->setObjectName(QStringLiteral("cancel"));
    _confirm = new OrvelButton(OrvelButton::Kind::Filled, options.confirmLabel, this);
    _confirm->setObjectName(QStringLiteral("confirm"));
    actions->addWidget(_cancel);
    actions->addWidget(_confirm);
    column->addLayout(actions);
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QAbstractButton::clicked, this, &QDialog::accept);
    // Enter answers no: the questions asked here come before something that cannot be undone.
    _cancel->setFocus();
    setMinimumWidth(360);
    setMaximumWidth(480);
}

ConfirmDialog *ConfirmDialog::openIn(const QWidget *context) {
    if (!context) return nullptr;
    const auto dialogs = context->window()->findChildren<ConfirmDialog *>(Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if ((*it)->isVisible()) return *it;
    }
    return nullptr;
}

QString ConfirmDialog::title() const { return _title->text(); }
QString ConfirmDialog::message() const { return _message->text(); }

QCoro::Task<bool> confirmAction(QWidget *context, ConfirmDialog::Options options) {
    if (!context) co_return false;
    async::Completer<bool> answer;
    auto *dialog = new ConfirmDialog(context->window(), options);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer](int result) mutable { answer.complete(result == QDialog::Accepted); });
    // The window may go first (an account switch rebuilds everything): that is a no.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(false); });
    dialog->show();
    const bool yes = co_await answer.future();
    co_return yes;
}
