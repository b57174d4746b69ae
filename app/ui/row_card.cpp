/*
 * Draws one list row's rounded card from the style option's rectangle and state flags, in colours
 * of the theme found through the view.
 */
#include "ui/row_card.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QWidget>

namespace row_card {

QRectF paint(QPainter *painter, const QStyleOptionViewItem &option, const QWidget *view, qreal marginX, qreal marginY) {
    const theme::Theme &t = theme::of(view);
    const QRectF card = QRectF(option.rect).adjusted(marginX, marginY, -marginX, -marginY);
    QPainterPath path;
    // The half-pixel inset puts the outer edge of the 1 px outline exactly on the card's edge.
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = t.color(t.colors.surface);
    if (option.state & QStyle::State_MouseOver) fill = fill.darker(103);
    painter->fillPath(path, fill);
    // A null view never counts as focused.
    const bool focused = (option.state & QStyle::State_HasFocus) && view && view->hasFocus();
    painter->setPen(QPen(focused ? t.color(t.colors.primary) : t.outline(), focused ? 2 : 1));
    painter->drawPath(path);
    return card;
}

} // namespace row_card
