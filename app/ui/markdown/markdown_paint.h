#pragma once
// A Markdown tree laid out at one width and painted without widgets, for list rows that paint
// many messages (the chat's message rows). It draws what MarkdownView draws (paragraphs, headings,
// quotes, lists, task lists, tables, rules) and paints code blocks as CodeBlock's box (header with
// the language and "Copy", the highlighted text cut at 300 pixels) and images as boxes the caller
// fills (or as links to them). Immutable once made; hit tests give links, the copy buttons and
// text positions for selection.
//
//     markdown::PaintedMarkdown body(markdown::parse(text), width, options);
//     body.paint(painter, origin, exposed, {});

#include "ui/markdown/markdown_document.h"
#include "ui/theme.h"

#include <QList>
#include <QRectF>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace markdown {

struct PaintOptions {
    theme::TextStyle body;     // paragraphs (size, line height); its colour is ignored
    QColor textColor;
    QColor linkColor;
    QColor mutedColor;         // code headers, rules
    QColor outlineColor;       // rules, table borders, quote bars, code box border
    QColor codeInlineBackground;
    bool dark = false;         // the code box's colours
    bool desktop = true;
    qreal textScale = 1.0;
    // The formats of highlighted code, or none while it is not (yet) highlighted.
    std::function<std::optional<QList<QTextLayout::FormatRange>>(const QString &code, const QString &language)> codeSpans;
    // The box of an image at the width, or none to show its description as a link to its address.
    std::function<std::optional<QSize>(const Block &image, int width)> imageSize;
    // Blocks nested deeper than this are laid out at the depth's indent, so a hostile nesting
    // cannot push text out of view or the layout into a deep recursion.
    int maxDepth = 12;
};

// A place in a painted text: the index of a text piece and a UTF-16 offset in it.
struct TextPosition {
    int piece = -1;
    int offset = 0;
    bool valid() const { return piece >= 0; }
    auto operator<=>(const TextPosition &) const = default;
};
struct TextSelection {
    TextPosition from, to; // from <= to
    bool empty() const { return !from.valid() || from == to; }
};

class PaintedMarkdown {
public:
    using Position = TextPosition;
    using Selection = TextSelection;
    // An image placed in the layout: the block (owned by the document given) and its box.
    struct PlacedImage {
        const Block *block = nullptr;
        QRect box;
    };
    // A code block's copy button: its box and the code it copies.
    struct CopyButton {
        QRectF box;
        QString code;
    };

    PaintedMarkdown(const Document &document, int width, const PaintOptions &options);
    ~PaintedMarkdown();
    PaintedMarkdown(const PaintedMarkdown &) = delete;
    PaintedMarkdown &operator=(const PaintedMarkdown &) = delete;

    int height() const { return _height; }
    // The widest line or box, for bubbles that shrink to their content.
    int naturalWidth() const { return _natural; }

    // Paints with the layout's top left at the origin; the images' boxes are filled by the callback.
    void paint(QPainter &painter, const QPointF &origin, const QRectF &exposed, const Selection &selection = {},
               const std::function<void(QPainter &, const PlacedImage &, const QRect &)> &paintImage = {}) const;

    // Hit tests, in the layout's coordinates.
    QString linkAt(const QPointF &point) const;
    QRectF linkRect(const QString &target) const;
    // Every link target of the text, once each, in order.
    QStringList linkTargets() const;
    // The text position nearest to the point (for selections); invalid when there is no text.
    Position positionAt(const QPointF &point) const;
    const std::vector<PlacedImage> &images() const { return _images; }
    const std::vector<CopyButton> &copyButtons() const { return _copyButtons; }

    // The text between two positions, pieces joined by line feeds; the whole text for an invalid
    // selection with selectAll.
    QString text(const Selection &selection) const;
    QString plainText() const;
    Selection all() const;

    struct Piece;

private:
    std::vector<std::unique_ptr<Piece>> _pieces;
    std::vector<QRectF> _rules;
    std::vector<QRectF> _bars;
    struct Code {
        QRectF box;
        QRectF header;
        QString language;
    };
    std::vector<Code> _codes;
    std::vector<PlacedImage> _images;
    std::vector<CopyButton> _copyButtons;
    PaintOptions _options;
    int _height = 0;
    int _natural = 0;
    friend class PaintLayouter;
};

} // namespace markdown
