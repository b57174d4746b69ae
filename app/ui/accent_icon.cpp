#include "ui/accent_icon.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>

AccentIcon::AccentIcon(char32_t icon, QColor color, qreal size, QWidget *parent)
    : QWidget(parent), _icon(icon), _color(color), _size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

qreal AccentIcon::tileSize() const {
    if (theme::desktopLayout(this) && _size >= 44) return 32;
    return _size;
}

qreal AccentIcon::glyphSize() const { return theme::desktopLayout(this) ? 18 : 0.53 * _size; }

QSize AccentIcon::sizeHint() const {
    const int side = qCeil(tileSize());
    return {side, side};
}

void AccentIcon::showEvent(QShowEvent *event) {
    setFixedSize(sizeHint());
    QWidget::showEvent(event);
}

void AccentIcon::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    const bool desktop = theme::desktopLayout(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tile = desktop ? t.color(t.colors.onSurface) : QColor::fromRgba(theme::kAmber);
    tile.setAlphaF(desktop ? 0.06 : 0.12);
    const qreal side = tileSize();
    const qreal radius = desktop ? 4 : 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
    const qreal glyph = glyphSize();
    const QColor ink = desktop ? t.muted() : QColor::fromRgba(theme::kAmber);
    icons::paint(painter, _icon, QRectF((side - glyph) / 2, (side - glyph) / 2, glyph, glyph), ink);
}
