/*
 * Draws an icon centred on a rounded tile, as a fixed-size widget or straight onto a caller's
 * painter. The measuring and painting are static and take the layout as a flag, so both routes
 * give the same picture; the widget supplies its own layout and theme.
 */
#include "ui/accent_icon.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>

AccentIcon::AccentIcon(char32_t icon, QColor color, qreal size, QWidget *parent)
    : QWidget(parent), _icon(icon), _color(color), _size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

// On the desktop a requested 43 stays 43 while 44 drops to 32.
qreal AccentIcon::tileSize(qreal size, bool desktop) { return desktop && size >= 44 ? 32 : size; }

qreal AccentIcon::tileSize() const { return tileSize(_size, theme::desktopLayout(this)); }

qreal AccentIcon::glyphSize() const { return theme::desktopLayout(this) ? 18 : 0.53 * _size; }

QSize AccentIcon::sizeHint() const {
    const int side = qCeil(tileSize());
    return {side, side};
}

void AccentIcon::showEvent(QShowEvent *event) {
    // The layout is asked again at each show, since the answer may differ from the one the
    // constructor sized by.
    setFixedSize(sizeHint());
    QWidget::showEvent(event);
}

void AccentIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintTile(painter, QPointF(0, 0), _icon, _size, theme::desktopLayout(this), theme::of(this));
}

void AccentIcon::paintTile(QPainter &painter, const QPointF &topLeft, char32_t icon, qreal size, bool desktop,
                           const theme::Theme &t) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tile = desktop ? t.color(t.colors.onSurface) : QColor::fromRgba(theme::kAmber);
    tile.setAlphaF(desktop ? 0.06 : 0.12);
    const qreal side = tileSize(size, desktop);
    const qreal radius = desktop ? 4 : 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(topLeft, QSizeF(side, side)), radius, radius);
    const qreal glyph = desktop ? 18 : 0.53 * size;
    const QColor ink = desktop ? t.muted() : QColor::fromRgba(theme::kAmber);
    // Half the spare room goes on each side: a desktop tile of 32 leaves an 18 glyph 7 from each
    // edge.
    icons::paint(painter, icon, QRectF(topLeft.x() + (side - glyph) / 2, topLeft.y() + (side - glyph) / 2, glyph, glyph), ink);
    painter.restore();
}
