#pragma once
// A picture shown whole and centred, which the user can zoom (wheel, double click: 2× around the
// point, again: back to whole), pan while zoomed, and swipe sideways to page while not zoomed.

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QWidget>
#include <functional>

class ZoomImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomImageView(QImage image, QWidget *parent = nullptr);

    // Called with −1 (a rightward fling) or +1 (leftward) when a swipe pages.
    std::function<void(int)> onSwipe;
    // Whether swipes page at all (a gallery of two or more images).
    bool swipeEnabled = false;
    // The zoom's bounds; below 1 the picture may be made smaller than it fits.
    qreal minScale = 1.0;
    qreal maxScale = 6.0;

    const QImage &image() const { return _image; }
    const QTransform &zoom() const { return _zoom; }
    // The largest scale on any axis of the zoom.
    qreal scale() const;
    void resetZoom();
    // As a double tap at the point: 2× around it, or back to the whole picture when zoomed.
    void toggleZoomAt(const QPointF &point);
    // Zooms by the factor around the centre of the view (keys, buttons), within the bounds.
    void zoomBy(qreal factor);
    // The end of a horizontal drag with this velocity (logical pixels per second).
    void endDrag(qreal velocityX);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QRectF fitted() const;
    void clampZoom();

    QImage _image;
    QTransform _zoom;
    QPointF _pressAt;
    QPointF _lastAt;
    QElapsedTimer _pressTime;
    bool _dragging = false;
};
