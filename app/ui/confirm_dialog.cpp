/*
 * Draws the frame that small dialogs share, dims the window behind them and lets coroutines wait
 * for their answer. Showing and hiding drive the dimming: each dialog puts at most one barrier on
 * its window's overlay layer and takes it away on hide or destruction. The awaiting functions
 * connect to both the dialog's end and its destruction before showing it, so the waiting coroutine
 * goes on even when the window takes the dialog with it. Dialogs are children of the context's
 * top-level window, which is also how openIn() finds them.
 */
#include "ui/confirm_dialog.h"

#include "core/base/async.h"
#include "ui/buttons.h"
#include "ui/label_style.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Room around the panel for its shadow; the shadow falls a little downwards.
constexpr int kShadow = 18;
// The top margin is smaller by this and the bottom one larger, 14 and 22 pixels, so the shifted
// shadow fits inside the dialog.
constexpr int kShadowDrop = 4;

} // namespace

// The context must not be null, as its window and theme are read at once. The window is kept in a
// guarded pointer because dim() may still run while it is being destroyed.
OrvelDialog::OrvelDialog(QWidget *context, const QString &title)
    : QDialog(context->window(), Qt::Dialog | Qt::FramelessWindowHint), _window(context->window()) {
    setWindowTitle(title);
    // Lets the window behind show through the margin around the panel, where only the shadow is
    // painted.
    setAttribute(Qt::WA_TranslucentBackground);
    // A dialog is a window of its own: it takes the theme of the page it was opened from, not the
    // palette of the window it belongs to.
    const auto &t = theme::of(context);
    const qreal scale = theme::textScale(context);
    setPalette(theme::palette(t));
    setFont(theme::font(t.dialog.content, scale));

    auto *column = new QVBoxLayout(this);
    // Shadow room plus the panel's own padding: 24 at the sides, 22 above and 18 below. The first
    // part has to match panelRect(), or the content shifts against the painted panel.
    column->setContentsMargins(kShadow + 24, kShadow - kShadowDrop + 22, kShadow + 24, kShadow + kShadowDrop + 18);
    column->setSpacing(12);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _title->setAccessibleDescription(QStringLiteral("header"));
    theme::styleLabel(_title, t.dialog.title, scale);
    column->addWidget(_title);
    _content = new QVBoxLayout;
    _content->setSpacing(8);
    column->addLayout(_content);
    column->addSpacing(8);
    _buttons = new QHBoxLayout;
    _buttons->setSpacing(8);
    // The stretch comes first and takes the spare width, which pushes buttons added later to the
    // end of the row.
    _buttons->addStretch();
    column->addLayout(_buttons);
    setPanelWidth(360, 480);
}

// Needed when the dialog is deleted while visible: once this destructor is done, a hide no longer
// reaches the hideEvent() here, and the barrier would stay on the window.
OrvelDialog::~OrvelDialog() { dim(false); }

void OrvelDialog::openClosedByClickOutside() {
    // Not modal: a modal dialog's window gets no pointer at all, so the click could not be seen.
    setWindowModality(Qt::NonModal);
    // Must come before the connection below, because showEvent() runs dim(true), which sets
    // _layer.
    show();
    static const char *const kHooked = "orvel.closedByClickOutside";
    // The dialog can be hidden and opened again; the property keeps a second opening from
    // connecting the same handler twice.
    if (_layer && !property(kHooked).toBool()) {
        setProperty(kHooked, true);
        connect(static_cast<OverlayLayer *>(_layer.data()), &OverlayLayer::barrierPressed, this, [this] {
            // Not while a modal dialog opened from this one (an editor) is in front.
            QWidget *modal = QApplication::activeModalWidget();
            if (isVisible() && (!modal || modal == this)) reject();
        });
    }
    raise();
    activateWindow();
}

// The limits are for the visible panel, so the shadow room of both sides is added: 360 to 480
// makes the dialog 396 to 516 wide.
void OrvelDialog::setPanelWidth(int minimum, int maximum) {
    setMinimumWidth(minimum + 2 * kShadow);
    setMaximumWidth(maximum + 2 * kShadow);
}

QRect OrvelDialog::panelRect() const {
    return rect().adjusted(kShadow, kShadow - kShadowDrop, -kShadow, -kShadow - kShadowDrop);
}

