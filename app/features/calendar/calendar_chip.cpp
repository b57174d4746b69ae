/*
 * Paints one calendar entry as a single-line chip and builds the strings that go with it. paint()
 * takes its line from text() and cuts it to the width left beside the colour bar, while
 * tooltipMarkup() escapes what tooltip() returns. english() hands out one locale, built on first
 * use.
 */
#include "features/calendar/calendar_chip.h"

#include "ui/theme.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace calendar_chip {

const QLocale &english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString text(const CalendarEntry &entry) {
    if (entry.allDay || !entry.start) return entry.title;
    return entry.start->toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + entry.title;
}

QString tooltip(const CalendarEntry &entry) {
    const QString when = entry.start ? english().toString(*entry.start, QStringLiteral("ddd d MMM, HH:mm")) : QString();
    return entry.title + QLatin1Char('\n') + when;
}

QString tooltipMarkup(const CalendarEntry &entry) {
    return QStringLiteral("<p style=\"white-space:pre\">") + tooltip(entry).toHtmlEscaped() + QStringLiteral("</p>");
}

// The painter's opacity, font and pen are put back on return. Opacity multiplies the tint's own
// alpha, so at 0.5 the 0.10 tint is drawn at 0.05.
void paint(QPainter &painter, const QRectF &rect, const CalendarEntry &entry, const QWidget *context, qreal opacity) {
    painter.save();
    painter.setOpacity(opacity);
    const QColor color = QColor::fromRgb(entry.color);
    QColor tint = color;
    tint.setAlphaF(0.10);
    QPainterPath box;
    box.addRoundedRect(rect, 2, 2);
    painter.fillPath(box, tint);
    painter.fillRect(QRectF(rect.left(), rect.top(), 2, rect.height()), color);
    const theme::Theme &look = theme::of(context);
    painter.setFont(theme::font(look.text.bodySmall.withSize(11)));
    painter.setPen(QColor::fromRgb(look.colors.onSurface));
    // A rect 100 wide leaves 91 for text: 6 off the left to clear the bar, 3 off the right.
    const QRectF textRect = rect.adjusted(6, 0, -3, 0);
    const QFontMetricsF metrics(painter.font());
    const QString line = metrics.elidedText(text(entry), Qt::ElideRight, textRect.width());
    // drawText(rect, flags, text) never reads markup: the title is shown as typed.
    painter.drawText(QRectF(textRect.left(), textRect.top(), textRect.width(), std::min(textRect.height(), kHeight)),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    painter.restore();
}

} // namespace calendar_chip
