/*
 * Lays out a warning icon, a wrapped message and an optional retry button in a row on a tinted
 * background. New text goes through setMessage(), from the constructor too: it fills the label,
 * shows or hides the widget, then lets restyle() work out margins, font and size limits.
 * paintEvent() derives padding and margin again by itself, so a change to those values has to be
 * made in both places.
 */
#include "ui/notice.h"

#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

Notice::Notice(const QString &message, std::function<void()> onRetry, std::optional<QMargins> margin, QWidget *parent)
    : QWidget(parent), _margin(margin) {
    setObjectName(QStringLiteral("notice"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    auto *icon = new IconView(icons::kWarning, 20, QColor::fromRgba(theme::kAmber), this);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    _label = new QLabel(this);
    _label->setWordWrap(true);
    _label->setTextFormat(Qt::PlainText);
    row->addWidget(_label, 1);
    // Without a callback no button is made and retryButton() stays null.
    if (onRetry) {
        _retry = new IconButton(icons::kRetry, QStringLiteral("Retry"), this);
        connect(_retry, &QAbstractButton::clicked, this, std::move(onRetry));
        row->addWidget(_retry, 0, Qt::AlignVCenter);
    }
    // Comes last because it writes to _label and restyles the layout.
    setMessage(message);
}

void Notice::setMessage(const QString &message) {
    _label->setText(message);
    // Read out when shown: the notice is a live region for assistive technology.
    setAccessibleName(message);
    setVisible(!message.isEmpty());
    restyle();
}

QString Notice::message() const { return _label->text(); }

void Notice::restyle() {
    const bool desktop = theme::desktopLayout(this);
    const auto &t = theme::of(this);
    const int padding = desktop ? 8 : 12;
    const QMargins margin = _margin.value_or(QMargins(padding, padding, padding, padding));
    // On the desktop with no margin given, the content starts 8 + 8 = 16 pixels from the edge,
    // while the tint painted behind it starts at 8.
    layout()->setContentsMargins(margin + QMargins(padding, padding, padding, padding));
    _label->setFont(theme::font(t.text.bodyMedium.withSize(13), theme::textScale(this)));
    // setFixedSize() pins minimum and maximum alike, so both are lifted when a message returns;
    // otherwise the notice would stay at zero size.
    if (message().isEmpty()) setFixedSize(0, 0);
    else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void Notice::paintEvent(QPaintEvent *) {
    if (message().isEmpty()) return;
    const bool desktop = theme::desktopLayout(this);
    const int padding = desktop ? 8 : 12;
    const QMargins margin = _margin.value_or(QMargins(padding, padding, padding, padding));
    QColor tint = QColor::fromRgba(theme::kAmber);
    tint.setAlphaF(0.13);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect().marginsRemoved(margin)), 6, 6);
}

void Notice::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void Notice::showEvent(QShowEvent *event) {
    restyle();
    QWidget::showEvent(event);
}
