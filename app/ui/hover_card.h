#pragma once
// A card or row of a list that acts as one button (a click, Space, Return or Enter) and shows a
// tint while the pointer is over it or it has the focus. A card that leads nowhere (not tappable)
// takes no focus, keeps the plain cursor and shows no tint. Subclasses paint the tint in their own shape, when
// highlighted() holds; the card repaints whenever that may have changed.

#include <QAbstractButton>

class HoverCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverCard(QWidget *parent = nullptr, bool tappable = true);

    bool tappable() const { return _tappable; }
    // The pointer is over the card.
    bool hovered() const { return _hovered; }
    // Tappable and enabled, and hovered or focused.
    bool highlighted() const { return _tappable && isEnabled() && (_hovered || hasFocus()); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool _tappable;
    bool _hovered = false;
};
