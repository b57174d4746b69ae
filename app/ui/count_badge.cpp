/*
 * Shows a capped count as a pill that ignores the mouse, so clicks reach the widget underneath.
 * setCount drives it: it stores the number, hides the badge at 0 or below, and resizes it to the
 * new text.
 */
#include "ui/count_badge.h"

#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace count_badge {

QString text(int64_t count) {
    if (count <= 0) return {};
    if (count >= 100) return QStringLiteral("99+");
    return QString::number(count);
}

} // namespace count_badge

CountBadge::CountBadge(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void CountBadge::setCount(int64_t count) {
    // A new badge is already hidden with a count of 0, so setCount(0) may return here.
    if (count == _count) return;
    _count = count;
    setVisible(count > 0);
    resize(sizeHint());
    updateGeometry();
    update();
}

QFont CountBadge::badgeFont() const {
    return theme::font(theme::TextStyle{.size = 10, .weight = 600}, 1.0);
}

QSize CountBadge::sizeHint() const {
    const QFontMetricsF metrics(badgeFont());
    const qreal height = 16;
    // At least as wide as high, so a narrow digit sits in a circle.
    const qreal width = qMax(height, metrics.horizontalAdvance(text()) + 10);
    return QSize(qCeil(width), qCeil(height));
}

void CountBadge::paintEvent(QPaintEvent *) {
    if (_count <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme::kBrand));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::white);
    painter.setFont(badgeFont());
    painter.drawText(box, Qt::AlignCenter, text());
}
