/*
 * Draws a pill-shaped button that can be switched on, and handles its keys. Colors are read from
 * the theme at paint time and follow the checked and enabled state. QAbstractButton flips the
 * check on a click before the owner hears of it.
 */
#include "features/employee_review/review_chip.h"

#include "ui/buttons.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

ReviewChip::ReviewChip(const QString &text, const QString &caption, QWidget *parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
    setObjectName(QStringLiteral("reviewChip"));
}

// Adds 14 pixels on either side of the text and 7 above and below, with a floor of 32: a 16 pixel
// high font gives 30, so 32 is used.
QSize ReviewChip::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 28, qMax(32, metrics.height() + 14)};
}

void ReviewChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &t = theme::of(this);
    // Half a pixel in on each side, so the 1 pixel outline falls on whole pixels and is not cut at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    QColor accent = QColor::fromRgba(theme::kBrand);
    if (isChecked()) {
        QColor fill = accent;
        fill.setAlphaF(isEnabled() ? 0.16 : 0.08);
        painter.fillPath(path, fill);
    }
    QColor outline = isChecked() ? accent : t.outline();
    if (!isEnabled()) outline.setAlphaF(0.4);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
    QColor ink = isChecked() ? accent : t.color(t.colors.onSurface);
    if (!isEnabled()) ink = t.muted();
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) buttons::paintFocus(painter, box, radius, accent);
}

void ReviewChip::keyPressEvent(QKeyEvent *event) {
    if (buttons::clickOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
}
