/*
 * Joins a block's inline runs into one string with parallel format ranges and link spans, then
 * measures or wraps that string with QTextLayout. The result of inlineText feeds both
 * naturalTextWidth and layOutText, which need the same font for their widths to agree. Offsets are
 * positions in the joined text, so editing that text afterwards would misplace formats and links.
 */
#include "ui/markdown/inline_text.h"

#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace markdown {

InlineText inlineText(const QList<Inline> &runs, const InlineColors &colors) {
    InlineText out;
    for (const auto &run : runs) {
        const int start = static_cast<int>(out.text.size());
        QString piece = run.text;
        // One character replaces one, so offsets hold; QTextLayout breaks lines at U+2028 but not
        // at a newline.
        piece.replace(u'\n', QChar::LineSeparator);
        out.text += piece;
        const int length = static_cast<int>(piece.size());
        if (!run.link.isEmpty()) out.links.append({start, length, run.link});
        if (run.style == Inline::Plain && run.link.isEmpty()) continue;
        QTextCharFormat format;
        if (run.style & Inline::Strong) format.setFontWeight(QFont::Bold);
        if (run.style & Inline::Emphasis) format.setFontItalic(true);
        if (run.style & Inline::Strikethrough) format.setFontStrikeOut(true);
        if (run.style & Inline::Code) {
            format.setFontFamilies(QStringList{QStringLiteral("monospace")});
            format.setFontFixedPitch(true);
            format.setBackground(colors.codeBackground);
        }
        if (!run.link.isEmpty()) {
            format.setForeground(colors.link);
            format.setFontUnderline(true);
        }
        out.formats.append({start, length, format});
    }
    return out;
}

qreal naturalTextWidth(const InlineText &text, const QFont &font) {
    QTextLayout layout(text.text, font);
    layout.setFormats(text.formats);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Wide enough that ordinary text breaks only at its line separators.
        line.setLineWidth(1e6);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounding up plus a spare pixel keeps text laid out at this width from wrapping: 80.2 gives
    // 82.
    return std::ceil(widest) + 1;
}

LaidText layOutText(const InlineText &text, const QFont &font, qreal width, Qt::Alignment alignment, qreal lineHeight) {
    LaidText laid;
    laid.layout = std::make_unique<QTextLayout>(text.text, font);
    laid.layout->setFormats(text.formats);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
        line.setLineWidth(std::max<qreal>(1, width));
        const qreal leading = std::max<qreal>(0, lineHeight - line.height());
        line.setPosition(QPointF(0, laid.height + leading / 2));
        laid.height += line.height() + leading;
        laid.widest = std::max(laid.widest, line.naturalTextWidth());
    }
    laid.layout->endLayout();
    return laid;
}

} // namespace markdown
