#pragma once
// A message bubble: a rounded rectangle of one colour, its edges half a pixel inside the box.
// Filled as a path it is scan-converted on every paint of every row; paint() draws it instead
// from a small picture of the same shape (two corners and one pixel of edge each way), made once
// per colour and pixel ratio: the corners copied, the straight edges and the middle plain fills
// (at twice the pixels the edges are stretched from the picture), the same pixels as the path.
// Where the picture's pixels would not fall on the device's (a scaled or fractional transform, a
// fractional pixel ratio), it fills the path.

#include <QColor>
#include <QPainterPath>
#include <QRect>

class QPainter;

namespace tile_bubble {

inline constexpr int kRadius = 12;

// The bubble's outline.
QPainterPath pathOf(const QRectF &box);
void paint(QPainter &painter, const QRect &box, const QColor &fill);

} // namespace tile_bubble
