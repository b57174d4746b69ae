/*
 * Shows a notice with a restore button while the account registry reports a deferred restore, and
 * hides it otherwise. The registry's change signal drives refresh(), which sets visibility and the
 * button's state; palette changes drive restyle().
 */
#include "features/login/deferred_restore_notice.h"

#include "core/account/account_registry.h"
#include "core/base/async.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

DeferredRestoreNotice::DeferredRestoreNotice(AccountRegistry &auth, QWidget *parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("deferredRestoreNotice"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(4);
    _text = new QLabel(QStringLiteral("Your saved accounts have been kept. Sign in below, or try restoring them again."), this);
    _text->setWordWrap(true);
    column->addWidget(_text);
    _restore = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Restore saved accounts"), this);
    _restore->setObjectName(QStringLiteral("restoreSavedAccounts"));
    _restore->setGlyph(icons::kRetry);
    connect(_restore, &QAbstractButton::clicked, this, [this] {
        // The restore never fails: its outcome shows in the registry's state.
        if (!_auth.busy() && !_auth.restoring()) async::spawn(_auth.restore(true));
    });
    column->addWidget(_restore, 0, Qt::AlignLeft);
    connect(&_auth, &Notifier::changed, this, &DeferredRestoreNotice::refresh);
    restyle();
    // The signal reports only later changes, so the present state is read once here.
    refresh();
}

void DeferredRestoreNotice::refresh() {
    setVisible(_auth.restoreDeferred());
    // The same condition is checked again on a press, before a restore starts.
    _restore->setEnabled(!_auth.busy() && !_auth.restoring());
}

void DeferredRestoreNotice::restyle() {
    const auto &t = theme::of(this);
    _text->setFont(theme::font(t.text.bodyMedium, theme::textScale(this)));
    // Changes a copy of the label's palette, so its other colours stay.
    QPalette palette = _text->palette();
    palette.setColor(QPalette::WindowText, t.color(t.colors.onSurface));
    _text->setPalette(palette);
}

void DeferredRestoreNotice::changeEvent(QEvent *event) {
    // restyle() sets the label's palette, not this widget's, so it does not bring this event back
    // here.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}
