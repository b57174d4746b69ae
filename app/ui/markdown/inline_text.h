#pragma once
// The inline runs of a Markdown block as one laid-out text, shared by the widget view and the
// painted layout of message rows: the runs' text with their formats and link spans, its natural
// width, and its lines wrapped at a width with a minimum line height.
//
//     const markdown::InlineText text = markdown::inlineText(block.inlines, {.codeBackground = c, .link = l});
//     markdown::LaidText laid = markdown::layOutText(text, font, width, Qt::AlignLeft, lineHeight);

#include "ui/markdown/markdown_document.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <memory>

namespace markdown {

// A link in a laid-out text: UTF-16 offsets and the link's target.
struct LinkSpan {
    int start = 0;
    int length = 0;
    QString target;
};

struct InlineText {
    QString text; // line breaks as U+2028
    QList<QTextLayout::FormatRange> formats;
    QList<LinkSpan> links;
};

struct InlineColors {
    QColor codeBackground;
    QColor link;
};

// The runs' text with bold, italic, strikethrough, code and link formats; plain runs carry none.
InlineText inlineText(const QList<Inline> &runs, const InlineColors &colors);

// The width of the text's longest line, unwrapped, rounded up, plus one pixel.
qreal naturalTextWidth(const InlineText &text, const QFont &font);

struct LaidText {
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
    qreal widest = 0; // the widest line's natural width
};

// Wraps the text at the width (anywhere if a word does not fit). Lines shorter than lineHeight get
// the difference as leading, split above and below; lineHeight 0 keeps the font's.
LaidText layOutText(const InlineText &text, const QFont &font, qreal width, Qt::Alignment alignment, qreal lineHeight);

} // namespace markdown
