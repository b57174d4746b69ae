/*
 * Tracks the pointer and requests a repaint when hovering or the enabled state changes; subclasses
 * read the result through highlighted() when they paint.
 */
#include "ui/hover_card.h"

#include "ui/buttons.h"

#include <QEnterEvent>
#include <QEvent>
#include <QKeyEvent>

HoverCard::HoverCard(QWidget *parent, bool tappable) : QAbstractButton(parent), _tappable(tappable) {
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    if (tappable) setCursor(Qt::PointingHandCursor);
}

void HoverCard::keyPressEvent(QKeyEvent *event) {
    // Keys that the helper does not handle go on to the base class, which handles Space.
    if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void HoverCard::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverCard::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HoverCard::changeEvent(QEvent *event) {
    // highlighted() depends on the enabled state, so the tint may change under a resting pointer.
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}
