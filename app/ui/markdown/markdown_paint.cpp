/*
 * Turns a block tree into flat lists of things to draw, once, in the constructor; afterwards those
 * lists are only read. PaintLayouter walks the blocks recursively and threads a running y
 * downwards: a layout method takes the top of its block, appends text pieces, rules, bars, code
 * boxes, buttons or images, and returns the bottom. Painting, link hits and selection then work
 * from those lists, in coordinates that start at the layout's top left. Pieces are appended in
 * reading order and their index is half of a text position, so selection and copying depend on
 * that order.
 */
#include "ui/markdown/markdown_paint.h"

#include "ui/icons.h"
#include "ui/markdown/inline_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace markdown {

namespace {

// Gaps, indents and paddings are fixed pixels; only the fonts grow with textScale.
constexpr qreal kPaintBlockGap = 8;
constexpr qreal kPaintItemGap = 2;
constexpr qreal kPaintQuoteIndent = 12;
constexpr qreal kPaintQuoteBar = 3;
constexpr qreal kPaintCellPadding = 6;
constexpr qreal kCodePadding = 10;
constexpr qreal kCodeMaxBody = 300;

} // namespace

// One laid-out text: a paragraph, heading, table cell, list marker, image label or code body.
struct PaintedMarkdown::Piece {
    // Line positions inside the QTextLayout are relative to this point.
    QPointF origin;
    // The whole column given to the text, not just its ink, so a point inside may still miss every
    // line.
    QRectF bounds;
    QRectF clip; // empty: none (code bodies are cut at their box)
    std::unique_ptr<QTextLayout> layout;
    QList<LinkSpan> links;
    QColor color;
    // Offsets of a Position count UTF-16 units of this string.
    QString text; // as laid out (line breaks as U+2028)
};

// Declared outside the unnamed namespace because the header befriends markdown::PaintLayouter; a
// class in the unnamed namespace would be a different one without access to the private lists. It
// holds references only and lives for the length of the constructor.
class PaintLayouter {
public:
    PaintLayouter(PaintedMarkdown &out, const PaintOptions &options) : _out(out), _o(options) {}

    // The gap goes between siblings only, so an empty list gives y back and a container adds no
    // space at its end. Three blocks 20 high from y 0 with a gap of 8 end at 76.
    qreal blocks(const QList<Block> &blocks, qreal x, qreal y, qreal width, qreal gap, int depth) {
        bool first = true;
        for (const auto &block : blocks) {
            if (!first) y += gap;
            first = false;
            y = this->block(block, x, y, width, depth);
        }
        return y;
    }

private:
    // Nested blocks beyond the depth keep the indent they had there.
    qreal indent(qreal step, int depth) const { return depth >= _o.maxDepth ? 0 : step; }

    // Depth grows by one for a quote's children and for the children of an item, whether the item
    // is reached here or through list().
    qreal block(const Block &block, qreal x, qreal y, qreal width, int depth) {
        switch (block.kind) {
        case BlockKind::Paragraph:
            return text(block.inlines, _o.body, x, y, width);
        case BlockKind::Heading:
            return text(block.inlines, heading(block.level), x, y, width);
        case BlockKind::Quote: {
            // At maxDepth the step is 0: the text keeps its parent's column and no bar is drawn.
            // With the default of 12, depth 11 is the last that still indents.
            const qreal step = indent(kPaintQuoteIndent, depth);
            const qreal bottom = blocks(block.children, x + step, y, width - step, kPaintBlockGap, depth + 1);
            // Added after the children, because only then is the height known.
            if (step > 0) _out._bars.push_back(QRectF(x, y, kPaintQuoteBar, bottom - y));
            return bottom;
        }
        case BlockKind::List:
            return list(block, x, y, width, depth);
        case BlockKind::Item:
            return blocks(block.children, x, y, width, kPaintBlockGap, depth + 1);
        case BlockKind::Code:
            return code(block, x, y, width);
        case BlockKind::Image:
            return image(block, x, y, width);
        case BlockKind::Rule:
            // One pixel of line with 4 above and 4 below makes the 9 returned.
            _out._rules.push_back(QRectF(x, y + 4, width, 1));
            return y + 9;
        case BlockKind::Table:
            return table(block, x, y, width);
        case BlockKind::Row:
        // Rows and cells are placed by table(); met anywhere else they take no space.
        case BlockKind::Cell:
            return y;
        }
        return y;
    }

