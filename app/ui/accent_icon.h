#pragma once
// An icon on a small rounded tile, the leading mark of list rows.

#include <QColor>
#include <QWidget>

class QPainter;
namespace theme {
struct Theme;
}

class AccentIcon : public QWidget {
    Q_OBJECT
public:
    // The tile's look for a requested size, shared with list rows that paint it without a widget.
    static qreal tileSize(qreal size, bool desktop);
    static void paintTile(QPainter &painter, const QPointF &topLeft, char32_t icon, qreal size, bool desktop,
                          const theme::Theme &theme);

    // `color` is the caller's accent; the tile follows the layout's own colours.
    AccentIcon(char32_t icon, QColor color, qreal size, QWidget *parent = nullptr);

    // The tile's side: on the desktop a requested 44 or more becomes 32.
    qreal tileSize() const;
    // The glyph's size: 18 on the desktop, 0.53 of the requested size on the phone layout.
    qreal glyphSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    char32_t _icon;
    QColor _color;
    qreal _size;
};
