#pragma once
// What assistive technology is told about the application's own controls, where Qt's default
// reading of a widget is wrong:
//  - accessibility::hide keeps a decorative widget (an illustration, an avatar beside a name, a
//    backdrop) out of what is read: it is announced as invisible, without children, and no longer
//    shows up as an unnamed image or pane;
//  - accessibility::selectableButton makes a button that marks a current choice (a rail entry, the
//    active account's row) read as a button with a selected state, not as a check box, and keeps
//    its tooltip from being read again as its description.
// Both take effect through an accessible-interface factory installed on first use; call them in
// the widget's constructor, before anything asks for the widget's interface.

class QAbstractButton;
class QWidget;

namespace accessibility {

void hide(QWidget *widget);
bool hidden(const QWidget *widget);

void selectableButton(QAbstractButton *button);
// Sets the selected state and tells assistive technology when it changed.
void setSelected(QAbstractButton *button, bool selected);
bool selected(const QAbstractButton *button);

} // namespace accessibility
