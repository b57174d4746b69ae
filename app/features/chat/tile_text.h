#pragma once
// Text laid out once for a painted message row: wrapped at a width, at most a number of lines
// with an ellipsis on the last, and the line height the row's style asks for.

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <memory>

namespace tile_text {

struct Laid {
    std::unique_ptr<QTextLayout> layout;
    int height = 0;
    int width = 0; // the widest line
    bool elided = false;
    int lines = 0; // the lines drawn
};

// maxLines 0: no limit. lineHeight 0: the font's own. The text's line feeds are line breaks.
Laid layOut(const QString &text, const QFont &font, int width, int maxLines = 0, qreal lineHeight = 0,
            Qt::Alignment alignment = Qt::AlignLeft);

// Draws a laid text in the colour with its top left at the point.
void draw(QPainter &painter, const Laid &text, const QPointF &topLeft, const QColor &color);

} // namespace tile_text