    // Levels 4 to 6 share the last factor, and the clamp keeps a level of 0 or less inside the
    // array. A body of 14 gives 21 for level 1 and 18.2 for level 2.
    theme::TextStyle heading(int level) const {
        static constexpr qreal grow[] = {1.5, 1.3, 1.15, 1.05};
        const qreal factor = grow[std::clamp(level, 1, 4) - 1];
        return _o.body.withSize(_o.body.size * factor).withWeight(600);
    }

    qreal list(const Block &list, qreal x, qreal y, qreal width, int depth) {
        const QFontMetricsF metrics(font(_o.body));
        // The marker column is as wide as the last number, so the text of all items starts at one
        // x. A list of 5 items starting at 8 is measured with "12. ".
        const int last = list.start + static_cast<int>(list.children.size()) - 1;
        qreal markerWidth = list.ordered ? metrics.horizontalAdvance(QString::number(last) + QLatin1String(". "))
                                         : metrics.height();
        // Without a marker column no marker is drawn below, and the items keep the x of the list.
        if (depth >= _o.maxDepth) markerWidth = 0;
        bool first = true;
        int number = list.start;
        for (const auto &item : list.children) {
            if (!first) y += kPaintItemGap;
            first = false;
            // The number advances even when a check box replaces it on the next line, so later
            // items keep their count.
            QString marker = list.ordered ? QString::number(number++) + u'.' : QStringLiteral("\u2022");
            if (item.checked) marker = *item.checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
            // The marker is a piece of its own, ahead of the item's text, so copied text has it on
            // a separate line. The bottom returned is dropped on purpose: marker and item start at
            // the same y.
            if (markerWidth > 0) text({Inline{marker, Inline::Plain, {}}}, _o.body, x, y, markerWidth);
            const qreal step = markerWidth > 0 ? markerWidth + 4 : 0;
            y = blocks(item.children, x + step, y, width - step, kPaintItemGap, depth + 1);
        }
        return y;
    }

    // The text is laid out before the box is made, since the height of the box follows from the
    // lines.
    qreal code(const Block &block, qreal x, qreal y, qreal width) {
        const qreal small = _o.desktop ? 10 : 13;
        const QFont headerFont = font(theme::TextStyle{.size = small});
        const qreal headerHeight = std::ceil(QFontMetricsF(headerFont).height()) + 12;
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::TypeWriter);
        // A pixel size must be above zero, hence the floor of 1. Desktop at a textScale of 1.25
        // gives 15.
        mono.setPixelSize(std::max(1, int(std::lround((_o.desktop ? 12 : 15) * _o.textScale))));

