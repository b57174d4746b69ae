/*
 * Paints a clickable card with a glyph, a one-line title and a wrapped description, and behaves as
 * a button. The constructor keeps the key and the description and hands the title to the button's
 * own text, which paintEvent() reads back. Enter and leave events flip a hover flag that, like the
 * pressed state, darkens the fill at the next paint. What a click leads to is left to whoever
 * connects to clicked.
 */
#include "features/finance/finance_area_card.h"

#include "core/finance/finance_icon.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kAreaPadding = 16;
constexpr qreal kAreaGlyph = 24;
constexpr qreal kAreaRadius = 8;

} // namespace

FinanceAreaCard::FinanceAreaCard(const QString &key, const QString &title, const QString &description, QWidget *parent)
    : QAbstractButton(parent), _key(key), _description(description) {
    setText(title);
    setObjectName(QStringLiteral("financeAreaCard-") + key);
    setAccessibleName(title);
    setAccessibleDescription(description);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FinanceAreaCard::sizeHint() const { return {240, kHeight}; }

void FinanceAreaCard::paintEvent(QPaintEvent *) {
    const theme::Theme &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on a row of pixels, so it is drawn sharp and
    // stays inside the widget: at 138 high the box runs from 0.5 to 137.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kAreaRadius, kAreaRadius);
    QColor fill = t.color(t.colors.surface);
    if (_hovered || isDown()) fill = fill.darker(104);
    painter.fillPath(path, fill);
    painter.setPen(QPen(t.outline(), 1));
    painter.drawPath(path);
    if (hasFocus()) buttons::paintFocus(painter, box, kAreaRadius, t.color(t.colors.primary));

    const QRectF inner = box.adjusted(kAreaPadding, kAreaPadding, -kAreaPadding, -kAreaPadding);
    icons::paint(painter, finance::financeIcon(_key), QRectF(inner.topLeft(), QSizeF(kAreaGlyph, kAreaGlyph)),
                 t.color(t.colors.primary));
    const QFont titleFont = theme::font(t.text.titleSmall.withWeight(600), scale);
    const QFontMetricsF titleMetrics(titleFont);
    const qreal titleTop = inner.top() + kAreaGlyph + 10;
    painter.setFont(titleFont);
    painter.setPen(t.color(t.colors.onSurface));
    painter.drawText(QRectF(inner.left(), titleTop, inner.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, inner.width()));
    const QFont bodyFont = theme::font(t.text.bodySmall, scale);
    const QFontMetricsF bodyMetrics(bodyFont);
    const qreal bodyTop = titleTop + titleMetrics.height() + 4;
    // Two lines or what is left of the card, whichever is less. inner ends at 121.5; a title 20
    // high puts bodyTop at 74.5 and leaves 47, so a line spacing of 16 gives 32.
    const QRectF body(inner.left(), bodyTop, inner.width(),
                      std::min(inner.bottom() - bodyTop, 2 * bodyMetrics.lineSpacing()));
    painter.setFont(bodyFont);
    painter.setPen(t.muted());
    // Cuts off a third line. This stays last, since the clip would also cut whatever is painted
    // after it.
    painter.setClipRect(body);
    painter.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _description);
}

void FinanceAreaCard::keyPressEvent(QKeyEvent *event) {
    // QAbstractButton clicks on Space by itself; Enter is tried first, and a key taken there goes
    // no further.
    if (buttons::clickOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
}

void FinanceAreaCard::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FinanceAreaCard::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
