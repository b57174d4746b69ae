/*
 * Breaks a text into lines once and keeps the result, so that painting only draws lines already
 * placed. When the first placing pass needs more lines than allowed, layOut() shortens the last
 * allowed line and runs the pass again on the new text. draw() goes by the line count stored with
 * the result.
 */
#include "features/chat/tile_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace tile_text {

namespace {

// Returns the total height. Both out parameters are reset, so a second pass starts afresh; lines
// ends at maxLines + 1 when the text was cut.
qreal placeTileLines(QTextLayout &layout, int width, int maxLines, qreal lineHeight, qreal &widest, int &lines) {
    qreal y = 0;
    widest = 0;
    lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (maxLines > 0 && lines == maxLines) {
            // One line past the limit tells that the text was cut; it is not drawn.
            line.setLineWidth(width);
            ++lines;
            break;
        }
        line.setLineWidth(width);
        const qreal leading = std::max<qreal>(0, lineHeight - line.height());
        line.setPosition(QPointF(0, y + leading / 2));
        y += line.height() + leading;
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    return y;
}

} // namespace

Laid layOut(const QString &text, const QFont &font, int width, int maxLines, qreal lineHeight, Qt::Alignment alignment) {
    Laid out;
    width = std::max(1, width);
    QString shown = text;
    // One character replaces one, so positions in the text stay the same.
    shown.replace(u'\n', QChar::LineSeparator);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto layout = std::make_unique<QTextLayout>(shown, font);
    layout->setTextOption(option);
    qreal widest = 0;
    int lines = 0;
    qreal height = placeTileLines(*layout, width, maxLines, lineHeight, widest, lines);
    if (maxLines > 0 && lines > maxLines) {
        // Keep the lines before the last one and end the last with an ellipsis.
        const QTextLine last = layout->lineAt(maxLines - 1);
        const QString head = shown.left(last.textStart());
        QString tail = shown.mid(last.textStart());
        // The rest of the text has to fit on one line, so its breaks become spaces before it is
        // shortened.
        tail.replace(QChar::LineSeparator, u' ');
        const QString cut = QFontMetricsF(font).elidedText(tail, Qt::ElideRight, width);
        layout = std::make_unique<QTextLayout>(head + cut, font);
        layout->setTextOption(option);
        height = placeTileLines(*layout, width, maxLines, lineHeight, widest, lines);
        out.elided = true;
    }
    out.lines = maxLines > 0 ? std::min(lines, maxLines) : lines;
    out.layout = std::move(layout);
    // Rounded up, so a height of 33.2 reserves 34 pixels.
    out.height = static_cast<int>(std::ceil(height));
    out.width = static_cast<int>(std::ceil(widest));
    return out;
}

void draw(QPainter &painter, const Laid &text, const QPointF &topLeft, const QColor &color) {
    if (!text.layout) return;
    painter.setPen(color);
    // A line past a limit was made only to tell the cut: draw the placed ones.
    const int lines = std::min(text.lines, text.layout->lineCount());
    for (int i = 0; i < lines; ++i)
        text.layout->lineAt(i).draw(&painter, topLeft);
}

} // namespace tile_text