        auto layout = std::make_unique<QTextLayout>(block.code, mono);
        // The formats are asked for only here, so highlighting that becomes ready later shows only
        // in a newly made PaintedMarkdown.
        if (_o.codeSpans) {
            if (auto spans = _o.codeSpans(block.code, block.language)) layout->setFormats(*spans);
        }
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        const qreal lineHeight = mono.pixelSize() * 1.5;
        qreal lineY = 0;
        qreal widest = 0;
        layout->beginLayout();
        // Lines below the box's cut are never drawn: stop laying out once past it.
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // With wrapping off the width only has to exceed what is shown; the clip set below
            // cuts long lines at the side of the box.
            line.setLineWidth(1e5);
            const qreal leading = std::max<qreal>(0, lineHeight - line.height());
            line.setPosition(QPointF(0, lineY + leading / 2));
            lineY += line.height() + leading;
            widest = std::max(widest, line.naturalTextWidth());
            // Goes a little past the cut so that the last visible line is whole before it is
            // clipped. With lines of 18 the loop ends after the 18th, at 324, the first value
            // above 318.
            if (lineY > kCodeMaxBody + lineHeight) break;
        }
        layout->endLayout();
        const qreal bodyHeight = std::min(lineY, kCodeMaxBody);
        // A whole-pixel top keeps the edges sharp, and rounding up cannot overlap the block above.
        y = std::ceil(y);
        // Header, a divider of 1, padding, body, padding: a header of 24 and three lines of 18
        // give 24 + 1 + 54 + 20 = 99.
        const QRectF box(x, y, width, headerHeight + 1 + bodyHeight + 2 * kCodePadding);
        const QRectF header(x, y, width, headerHeight);
        _out._codes.push_back({box, header, block.language.isEmpty() ? QStringLiteral("Code") : block.language});
        const QFont buttonFont = headerFont;
        const qreal buttonWidth = QFontMetricsF(buttonFont).horizontalAdvance(QStringLiteral("Copy")) + small + 18;
        // The button keeps 4 from the right edge and carries the whole code, also when the body is
        // cut. On desktop its width is the label plus 28: paint() uses 20 of that before the
        // label, for the icon and its margins.
        _out._copyButtons.push_back({QRectF(x + width - buttonWidth - 4, y + 2, buttonWidth, headerHeight - 4), block.code});

        auto piece = std::make_unique<PaintedMarkdown::Piece>();
        piece->origin = QPointF(x + kCodePadding, y + headerHeight + 1 + kCodePadding);
        piece->bounds = QRectF(piece->origin, QSizeF(width - 2 * kCodePadding, bodyHeight));
        piece->clip = piece->bounds;
        piece->color = _o.textColor;
        // The full text, though lines past the cut were not laid out: selecting everything still
        // copies all of the code.
        piece->text = block.code;
        piece->layout = std::move(layout);
        _out._pieces.push_back(std::move(piece));
        natural(std::min(width, widest + 2 * kCodePadding));
        natural(width); // a code box takes the whole column
        return box.bottom();
    }

    // Without a size the image becomes a line of linked text: its description, or its address when
    // the description is missing or empty.
    qreal image(const Block &block, qreal x, qreal y, qreal width) {
        std::optional<QSize> size = _o.imageSize ? _o.imageSize(block, static_cast<int>(width)) : std::nullopt;
        if (!size) {
            const QString label = block.inlines.isEmpty() ? block.url : plainText(block.inlines);
            return text({Inline{label.isEmpty() ? block.url : label, Inline::Plain, block.url}}, _o.body, x, y, width);
        }
        y = std::ceil(y);
        // Only the width is limited to the column and the height is taken as given, so the
        // callback has to return a size already fitted to the width it was passed.
        const QRect box(static_cast<int>(x), static_cast<int>(y), std::min(size->width(), int(width)), size->height());
        // Keeps the address of the block, so the document must stay alive and unchanged while
        // images() or paint() hand it out.
        _out._images.push_back({&block, box});
        natural(box.width());
        return y + box.height();
    }

    // Works in two passes: the first measures every column over all rows, the second places the
    // cells and frames them. The longest row sets the number of columns; shorter rows leave blank
    // cells that are still framed.
    qreal table(const Block &table, qreal x, qreal y, qreal width) {
        qsizetype columns = 0;
        for (const auto &row : table.children)
            columns = std::max(columns, row.children.size());
        if (columns == 0) return y;
        // A hostile table of thousands of columns is cut to what can be shown.
        columns = std::min<qsizetype>(columns, 64);
        QList<qreal> widths(columns, 0);
        for (const auto &row : table.children) {
            for (qsizetype c = 0; c < std::min(columns, row.children.size()); ++c) {
                // Headings are measured in the weight they are drawn in; measured in the body's
                // weight they could wrap in their own column.
                const auto style = row.header ? _o.body.withWeight(600) : _o.body;
                widths[c] = std::max(widths[c], naturalWidth(row.children[c].inlines, style) + 2 * kPaintCellPadding);
            }
        }
        qreal total = 0;
        for (qreal w : widths)
            total += w;
        // Columns shrink in proportion: 300 and 100 in a width of 200 become 150 and 50. The floor
        // of 24 leaves 12 for text between the paddings.
        if (total > width) {
            for (auto &w : widths)
                w = std::max<qreal>(4 * kPaintCellPadding, w * width / total);
            // The floor can lift the sum above the width again, so it is added up anew: 570 and 30
            // in 300 become 285 and 24, together 309.
            total = 0;
            for (qreal w : widths)
                total += w;
        }
        for (const auto &row : table.children) {
            qreal cellX = x;
            qreal rowBottom = y;
            for (qsizetype c = 0; c < columns; ++c) {
                if (c < row.children.size()) {
                    const auto &cell = row.children[c];
                    const auto style = row.header ? _o.body.withWeight(600) : _o.body;
                    const qreal bottom = text(cell.inlines, style, cellX + kPaintCellPadding, y + kPaintCellPadding,
                                              widths[c] - 2 * kPaintCellPadding, cell.alignment);
                    // The tallest cell decides the height of the row.
                    rowBottom = std::max(rowBottom, bottom + kPaintCellPadding);
                }
                cellX += widths[c];
            }
            cellX = x;
            for (qsizetype c = 0; c < columns; ++c) {
                // Drawn after the cells, as the left edges need the height of the row. A row draws
                // no bottom of its own: the top of the next row serves as it, so shared borders
                // stay one pixel thick.
                _out._rules.push_back(QRectF(cellX, y, widths[c], 1));
                _out._rules.push_back(QRectF(cellX, y, 1, rowBottom - y));
                cellX += widths[c];
            }
            // One pixel longer than the row, to fill the corner where it meets the line below.
            _out._rules.push_back(QRectF(cellX, y, 1, rowBottom - y + 1));
            y = rowBottom;
        }
        _out._rules.push_back(QRectF(x, y, std::min(total, width), 1));
        natural(std::min(total, width) + 1);
        return y + 1;
    }

    QFont font(const theme::TextStyle &style) const { return theme::font(style, _o.textScale); }

    InlineText prepare(const QList<Inline> &runs) const {
        return inlineText(runs, {.codeBackground = _o.codeInlineBackground, .link = _o.linkColor});
    }

    // Prepares the runs just as text() does, so that the measured width fits the text later laid
    // out.
    qreal naturalWidth(const QList<Inline> &runs, const theme::TextStyle &style) const {
        return naturalTextWidth(prepare(runs), font(style));
    }

    qreal text(const QList<Inline> &runs, const theme::TextStyle &style, qreal x, qreal y, qreal width,
               Qt::Alignment alignment = Qt::AlignLeft) {
        InlineText prepared = prepare(runs);
        // A style without a line height of its own passes 0. Size 14 at a textScale of 1.5 with
        // height 1.4 gives 29.4.
        const qreal wanted = style.height > 0 ? style.size * _o.textScale * style.height : 0;
        LaidText laid = layOutText(prepared, font(style), width, alignment, wanted);
        auto piece = std::make_unique<PaintedMarkdown::Piece>();
        piece->origin = QPointF(x, y);
        piece->bounds = QRectF(x, y, width, laid.height);
        piece->color = _o.textColor;
        // Links and text are moved out only now, since layOutText() needed them intact.
        piece->links = std::move(prepared.links);
        piece->text = std::move(prepared.text);
        piece->layout = std::move(laid.layout);
        _out._pieces.push_back(std::move(piece));
        // Counts from the layout's left edge, so indents are included; the limit keeps an
        // unbreakable long word from counting beyond its column.
        natural(x + std::min(width, laid.widest));
        return y + laid.height;
    }

    void natural(qreal right) { _out._natural = std::max(_out._natural, static_cast<int>(std::ceil(right))); }

    PaintedMarkdown &_out;
    const PaintOptions &_o;
};

