/*
 * Reads and rewrites Qt's focus chain, a ring through the widgets of a window.
 */
#include "ui/focus_order.h"

#include <QWidget>

namespace focus_order {

QList<QWidget *> stopsIn(QWidget *root) {
    QList<QWidget *> stops;
    if (!root) return stops;
    QWidget *at = root;
    // The ring also passes through widgets outside root, so one full turn is made and only root
    // and its descendants are kept.
    do {
        if ((at->focusPolicy() & Qt::TabFocus) && (at == root || root->isAncestorOf(at))) stops << at;
        at = at->nextInFocusChain();
    } while (at && at != root);
    return stops;
}

void chain(const QList<QWidget *> &order) {
    QWidget *previous = nullptr;
    for (QWidget *widget : order) {
        // Skipped widgets do not become previous, so the next focusable one is linked to the last
        // one placed.
        if (!widget || widget->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

} // namespace focus_order