void OrvelDialog::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(panelRect());
    const qreal radius = t.dialog.radius;
    // The shadow: layers that fade outwards, the panel's shape grown a pixel at a time.
    painter.setPen(Qt::NoPen);
    QColor shade = t.color(t.colors.shadow);
    // Painted from the outside in, so the layers add up towards the panel. The opacity grows with
    // the square of the closeness: 0 at i = 18, about 0.011 at i = 9 and 0.04 at i = 1. The widest
    // layer, grown by 18 and moved down by 4, just reaches the dialog's top and bottom edges.
    for (int i = kShadow; i > 0; --i) {
        const qreal closeness = 1.0 - qreal(i) / kShadow;
        shade.setAlphaF(0.045 * closeness * closeness);
        painter.setBrush(shade);
        painter.drawRoundedRect(panel.translated(0, kShadowDrop).adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    // A theme that sets no dialog background gets its surface colour. This fill also covers the
    // shadow layers beneath the panel.
    painter.setBrush(t.dialog.background.isValid() ? t.dialog.background : t.color(t.colors.surface));
    painter.setPen(QPen(t.outline(), 1));
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void OrvelDialog::showEvent(QShowEvent *event) {
    dim(true);
    QDialog::showEvent(event);
}

void OrvelDialog::hideEvent(QHideEvent *event) {
    dim(false);
    QDialog::hideEvent(event);
}

// The window behind dims while the dialog is open, as under a modal sheet.
void OrvelDialog::dim(bool on) {
    // Keeps pushes and pops in pairs: a hide followed by the destructor calls dim(false) twice,
    // but only the first removes a barrier.
    if (on == _dimmed) return;
    _dimmed = on;
    if (on) {
        OverlayLayer *layer = _window ? OverlayLayer::of(_window) : nullptr;
        // Remembered so that the barrier is popped from the very layer it was pushed on; the
        // guarded pointer turns null if that layer is destroyed first.
        _layer = layer;
        if (layer) layer->pushBarrier();
    } else if (_layer) {
        // The layer may have gone with its window already.
        static_cast<OverlayLayer *>(_layer.data())->popBarrier();
    }
}

// ---------------------------------------------------------------- confirmation

ConfirmDialog::ConfirmDialog(QWidget *context, const Options &options) : OrvelDialog(context, options.title) {
    setObjectName(options.name);
    setWindowModality(Qt::WindowModal);
    // The dialog frees itself after closing, so it has to be created with new and not be used once
    // it has answered.
    setAttribute(Qt::WA_DeleteOnClose);
    _message = new QLabel(options.message, this);
    _message->setObjectName(QStringLiteral("dialogText"));
    // Plain text shows the message literally, even when it holds characters that look like markup.
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    content()->addWidget(_message);

    _cancel = new OrvelButton(OrvelButton::Kind::Text, options.cancelLabel, this);
    _cancel->setObjectName(QStringLiteral("cancel"));
    _confirm = new OrvelButton(OrvelButton::Kind::Filled, options.confirmLabel, this);
    _confirm->setObjectName(QStringLiteral("confirm"));
    buttons()->addWidget(_cancel);
    buttons()->addWidget(_confirm);
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QAbstractButton::clicked, this, &QDialog::accept);
    // Enter answers no: the questions asked here come before something that cannot be undone.
    _cancel->setFocus();
}

void ConfirmDialog::showEvent(QShowEvent *event) {
    OrvelDialog::showEvent(event);
    // Asked for again at each showing, since the constructor sets the focus while the dialog is
    // not yet visible.
    _cancel->setFocus(Qt::ActiveWindowFocusReason);
}

ConfirmDialog *ConfirmDialog::openIn(const QWidget *context) {
    if (!context) return nullptr;
    const auto dialogs = context->window()->findChildren<ConfirmDialog *>(Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        // A dialog that has answered is hidden but stays a child of the window until its deferred
        // deletion, so hidden ones are passed over.
        if ((*it)->isVisible()) return *it;
    }
    return nullptr;
}

QString ConfirmDialog::title() const { return titleLabel()->text(); }
QString ConfirmDialog::message() const { return _message->text(); }

// The closing handler and the destruction handler share one completer, and both run in the
// ordinary case: an accepted dialog completes with true and later, when deleted, with false. The
// result therefore relies on the first completion being the one that counts. Nothing touches the
// dialog after the wait, as it may be gone by then.
QCoro::Task<bool> confirmAction(QWidget *context, ConfirmDialog::Options options) {
    if (!context) co_return false;
    async::Completer<bool> answer;
    auto *dialog = new ConfirmDialog(context, options);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer](int result) mutable { answer.complete(result == QDialog::Accepted); });
    // The window may go first (an account switch rebuilds everything): that is a no.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(false); });
    dialog->show();
    const bool yes = co_await answer.future();
    co_return yes;
}

namespace orvel_dialogs {

// Takes over the dialog's lifetime, so it must be allocated with new. The result code is passed on
// unchanged, and destruction without an answer counts as Rejected.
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

// Returns the dialog unshown, for instance to be handed to exec(). The picker becomes its child
// and is destroyed with it, so the caller must not delete it or keep it for longer.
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

} // namespace orvel_dialogs