// The layouter gets the stored copy of the options, which painting uses too. A width of 0 or less
// is laid out as 1.
PaintedMarkdown::PaintedMarkdown(const Document &document, int width, const PaintOptions &options)
    : _options(options) {
    PaintLayouter layouter(*this, _options);
    _height = static_cast<int>(std::ceil(layouter.blocks(document.blocks, 0, 0, std::max(1, width), kPaintBlockGap, 0)));
    _natural = std::min(_natural, std::max(1, width));
}

// Defined here, where Piece is a complete type, as destroying the unique_ptrs requires.
PaintedMarkdown::~PaintedMarkdown() = default;

// Origin and exposed are in the painter's coordinates. Code boxes are filled first because their
// background would cover the text; images come last.
void PaintedMarkdown::paint(QPainter &painter, const QPointF &origin, const QRectF &exposed, const Selection &selection,
                            const std::function<void(QPainter &, const PlacedImage &, const QRect &)> &paintImage) const {
    painter.save();
    // The stored boxes are in layout coordinates, so the exposed area is moved to them: an origin
    // at y 200 and an exposed top of 250 give 50.
    const QRectF visible = exposed.translated(-origin);
    for (const auto &code : _codes) {
        if (!code.box.intersects(visible)) continue;
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // Half a pixel inwards puts the one-pixel pen on pixel centres, which keeps the
        // antialiased outline crisp.
        path.addRoundedRect(code.box.translated(origin).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(QPen(_options.outlineColor, 1));
        painter.setBrush(QColor::fromRgba(_options.dark ? 0xFF161B22 : 0xFFF6F8FA));
        painter.drawPath(path);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRectF(code.box.left(), code.header.bottom(), code.box.width(), 1).translated(origin),
                         _options.outlineColor);
        const qreal small = _options.desktop ? 10 : 13;
        QFont headerFont = theme::font(theme::TextStyle{.size = small}, _options.textScale);
        painter.setFont(headerFont);
        painter.setPen(_options.mutedColor);
        // The right 80 pixels are left to the copy button; the elided width subtracts these and
        // the 10 on the left.
        painter.drawText(code.header.translated(origin).adjusted(10, 0, -80, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(headerFont).elidedText(code.language, Qt::ElideRight, code.header.width() - 90));
    }
    for (const auto &button : _copyButtons) {
        if (!button.box.intersects(visible)) continue;
        const QRectF box = button.box.translated(origin);
        const qreal small = _options.desktop ? 10 : 13;
        const qreal icon = _options.desktop ? 12 : 16;
        icons::paint(painter, icons::kCopy, QRectF(box.left() + 4, box.center().y() - icon / 2, icon, icon),
                     _options.linkColor);
        painter.setFont(theme::font(theme::TextStyle{.size = small, .weight = 600}, _options.textScale));
        painter.setPen(_options.linkColor);
        painter.drawText(box.adjusted(icon + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Copy"));
    }
    for (const auto &rule : _rules) {
        if (rule.intersects(visible)) painter.fillRect(rule.translated(origin), _options.outlineColor);
    }
    for (const auto &bar : _bars) {
        if (bar.intersects(visible)) painter.fillRect(bar.translated(origin), _options.outlineColor);
    }
    QTextLayout::FormatRange selected;
    // Mostly transparent, so the fill of a code box still shows through a selection.
    selected.format.setBackground(QColor(_options.linkColor.red(), _options.linkColor.green(), _options.linkColor.blue(), 70));
    for (int i = 0; i < int(_pieces.size()); ++i) {
        const Piece &piece = *_pieces[i];
        if (!piece.bounds.intersects(visible)) continue;
        QList<QTextLayout::FormatRange> selections;
        // Pieces between the two ends are selected whole. From {1, 4} to {3, 2} takes piece 1 from
        // offset 4, all of piece 2 and the first two units of piece 3.
        if (!selection.empty() && selection.from.piece <= i && i <= selection.to.piece) {
            const int start = selection.from.piece == i ? selection.from.offset : 0;
            const int end = selection.to.piece == i ? selection.to.offset : int(piece.text.size());
            if (end > start) {
                selected.start = start;
                selected.length = end - start;
                selections.append(selected);
            }
        }
        painter.setPen(piece.color);
        if (!piece.clip.isEmpty()) {
            painter.save();
            // Intersecting keeps a clip the caller has set; the save and restore confine this one
            // to its piece.
            painter.setClipRect(piece.clip.translated(origin), Qt::IntersectClip);
        }
        piece.layout->draw(&painter, origin + piece.origin, selections, exposed);
        if (!piece.clip.isEmpty()) painter.restore();
    }
    if (paintImage) {
        for (const auto &image : _images) {
            // Rounding outwards keeps an image that is exposed by only a fraction of a pixel.
            if (image.box.intersects(visible.toAlignedRect())) paintImage(painter, image, image.box.translated(origin.toPoint()));
        }
    }
    painter.restore();
}

// An empty result means no link. The first line at the point's height decides, and the search ends
// there.
QString PaintedMarkdown::linkAt(const QPointF &point) const {
    for (const auto &piece : _pieces) {
        if (piece->links.isEmpty() || !piece->bounds.contains(point)) continue;
        const QPointF local = point - piece->origin;
        for (int i = 0; i < piece->layout->lineCount(); ++i) {
            const QTextLine line = piece->layout->lineAt(i);
            if (local.y() < line.y() || local.y() >= line.y() + line.height()) continue;
            if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth()) return {};
            // Asks for the character under x, not the nearest gap between two: otherwise the right
            // half of a link's last letter would count as beyond it.
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            for (const auto &link : piece->links) {
                if (at >= link.start && at < link.start + link.length) return link.target;
            }
            return {};
        }
    }
    return {};
}

QRectF PaintedMarkdown::linkRect(const QString &target) const {
    for (const auto &piece : _pieces) {
        for (const auto &link : piece->links) {
            if (link.target != target) continue;
            const QTextLine line = piece->layout->lineForTextPosition(link.start);
            if (!line.isValid()) continue;
            const qreal from = line.cursorToX(link.start);
            // A link that wraps gives only its part on the first line: start 15 and length 10 on a
            // line ending at 20 reach to 20.
            const qreal to = line.cursorToX(std::min(link.start + link.length, line.textStart() + line.textLength()));
            return QRectF(piece->origin + QPointF(from, line.y()), QSizeF(to - from, line.height()));
        }
    }
    return {};
}

// Images shown as text count too, since their label was laid out as a link.
QStringList PaintedMarkdown::linkTargets() const {
    QStringList out;
    for (const auto &piece : _pieces) {
        for (const auto &link : piece->links) {
            if (!out.contains(link.target)) out.append(link.target);
        }
    }
    return out;
}

PaintedMarkdown::Position PaintedMarkdown::positionAt(const QPointF &point) const {
    // The piece whose box holds the point, else the last piece above it (text before the point).
    Position best;
    for (int i = 0; i < int(_pieces.size()); ++i) {
        const Piece &piece = *_pieces[i];
        // Tops never decrease in the order of the pieces (cells of a row share one), so the first
        // piece below the point ends the search. If none has begun by then, the result stays
        // invalid.
        if (piece.bounds.top() > point.y()) break;
        best.piece = i;
        const QPointF local = point - piece.origin;
        const int lines = piece.layout->lineCount();
        if (lines == 0) {
            best.offset = 0;
            continue;
        }
        // Below this piece: the end of its text stands unless a later piece replaces it.
        if (local.y() >= piece.bounds.height()) {
            best.offset = int(piece.text.size());
            continue;
        }
        for (int l = 0; l < lines; ++l) {
            const QTextLine line = piece.layout->lineAt(l);
            // The first line whose bottom lies below the point wins, so a point in the space
            // between two lines goes to the lower one.
            if (local.y() < line.y() + line.height() || l == lines - 1) {
                best.offset = line.xToCursor(local.x());
                break;
            }
        }
        // Cells side by side have the same top; one that does not hold the point is only a
        // candidate, and the loop goes on to its neighbours.
        if (piece.bounds.contains(point)) return best;
    }
    return best;
}

QString PaintedMarkdown::text(const Selection &selection) const {
    if (selection.empty()) return {};
    QStringList parts;
    // The bound on the size copes with a selection that names more pieces than there are.
    for (int i = selection.from.piece; i <= selection.to.piece && i < int(_pieces.size()); ++i) {
        const QString &whole = _pieces[i]->text;
        const int start = i == selection.from.piece ? selection.from.offset : 0;
        const int end = i == selection.to.piece ? selection.to.offset : int(whole.size());
        parts.append(whole.mid(start, std::max(0, end - start)));
    }
    QString out = parts.join(u'\n');
    // Done after the cutting; one character replaces one, so offsets and lengths are unaffected.
    out.replace(QChar::LineSeparator, u'\n');
    return out;
}

QString PaintedMarkdown::plainText() const { return text(all()); }

// Without pieces this is the invalid default selection, which text() turns into an empty string.
PaintedMarkdown::Selection PaintedMarkdown::all() const {
    if (_pieces.empty()) return {};
    return {Position{0, 0}, Position{int(_pieces.size()) - 1, int(_pieces.back()->text.size())}};
}

} // namespace markdown
