#pragma once
// The Tab order of widgets made at different times. Qt's focus chain follows the order in which
// widgets were made; a widget made later than its neighbours on the screen (a list replaced, a
// toolbar shown over a row, a bar inserted above) comes after all of them until it is placed.
//
//     focus_order::chain(focus_order::stopsIn(header) + QList<QWidget *>{list} + focus_order::stopsIn(quote));

#include <QList>

class QWidget;

namespace focus_order {

// The widget and its descendants that Tab stops at, in the order Tab reaches them now (hidden ones
// included: they are stops again once shown).
QList<QWidget *> stopsIn(QWidget *root);

// Makes Tab reach the widgets in this order: each one is placed right after the one before it; the
// first stays where it is. Widgets that take no focus at all are left where they are.
void chain(const QList<QWidget *> &order);

} // namespace focus_order
