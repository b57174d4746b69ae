/*
 * Builds one column of widgets in the constructor, then only shows, hides and relabels them as the
 * sign-in phase changes. The controller's change signal and setAddressFilled both lead to refresh,
 * which reads the phase, payload, remaining seconds and error afresh each time. The address flag
 * is the one input the panel stores itself. Theme changes take a separate path through changeEvent
 * and restyle, which touch fonts and colours but not content. The controller and the registry are
 * held by reference, so both must outlive the panel.
 */
#include "features/qr_signin_panel/qr_signin_panel.h"

#include "core/account/qr_signin.h"
#include "features/qr_signin_panel/qr_code_view.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/notice.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using theme::styleLabel;

// There is no default label, so a compiler that warns about unhandled enum values can point out a
// phase added later. sizeHint lists the phases by hand and needs the same addition.
QString titleOf(QrSignInPhase phase) {
    switch (phase) {
    case QrSignInPhase::Idle: return QStringLiteral("Sign in with your phone");
    case QrSignInPhase::Loading: return QStringLiteral("Preparing your sign-in code…");
    case QrSignInPhase::Pending: return QStringLiteral("Scan with Orvel on your phone");
    case QrSignInPhase::Rejected: return QStringLiteral("Sign-in declined on your phone");
    case QrSignInPhase::Expired: return QStringLiteral("This code has expired");
    case QrSignInPhase::Error: return QStringLiteral("Unable to sign in");
    case QrSignInPhase::Finishing: return QStringLiteral("Approved. Signing you in…");
    case QrSignInPhase::Complete: return QStringLiteral("Signed in");
    }
    return {};
}

// In these phases the ring takes the place of both the code and the icon, and the generate button
// is hidden.
bool working(QrSignInPhase phase) { return phase == QrSignInPhase::Loading || phase == QrSignInPhase::Finishing; }

