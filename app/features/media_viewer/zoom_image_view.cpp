/*
 * Draws an image through two steps: fitted() places it in the widget, and the _zoom transform
 * moves that placement about in view coordinates. Wheel, double click and zoomBy() change the
 * transform and ask for a repaint. A drag pans when the scale is above a small threshold;
 * otherwise its release may page through onSwipe.
 */
#include "features/media_viewer/zoom_image_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// The slack above 1 keeps a barely enlarged picture in paging mode: at 1.05 a drag still swipes,
// at 1.2 it pans.
constexpr qreal kZoomZoomedBeyond = 1.1;
constexpr qreal kZoomFlingSpeed = 200.0;
} // namespace

ZoomImageView::ZoomImageView(QImage image, QWidget *parent) : QWidget(parent), _image(std::move(image)) {
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(64, 64);
}

qreal ZoomImageView::scale() const {
    return std::max(std::hypot(_zoom.m11(), _zoom.m12()), std::hypot(_zoom.m21(), _zoom.m22()));
}

void ZoomImageView::resetZoom() {
    _zoom = QTransform();
    update();
}

void ZoomImageView::toggleZoomAt(const QPointF &point) {
    if (scale() > kZoomZoomedBeyond) {
        _zoom = QTransform();
    } else {
        // Keeps the tapped point in place: x' = 2x - p.
        _zoom = QTransform(2, 0, 0, 2, -point.x(), -point.y());
    }
    update();
}

void ZoomImageView::zoomBy(qreal factor) {
    const QPointF at(width() / 2.0, height() / 2.0);
    // Factors apply from left to right: centre to origin, scale, and back. In a view 400 wide with
    // factor 1.25, x = 200 stays and x = 300 moves to 325.
    _zoom *= QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(factor, factor) *
             QTransform::fromTranslate(at.x(), at.y());
    clampZoom();
    update();
}

void ZoomImageView::endDrag(qreal velocityX) {
    if (!swipeEnabled || scale() > kZoomZoomedBeyond || std::abs(velocityX) <= kZoomFlingSpeed || !onSwipe) return;
    onSwipe(velocityX >= 0 ? -1 : 1);
}

QRectF ZoomImageView::fitted() const {
    if (_image.isNull()) return {};
    QSizeF size = _image.deviceIndependentSize();
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    // Small pictures are not blown up: 100×50 in a 400×400 view would fit as 400×200, so it keeps
    // its own size and sits at (150, 175).
    if (size.width() > _image.width() && size.height() > _image.height()) size = _image.size();
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ZoomImageView::clampZoom() {
    const qreal current = scale();
    if (current < minScale) {
        // Back to the identity, which also drops any panning left over.
        if (minScale >= 1.0) {
            _zoom = QTransform();
        } else {
            const qreal factor = minScale / current;
            _zoom *= QTransform::fromScale(factor, factor);
        }
    }
    if (current > maxScale) {
        const qreal factor = maxScale / current;
        _zoom *= QTransform::fromScale(factor, factor);
    }
}

void ZoomImageView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(_zoom);
    painter.drawImage(fitted(), _image);
}

void ZoomImageView::mousePressEvent(QMouseEvent *event) {
    _pressAt = _lastAt = event->position();
    _pressTime.start();
    _dragging = true;
}

void ZoomImageView::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragging) return;
    const QPointF delta = event->position() - _lastAt;
    _lastAt = event->position();
    if (scale() > kZoomZoomedBeyond) {
        // Applied after the zoom, so the shift is in view pixels and the picture follows the
        // pointer at any scale.
        _zoom *= QTransform::fromTranslate(delta.x(), delta.y());
        update();
    }
}

void ZoomImageView::mouseReleaseEvent(QMouseEvent *event) {
    if (!_dragging) return;
    _dragging = false;
    // At least 1 ms, so a click cannot divide by zero. The speed is the average over the whole
    // drag: 60 pixels in 200 ms give 300, enough to page.
    const qreal seconds = std::max<qint64>(1, _pressTime.elapsed()) / 1000.0;
    endDrag((event->position().x() - _pressAt.x()) / seconds);
}

// Qt sends this in place of the second press, so no drag starts and the release that follows
// returns early.
void ZoomImageView::mouseDoubleClickEvent(QMouseEvent *event) { toggleZoomAt(event->position()); }

void ZoomImageView::wheelEvent(QWheelEvent *event) {
    // One usual notch of 120 gives about 1.2, and a notch back gives the exact inverse.
    const qreal factor = std::pow(1.0015, event->angleDelta().y());
    const QPointF at = event->position();
    _zoom *= QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(factor, factor) *
             QTransform::fromTranslate(at.x(), at.y());
    clampZoom();
    update();
}
