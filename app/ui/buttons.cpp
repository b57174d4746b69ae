/*
 * Two button classes that paint themselves from the current theme at every paint and size query,
 * with optional overrides per button. Where an override is unset, or a size is zero, the theme's
 * or a built-in value applies. Both send key presses through clickOnEnter first and fall back to
 * QAbstractButton, which handles Space. Size hints and painting compute the same measures
 * separately, so a change to one has to be made in the other.
 */
#include "ui/buttons.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

// The 2 px pen is centred on its path, so moving the path in by 1 px keeps the ring within the
// box. The painter's pen and brush stay changed; callers set their own afterwards.
void buttons::paintFocus(QPainter &painter, const QRectF &box, qreal radius, const QColor &color) {
    QColor ring = color;
    ring.setAlphaF(0.6);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
}

bool buttons::clickOnEnter(QAbstractButton *button, QKeyEvent *event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    // The Enter key of the number pad carries KeypadModifier, which is therefore let through; with
    // Ctrl, Shift or Alt the key is left to the caller.
    if ((event->modifiers() & ~Qt::KeypadModifier) || !button->isEnabled()) return false;
    event->accept();
    // A held key clicks once.
    if (!event->isAutoRepeat()) button->animateClick();
    return true;
}

OrvelButton::OrvelButton(Kind kind, const QString &text, QWidget *parent) : QAbstractButton(parent), _kind(kind) {
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A size of 0 means the default of 18 px. The glyph takes part in the width, so the layout is
// asked again.
void OrvelButton::setGlyph(std::optional<char32_t> glyph, qreal size) {
    _glyph = glyph;
    _glyphSize = size;
    updateGeometry();
    update();
}

// Text leaves the switch and takes the last return, so each path yields a style.
const theme::ButtonStyle &OrvelButton::style() const {
    const auto &t = theme::of(this);
    switch (_kind) {
    case Kind::Filled: return t.filledButton;
    case Kind::Outlined: return t.outlinedButton;
    case Kind::Text: break;
    }
    return t.textButton;
}

// Zero for size or weight means no override; the theme's text scale applies to an overridden size
// too.
QFont OrvelButton::labelFont() const {
    auto textStyle = style().text;
    if (_textSize > 0) textStyle.size = _textSize;
    if (_textWeight > 0) textStyle.weight = _textWeight;
    return theme::font(textStyle, theme::textScale(this));
}

QMarginsF OrvelButton::padding() const { return _padding.value_or(style().padding); }

// The glyph adds its side and an 8 px gap. A text 50 px wide with 12 px padding on both sides
// needs 74, or 100 with the default glyph; a larger minimum size wins.
QSize OrvelButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    const QMarginsF pad = padding();
    qreal width = metrics.horizontalAdvance(text()) + pad.left() + pad.right();
    if (_glyph) width += (_glyphSize > 0 ? _glyphSize : 18) + 8;
    const qreal height = metrics.height() + pad.top() + pad.bottom();
    const QSizeF minimum = _minimum.value_or(style().minimumSize);
    return QSize(qCeil(qMax(width, minimum.width())), qCeil(qMax(height, minimum.height())));
}

// Lets an eliding button go below its text's width. The constructor's Fixed policy holds layouts
// to sizeHint, so shrinking also takes a horizontal policy that permits it.
QSize OrvelButton::minimumSizeHint() const {
    if (!_elide) return sizeHint();
    const QSizeF minimum = _minimum.value_or(style().minimumSize);
    return QSize(qCeil(minimum.width()), sizeHint().height());
}

void OrvelButton::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    const auto &s = style();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 px border runs along pixel centres and stays sharp and inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor foreground = _foreground.value_or(s.foreground.isValid() ? s.foreground : t.color(t.colors.primary));
    QColor background = _background.value_or(s.background);
    const qreal radius = _radius.value_or(s.radius);
    // Disabled colours replace overrides as well, but a button without a fill does not gain one.
    if (!isEnabled()) {
        foreground = t.color(t.colors.onSurface);
        foreground.setAlphaF(0.38);
        if (background.isValid()) {
            background = t.color(t.colors.onSurface);
            background.setAlphaF(0.12);
        }
    }
    if (background.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(box, radius, radius);
    }
    // The overlay is a tint of the foreground, so it suits filled and plain buttons alike; pressed
    // is stronger than hovered.
    if (isEnabled() && (_hovered || isDown())) {
        QColor overlay = foreground;
        overlay.setAlphaF(isDown() ? 0.12 : 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (s.border) {
        painter.setPen(QPen(t.outline(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus()) buttons::paintFocus(painter, box, radius, t.color(t.colors.primary));

    const QMarginsF pad = padding();
    QRectF content = QRectF(rect()).marginsRemoved(pad);
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const qreal glyphSide = _glyph ? (_glyphSize > 0 ? _glyphSize : 18) : 0;
    // The text gets what the glyph and its gap leave over, which is also the width for eliding.
    const qreal textWidth = qMin(metrics.horizontalAdvance(text()), content.width() - (_glyph ? glyphSide + 8 : 0));
    const qreal total = textWidth + (_glyph ? glyphSide + 8 : 0);
    // Glyph and text are centred as one block: in a content width of 100, an 18 px glyph and 40 px
    // of text make 66, so the glyph starts at 17 and the text at 43. A block that is too wide
    // starts at the left edge.
    qreal x = content.left() + qMax(0.0, (content.width() - total) / 2);
    if (_glyph) {
        icons::paint(painter, *_glyph, QRectF(x, content.center().y() - glyphSide / 2, glyphSide, glyphSide), foreground);
        x += glyphSide + 8;
    }
    painter.setFont(font);
    painter.setPen(foreground);
    const QString shown = _elide ? metrics.elidedText(text(), Qt::ElideRight, textWidth) : text();
    painter.drawText(QRectF(x, content.top(), textWidth + 1, content.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void OrvelButton::keyPressEvent(QKeyEvent *event) {
    if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void OrvelButton::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OrvelButton::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

IconButton::IconButton(char32_t glyph, const QString &tooltip, QWidget *parent) : QAbstractButton(parent), _glyph(glyph) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Icon plus padding, but not below the theme's minimum: 20 with 8 on each side gives 36, and a
// minimum of 40 would win.
QSize IconButton::sizeHint() const {
    const auto &s = theme::of(this).iconButton;
    const qreal icon = _iconSize > 0 ? _iconSize : s.iconSize;
    const qreal width = qMax(s.minimumSize.width(), icon + s.padding.left() + s.padding.right());
    const qreal height = qMax(s.minimumSize.height(), icon + s.padding.top() + s.padding.bottom());
    return QSize(qCeil(width), qCeil(height));
}

void IconButton::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    const auto &s = t.iconButton;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = _color.value_or(s.foreground);
    if (!isEnabled()) color.setAlphaF(0.38);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Capped at half the shorter side, so a large theme radius gives a circle on a square button.
    const qreal radius = qMin(s.radius, qMin(box.width(), box.height()) / 2);
    if (isEnabled() && (_hovered || isDown())) {
        // Unlike OrvelButton's, this tint ignores the icon's own colour.
        QColor overlay = t.color(t.colors.onSurface);
        overlay.setAlphaF(isDown() ? 0.1 : 0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus()) buttons::paintFocus(painter, box, radius, t.color(t.colors.primary));
    const qreal icon = _iconSize > 0 ? _iconSize : s.iconSize;
    // Centred in the actual widget, which may be larger than the size hint.
    icons::paint(painter, _glyph, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), color);
}

void IconButton::keyPressEvent(QKeyEvent *event) {
    if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void IconButton::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
