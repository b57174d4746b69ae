/*
 * Draws a three-quarter arc and turns it by a timer that the show and hide events start and stop.
 */
#include "ui/progress_ring.h"

#include "ui/theme.h"

#include <QPainter>
#include <QTimer>

ProgressRing::ProgressRing(qreal size, qreal stroke, QWidget *parent)
    : QWidget(parent), _stroke(stroke), _timer(new QTimer(this)) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(qCeil(size), qCeil(size));
    setAccessibleName(QStringLiteral("Loading"));
    // The turn is only a picture: it runs while the ring is on screen and costs nothing otherwise.
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms make a full turn in 60 steps, about one second.
        _angle = (_angle + 6) % 360;
        update();
    });
}

bool ProgressRing::spinning() const { return _timer->isActive(); }

void ProgressRing::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the stroke lies outside the arc's path, so the box shrinks by that much plus 1 px;
    // otherwise the widget's edge would cut it.
    const qreal inset = _stroke / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(_color.value_or(t.color(t.colors.primary)), _stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus makes the ring
    // turn clockwise.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event) {
    _timer->start();
    QWidget::showEvent(event);
}

void ProgressRing::hideEvent(QHideEvent *event) {
    _timer->stop();
    QWidget::hideEvent(event);
}
