#include "features/chat/tile_bubble.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace tile_bubble {

QPainterPath pathOf(const QRectF &box) {
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    return path;
}

void paint(QPainter &painter, const QRect &box, const QColor &fill) {
    constexpr int kCorner = kRadius + 1;
    constexpr int kSide = 2 * kCorner + 1;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform &world = painter.worldTransform();
    const bool aligned = world.type() <= QTransform::TxTranslate && world.dx() == std::floor(world.dx()) &&
                         world.dy() == std::floor(world.dy()) && ratio == std::floor(ratio) && ratio >= 1;
    if (!aligned || box.width() < kSide || box.height() < kSide) {
        painter.fillPath(pathOf(QRectF(box)), fill);
        return;
    }
    static QHash<QPair<QRgb, int>, QPixmap> pictures;
    const int scale = int(ratio);
    const QPair<QRgb, int> key(fill.rgba(), scale);
    QPixmap picture = pictures.value(key);
    if (picture.isNull()) {
        picture = QPixmap(kSide * scale, kSide * scale);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        into.setRenderHint(QPainter::Antialiasing, true);
        into.fillPath(pathOf(QRectF(0, 0, kSide, kSide)), fill);
        into.end();
        if (pictures.size() > 32) pictures.clear();
        pictures.insert(key, picture);
    }
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int c = kCorner * scale; // a corner in the picture's pixels
    const int far = (kSide - kCorner) * scale;
    const int innerWidth = box.width() - 2 * kCorner;
    const int innerHeight = box.height() - 2 * kCorner;
    const int right = box.right() + 1 - kCorner;
    const int bottom = box.bottom() + 1 - kCorner;
    // Corners.
    painter.drawPixmap(QRect(box.left(), box.top(), kCorner, kCorner), picture, QRect(0, 0, c, c));
    painter.drawPixmap(QRect(right, box.top(), kCorner, kCorner), picture, QRect(far, 0, c, c));
    painter.drawPixmap(QRect(box.left(), bottom, kCorner, kCorner), picture, QRect(0, far, c, c));
    painter.drawPixmap(QRect(right, bottom, kCorner, kCorner), picture, QRect(far, far, c, c));
    // Edges, stretched from the picture's middle pixel.
    painter.drawPixmap(QRect(box.left() + kCorner, box.top(), innerWidth, kCorner), picture, QRect(c, 0, scale, c));
    painter.drawPixmap(QRect(box.left() + kCorner, bottom, innerWidth, kCorner), picture, QRect(c, far, scale, c));
    painter.drawPixmap(QRect(box.left(), box.top() + kCorner, kCorner, innerHeight), picture, QRect(0, c, c, scale));
    painter.drawPixmap(QRect(right, box.top() + kCorner, kCorner, innerHeight), picture, QRect(far, c, c, scale));
    painter.fillRect(QRect(box.left() + kCorner, box.top() + kCorner, innerWidth, innerHeight), fill);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace tile_bubble
