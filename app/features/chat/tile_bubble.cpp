#include "features/chat/tile_bubble.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace tile_bubble {

QPainterPath pathOf(const QRectF &box) {
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    return path;
}

namespace {

// Qt's raster engine hands a fill of more than 96 lines to its thread pool in bands of 64 and
// waits for them; for a bubble the hand-off costs more than the fill (on a busy machine far more),
// so tall rectangles are filled here band by band, each small enough to stay on this thread.
void fillInBands(QPainter &painter, const QRect &rect, const QColor &color) {
    constexpr int kBand = 64;
    for (int top = rect.top(); top <= rect.bottom(); top += kBand)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(kBand, rect.bottom() + 1 - top)), color);
}

} // namespace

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
    static QHash<QPair<QRgb, int>, QImage> pictures;
    const int scale = int(ratio);
    const QPair<QRgb, int> key(fill.rgba(), scale);
    QImage picture = pictures.value(key);
    if (picture.isNull()) {
        picture = QImage(kSide * scale, kSide * scale, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        into.setRenderHint(QPainter::Antialiasing, true);
        into.fillPath(pathOf(QRectF(0, 0, kSide, kSide)), fill);
        into.end();
        if (pictures.size() > 32) pictures.clear();
        pictures.insert(key, picture);
    }
    // Whole pixels copied: no smoothing, no antialiased edges to work out.
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int c = kCorner * scale; // a corner in the picture's pixels
    const int far = (kSide - kCorner) * scale;
    const int innerWidth = box.width() - 2 * kCorner;
    const int innerHeight = box.height() - 2 * kCorner;
    const int right = box.right() + 1 - kCorner;
    const int bottom = box.bottom() + 1 - kCorner;
    if (scale == 1) {
        // Corners copied; the edges are one pixel of the edge's colour along a straight side, the
        // rest is the fill: plain fills of rectangles that do not overlap.
        painter.drawImage(QPoint(box.left(), box.top()), picture, QRect(0, 0, c, c));
        painter.drawImage(QPoint(right, box.top()), picture, QRect(far, 0, c, c));
        painter.drawImage(QPoint(box.left(), bottom), picture, QRect(0, far, c, c));
        painter.drawImage(QPoint(right, bottom), picture, QRect(far, far, c, c));
        const QColor horizontal = QColor::fromRgba(qUnpremultiply(picture.pixel(kCorner, 0)));
        const QColor vertical = QColor::fromRgba(qUnpremultiply(picture.pixel(0, kCorner)));
        painter.fillRect(QRect(box.left() + kCorner, box.top(), innerWidth, 1), horizontal);
        painter.fillRect(QRect(box.left() + kCorner, box.bottom(), innerWidth, 1), horizontal);
        fillInBands(painter, QRect(box.left(), box.top() + kCorner, 1, innerHeight), vertical);
        fillInBands(painter, QRect(box.right(), box.top() + kCorner, 1, innerHeight), vertical);
        painter.fillRect(QRect(box.left() + kCorner, box.top() + 1, innerWidth, kCorner - 1), fill);
        fillInBands(painter, QRect(box.left() + 1, box.top() + kCorner, box.width() - 2, innerHeight), fill);
        painter.fillRect(QRect(box.left() + kCorner, bottom, innerWidth, kCorner - 1), fill);
    } else {
        // Corners copied, the edges stretched from the picture's middle pixel, the middle filled.
        painter.drawImage(QRect(box.left(), box.top(), kCorner, kCorner), picture, QRect(0, 0, c, c));
        painter.drawImage(QRect(right, box.top(), kCorner, kCorner), picture, QRect(far, 0, c, c));
        painter.drawImage(QRect(box.left(), bottom, kCorner, kCorner), picture, QRect(0, far, c, c));
        painter.drawImage(QRect(right, bottom, kCorner, kCorner), picture, QRect(far, far, c, c));
        painter.drawImage(QRect(box.left() + kCorner, box.top(), innerWidth, kCorner), picture, QRect(c, 0, scale, c));
        painter.drawImage(QRect(box.left() + kCorner, bottom, innerWidth, kCorner), picture, QRect(c, far, scale, c));
        painter.drawImage(QRect(box.left(), box.top() + kCorner, kCorner, innerHeight), picture, QRect(0, c, c, scale));
        painter.drawImage(QRect(right, box.top() + kCorner, kCorner, innerHeight), picture, QRect(far, c, c, scale));
        fillInBands(painter, QRect(box.left() + kCorner, box.top() + kCorner, innerWidth, innerHeight), fill);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, hints.testFlag(QPainter::SmoothPixmapTransform));
    painter.setRenderHint(QPainter::Antialiasing, hints.testFlag(QPainter::Antialiasing));
}

} // namespace tile_bubble
