#pragma once
// The rounded card a list row is painted as by the delegates of the card lists (requests,
// agreements, staff records): the surface, a shade darker under the pointer, and its outline, in
// the primary colour and thicker while the row holds the focus of a focused view.

#include <QRectF>
#include <QStyleOptionViewItem>

class QPainter;
class QWidget;

namespace row_card {

// Paints the card inside the row's rectangle less the margins and returns the card's rectangle.
// Expects an antialiased painter; leaves its pen and brush changed.
QRectF paint(QPainter *painter, const QStyleOptionViewItem &option, const QWidget *view, qreal marginX, qreal marginY);

} // namespace row_card