QLabel *centredLine(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

QrSignInPanel::QrSignInPanel(QrSignInController &controller, const TokenSignIn &accounts, std::function<void()> onGenerate,
                             QWidget *parent)
    : QWidget(parent), _controller(controller), _accounts(accounts) {
    setObjectName(QStringLiteral("qrSignInPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _title = centredLine(QStringLiteral("qrTitle"), this);
    _title->setAccessibleDescription(QStringLiteral("header"));
    column->addWidget(_title);
    column->addSpacing(12);

    _code = new QrCodeView(216, 16, this);
    _code->setAccessibleName(QStringLiteral("Scan this code with Orvel mobile to sign in to this workspace"));
    column->addWidget(_code, 0, Qt::AlignHCenter);

    _progress = new QWidget(this);
    _progress->setFixedHeight(180);
    auto *ringBox = new QVBoxLayout(_progress);
    ringBox->setContentsMargins(0, 0, 0, 0);
    ringBox->addWidget(new ProgressRing(24, 2, _progress), 0, Qt::AlignCenter);
    column->addWidget(_progress);

    _icon = new IconView(icons::kQrCode, 56, std::nullopt, this);
    column->addWidget(_icon, 0, Qt::AlignHCenter);

    column->addSpacing(12);
    _hint = centredLine(QStringLiteral("qrHint"), this);
    column->addWidget(_hint);
    column->addSpacing(4);
    _countdown = centredLine(QStringLiteral("qrCountdown"), this);
    column->addWidget(_countdown);

    _notice = new Notice(QString(), {}, QMargins(0, 8, 0, 0), this);
    column->addWidget(_notice);

    column->addSpacing(8);
    _generate = new OrvelButton(OrvelButton::Kind::Text, QString(), this);
    _generate->setObjectName(QStringLiteral("qrGenerate"));
    _generate->setGlyph(icons::kRetry);
    connect(_generate, &QAbstractButton::clicked, this, [this, onGenerate = std::move(onGenerate)] {
        // An empty std::function throws when called, so a panel made without an action ignores the
        // click.
        if (onGenerate) onGenerate();
    });
    column->addWidget(_generate, 0, Qt::AlignHCenter);

    connect(&_controller, &Notifier::changed, this, &QrSignInPanel::refresh);
    // Both calls use the child widgets without null checks, so they must stay after the last one
    // is made.
    restyle();
    refresh();
}

void QrSignInPanel::setAddressFilled(bool filled) {
    if (filled == _addressFilled) return;
    _addressFilled = filled;
    refresh();
}

void QrSignInPanel::refresh() {
    const QrSignInPhase phase = _controller.phase();
    const bool pending = phase == QrSignInPhase::Pending;
    _title->setText(titleOf(phase));

    _code->setVisible(pending);
    // Outside Pending the empty text also clears the matrix, so an old code is not kept behind the
    // hidden view. The view ignores an unchanged text, so a refresh that only moves the countdown
    // does not encode again.
    _code->setText(pending ? _controller.payload() : QString());
    _progress->setVisible(working(phase));
    // Exactly one of code, ring and icon is shown. Expired, for example, is neither pending nor
    // working, so the icon shows with the QR glyph.
    _icon->setVisible(!pending && !working(phase));
    _icon->setCodePoint(phase == QrSignInPhase::Rejected ? icons::kDismissCircle : icons::kQrCode);

    if (phase == QrSignInPhase::Idle) {
        _hint->setText(_addressFilled ? QStringLiteral("Generate a code, then scan it with Orvel on your phone.")
                                      : QStringLiteral("Enter your workspace address to load a sign-in code."));
    } else if (pending) {
        _hint->setText(QStringLiteral("Use the same workspace on your phone, then confirm this sign-in."));
    }
    // The other phases leave the previous hint text in place, so the line has to be hidden there.
    _hint->setVisible(phase == QrSignInPhase::Idle || pending);
    _countdown->setVisible(pending);
    if (pending) _countdown->setText(QStringLiteral("Code expires in %1s").arg(_controller.remaining()));

    _notice->setMessage(_controller.error());

    const bool offered = !working(phase) && phase != QrSignInPhase::Complete;
    _generate->setVisible(offered);
    const QString label = pending ? QStringLiteral("Refresh code") : QStringLiteral("Generate a new code");
    // Comparing first keeps repeated refreshes from asking for a new layout when the label is the
    // same.
    if (_generate->text() != label) {
        _generate->setText(label);
        _generate->setAccessibleName(label);
        _generate->updateGeometry();
    }
    // The registry's busy flag is only read here, not followed, so a change in it shows at the
    // next refresh.
    _generate->setEnabled(_addressFilled && !_accounts.busy());
}

// The panel asks for the room its longest title needs on one line (and the code), so it keeps one
// width through the phases instead of shrinking to its button and wrapping its titles.
QSize QrSignInPanel::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    const QFontMetrics metrics(_title->font());
    int widest = _code->width();
    for (const auto phase : {QrSignInPhase::Idle, QrSignInPhase::Loading, QrSignInPhase::Pending, QrSignInPhase::Rejected,
                             QrSignInPhase::Expired, QrSignInPhase::Error, QrSignInPhase::Finishing, QrSignInPhase::Complete}) {
        // The 2 is slack beyond the measured text. With a code 216 wide and a longest title
        // measuring 250, the result is at least 252.
        widest = qMax(widest, metrics.horizontalAdvance(titleOf(phase)) + 2);
    }
    hint.setWidth(qMax(hint.width(), widest));
    return hint;
}

// isHidden looks at the widget's own flag, so the answer is right even while the panel itself is
// not on screen, where isVisible would be false.
bool QrSignInPanel::showsProgress() const { return !_progress->isHidden(); }

char32_t QrSignInPanel::glyph() const { return _icon->isHidden() ? 0 : _icon->codePoint(); }

void QrSignInPanel::restyle() {
    const auto &t = theme::of(this);
    styleLabel(_title, t.text.titleMedium.withSize(15).withWeight(600).withColor(t.color(t.colors.onSurface)));
    styleLabel(_hint, t.text.bodyMedium.withSize(13).withColor(t.color(t.colors.onSurface)));
    styleLabel(_countdown, t.text.bodySmall.withSize(12).withColor(t.muted()));
    _icon->setColor(t.muted());
    // sizeHint measures with the title's font, so a new font makes the old hint stale.
    updateGeometry();
}

void QrSignInPanel::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}
