#pragma once
// The application's buttons, drawn from the theme's button styles: filled, outlined and text
// buttons with an optional leading glyph, and icon buttons whose tooltip is their accessible name.
// All take the focus with Tab and click with Space or Enter.

#include <QAbstractButton>
#include <optional>

class QKeyEvent;
class QPainter;
class QRectF;
class QColor;

namespace theme {
struct ButtonStyle;
}

namespace buttons {

// Return and Enter click a focused button, as Space does through QAbstractButton. Every button-like
// control of the application (rail entries, rows, tiles) calls this first in its keyPressEvent;
// true when the key was one of them and the event is consumed.
bool clickOnEnter(QAbstractButton *button, QKeyEvent *event);
// The keyboard focus ring every button-like control draws inside its box.
void paintFocus(QPainter &painter, const QRectF &box, qreal radius, const QColor &color);

} // namespace buttons

class OrvelButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Filled, Outlined, Text };

    OrvelButton(Kind kind, const QString &text, QWidget *parent = nullptr);

    Kind kind() const { return _kind; }
    void setGlyph(std::optional<char32_t> glyph, qreal size = 0);
    // Overrides of the theme's style for one button (the breadcrumbs' small muted buttons).
    void setTextSize(qreal size) { _textSize = size; updateGeometry(); update(); }
    // The weight changes the text's width, so the layout is asked again.
    void setTextWeight(int weight) { _textWeight = weight; updateGeometry(); update(); }
    void setForeground(std::optional<QColor> color) { _foreground = color; update(); }
    // A fill and corner radius of its own (the sign-in button's colour); disabled it greys as usual.
    void setBackground(std::optional<QColor> color) { _background = color; update(); }
    void setRadius(std::optional<qreal> radius) { _radius = radius; update(); }
    void setPadding(std::optional<QMarginsF> padding) { _padding = padding; updateGeometry(); update(); }
    void setMinimumButtonSize(std::optional<QSizeF> size) { _minimum = size; updateGeometry(); }
    // Cut the label with an ellipsis when the button is narrower than its text.
    void setElide(bool elide) { _elide = elide; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    const theme::ButtonStyle &style() const;
    QFont labelFont() const;
    QMarginsF padding() const;

    Kind _kind;
    std::optional<char32_t> _glyph;
    qreal _glyphSize = 0;
    qreal _textSize = 0;
    int _textWeight = 0;
    std::optional<QColor> _foreground;
    std::optional<QColor> _background;
    std::optional<qreal> _radius;
    std::optional<QMarginsF> _padding;
    std::optional<QSizeF> _minimum;
    bool _elide = false;
    bool _hovered = false;
};

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    // The tooltip names the action; it is also the accessible name.
    IconButton(char32_t glyph, const QString &tooltip, QWidget *parent = nullptr);

    char32_t glyph() const { return _glyph; }
    void setGlyph(char32_t glyph) { _glyph = glyph; update(); }
    void setIconSize(qreal size) { _iconSize = size; updateGeometry(); update(); }
    void setColor(std::optional<QColor> color) { _color = color; update(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    char32_t _glyph;
    qreal _iconSize = 0;
    std::optional<QColor> _color;
    bool _hovered = false;
};
