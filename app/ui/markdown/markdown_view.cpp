/*
 * Shows a parsed text in a widget: text, rules and quote bars are painted by the view, while code
 * blocks and images are child controls placed in the same coordinates. setMarkdown() parses, makes
 * the controls and weighs the top-level blocks. Layout is lazy: laidAt() keeps one layout for one
 * width and extends it down to the y a caller needs, and completeSlice() finishes the rest in
 * short turns of the event loop. Until then the height is an estimate from the weights. Controls
 * are matched to blocks by counting, so collecting and laying out must meet code and image blocks
 * in the same order.
 */
#include "ui/markdown/markdown_view.h"

#include "ui/markdown/code_block_builder.h"
#include "ui/markdown/inline_text.h"
#include "ui/theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <limits>

using markdown::Block;
using markdown::BlockKind;
using markdown::Inline;

namespace {

constexpr qreal kBlockGap = 8;
constexpr qreal kItemGap = 2;
constexpr qreal kQuoteIndent = 12;
constexpr qreal kQuoteBar = 3;
constexpr qreal kCellPadding = 6;
// The preferred width, and the one used for the height while the view has no width yet.
constexpr int kDefaultWidth = 480;
// Laid out beyond what can be in view, so that a first scroll finds its blocks ready.
constexpr qreal kReachMargin = 320;
// The longest the event loop is held by one slice of the layout of the blocks below the view.
constexpr int kSliceMs = 4;
// What a block counts beside its characters in the estimate (its gap, its frame).
constexpr qint64 kBlockWeight = 24;

} // namespace

// A layout in progress at one width. Blocks are only ever appended, so what is there stays valid
// while it grows; another width starts a new one.
struct MarkdownView::Laid {
    struct Text {
        QPointF origin;
        std::unique_ptr<QTextLayout> layout;
        QList<markdown::LinkSpan> links;
        QColor color;
        QRectF bounds;
    };
    int width = -1;
    std::size_t blocks = 0; // top-level blocks laid out, from the first
    qreal bottom = 0;       // below the last of them
    qint64 weight = 0;      // their characters
    // The entry of _widgets that the next code or image block takes, carried over from one call of
    // layOut() to the next.
    std::size_t widgetIndex = 0;
    std::vector<Text> texts;
    std::vector<QRectF> rules;  // thematic breaks and table borders, in the outline colour
    std::vector<QRectF> bars;   // quote bars
    std::vector<QRect> widgets; // one per entry of _widgets
};

namespace {

// Lays out the blocks of a tree at a width, from top to bottom.
class BlockLayouter {
public:
    // Made anew for each call of layOut(), continuing at the given widget index. It keeps
    // references to the layout and the controls, so it must not outlive that call.
    BlockLayouter(const QWidget *view, MarkdownView::Laid &out, const std::vector<QPointer<QWidget>> &widgets,
                  std::size_t widgetIndex)
        : _out(out)
        , _widgets(widgets)
        , _theme(theme::of(view))
        , _scale(theme::textScale(view))
        , _textColor(_theme.text.bodyMedium.color.isValid() ? _theme.text.bodyMedium.color
                                                            : view->palette().color(QPalette::WindowText))
        , _widgetIndex(widgetIndex) {}

    // One block of the document's top level, its top at y; gives its bottom.
    qreal topLevel(const Block &block, qreal y, qreal width) { return this->block(block, 0, y, width); }
    std::size_t widgetIndex() const { return _widgetIndex; }

    // Nested blocks are laid out in one go: only the top level is divided between slices, so one
    // huge list or quote is a single step.
    qreal blocks(const QList<Block> &blocks, qreal x, qreal y, qreal width, qreal gap) {
        bool first = true;
        for (const auto &block : blocks) {
            if (!first) y += gap;
            first = false;
            y = this->block(block, x, y, width);
        }
        return y;
    }

private:
    qreal block(const Block &block, qreal x, qreal y, qreal width) {
        switch (block.kind) {
        case BlockKind::Paragraph:
            return text(block.inlines, _theme.text.bodyMedium, x, y, width);
        case BlockKind::Heading:
            return text(block.inlines, headingStyle(block.level), x, y, width);
        case BlockKind::Quote: {
            const qreal bottom = blocks(block.children, x + kQuoteIndent, y, width - kQuoteIndent, kBlockGap);
            // Follows the children, whose bottom sets its height.
            _out.bars.push_back(QRectF(x, y, kQuoteBar, bottom - y));
            return bottom;
        }
        case BlockKind::List:
            return list(block, x, y, width);
        case BlockKind::Item:
            // Reached only for an item outside a list; list() lays out the children of its items
            // itself.
            return blocks(block.children, x, y, width, kBlockGap);
        case BlockKind::Code:
        case BlockKind::Image:
            return widget(block, x, y, width);
        case BlockKind::Rule:
            _out.rules.push_back(QRectF(x, y + 4, width, 1));
            // The line lies 4 below the top and is 1 high, which leaves 4 under it.
            return y + 9;
        case BlockKind::Table:
            return table(block, x, y, width);
        case BlockKind::Row:
        case BlockKind::Cell:
            return y; // laid out by their table
        }
        return y;
    }

    theme::TextStyle headingStyle(int level) const {
        switch (level) {
        case 1:
            return _theme.text.headlineSmall;
        case 2:
            return _theme.text.titleLarge;
        case 3:
            return _theme.text.titleMedium;
        // Levels 4 to 6 share the smallest title style.
        default:
            return _theme.text.titleSmall;
        }
    }

    qreal list(const Block &list, qreal x, qreal y, qreal width) {
        const QFont font = theme::font(_theme.text.bodyMedium, _scale);
        const QFontMetricsF metrics(font);
        // The last number sets the width of the marker column: four items starting at 98 are
        // measured with "101. ".
        const int last = list.start + static_cast<int>(list.children.size()) - 1;
        const qreal markerWidth =
            list.ordered ? metrics.horizontalAdvance(QString::number(last) + QLatin1String(". ")) : metrics.height();
        bool first = true;
        int number = list.start;
        for (const auto &item : list.children) {
            if (!first) y += kItemGap;
            first = false;
            // Counted up even when a check box takes the marker's place, so the numbers after it
            // stay right.
            QString marker = list.ordered ? QString::number(number++) + u'.' : QStringLiteral("\u2022");
            if (item.checked) marker = *item.checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
            // The bottom is ignored because the item's text begins at the same y, 4 pixels to the
            // right of the marker column.
            text({Inline{marker, Inline::Plain, {}}}, _theme.text.bodyMedium, x, y, markerWidth);
            y = blocks(item.children, x + markerWidth + 4, y, width - markerWidth - 4, kItemGap);
        }
        return y;
    }

    // Uses up exactly one index and appends exactly one rectangle on either path. That keeps entry
    // i of the layout's widgets and entry i of _widgets on the same block; skipping either would
    // shift every control after it.
    qreal widget(const Block &block, qreal x, qreal y, qreal width) {
        const std::size_t index = _widgetIndex++;
        // Null when no control was made for the block, or when it has been deleted since: the
        // QPointer notices that.
        QWidget *control = index < _widgets.size() ? _widgets[index].data() : nullptr;
        if (!control) {
            // An empty rectangle holds the place of the absent control.
            _out.widgets.push_back(QRect());
            // An image without a control: its description (or address) as a link to it.
            const QString label = block.inlines.isEmpty() ? block.url : markdown::plainText(block.inlines);
            return text({Inline{label, Inline::Plain, block.url}}, _theme.text.bodyMedium, x, y, width);
        }
        // Code takes the whole column, an image at most its preferred width: a hint of 900 in a
        // column of 480 gives 480.
        const int w = block.kind == BlockKind::Code
                          ? static_cast<int>(width)
                          : std::min(static_cast<int>(width), std::max(1, control->sizeHint().width()));
        // Asked for the width just chosen, as the height may depend on it. heightForWidth() can
        // answer -1, which the limits below turn into 0.
        const int h = control->hasHeightForWidth() ? control->heightForWidth(w) : control->sizeHint().height();
        // Controls sit on whole pixels; rounding the top up keeps them clear of the text above,
        // and the returned bottom is rounded the same way.
        _out.widgets.push_back(QRect(static_cast<int>(x), static_cast<int>(std::ceil(y)), w, std::max(0, h)));
        return std::ceil(y) + std::max(0, h);
    }

    // Measures all rows first, then places them, because the width of a column depends on its
    // widest cell anywhere in the table. A table without cells takes no space.
    qreal table(const Block &table, qreal x, qreal y, qreal width) {
        qsizetype columns = 0;
        for (const auto &row : table.children)
            columns = std::max(columns, row.children.size());
        if (columns == 0) return y;
        // Natural column widths, shrunk in proportion when the table is wider than the view.
        QList<qreal> natural(columns, 0);
        for (const auto &row : table.children) {
            for (qsizetype c = 0; c < row.children.size(); ++c) {
                // Measured in the weight it will be drawn in, since the bolder heading text is
                // wider.
                const auto style = row.header ? _theme.text.bodyMedium.withWeight(600) : _theme.text.bodyMedium;
                natural[c] = std::max(natural[c], naturalWidth(row.children[c].inlines, style) + 2 * kCellPadding);
            }
        }
        qreal total = 0;
        for (qreal w : natural)
            total += w;
        QList<qreal> widths = natural;
        // Columns of 300 and 100 in a width of 200 become 150 and 50. None goes below 24, which
        // leaves 12 for the text between the paddings.
        if (total > width) {
            for (auto &w : widths)
                w = std::max<qreal>(4 * kCellPadding, w * width / total);
        }
        for (const auto &row : table.children) {
            qreal cellX = x;
            qreal rowBottom = y;
            const std::size_t firstRect = _out.rules.size();
            for (qsizetype c = 0; c < columns; ++c) {
                // A row may have fewer cells than the table has columns; the rest stay blank but
                // still get their borders.
                if (c < row.children.size()) {
                    const auto &cell = row.children[c];
                    const auto style = row.header ? _theme.text.bodyMedium.withWeight(600) : _theme.text.bodyMedium;
                    const qreal bottom = text(cell.inlines, style, cellX + kCellPadding, y + kCellPadding,
                                              widths[c] - 2 * kCellPadding, cell.alignment);
                    // The tallest cell sets the bottom of the row, which the borders below need.
                    rowBottom = std::max(rowBottom, bottom + kCellPadding);
                }
                cellX += widths[c];
            }
            // Borders: the top and left of every cell, the right edge and, after the last row, the bottom.
            cellX = x;
            for (qsizetype c = 0; c < columns; ++c) {
                _out.rules.push_back(QRectF(cellX, y, widths[c], 1));
                _out.rules.push_back(QRectF(cellX, y, 1, rowBottom - y));
                cellX += widths[c];
            }
            // One pixel longer than the row, so that the corner is closed where the next line
            // crosses.
            _out.rules.push_back(QRectF(cellX, y, 1, rowBottom - y + 1));
            Q_UNUSED(firstRect);
            y = rowBottom;
        }
        // The 1 added to the result is the thickness of this line.
        _out.rules.push_back(QRectF(x, y, total > width ? width : total, 1));
        return y + 1;
    }

    QFont fontOf(const theme::TextStyle &style) const { return theme::font(style, _scale); }

    // The colours come from the theme and are fixed into the formats here, so a change of theme
    // needs a new layout.
    markdown::InlineText prepare(const QList<Inline> &runs) const {
        return markdown::inlineText(runs, {.codeBackground = _theme.color(_theme.colors.surfaceContainerHighest),
                                           .link = _theme.color(_theme.colors.primary)});
    }

    qreal naturalWidth(const QList<Inline> &runs, const theme::TextStyle &style) const {
        return markdown::naturalTextWidth(prepare(runs), fontOf(style));
    }

    // Every text goes through here: paragraphs, headings, cells, markers and the labels of images
    // without a control.
    qreal text(const QList<Inline> &runs, const theme::TextStyle &style, qreal x, qreal y, qreal width,
               Qt::Alignment alignment = Qt::AlignLeft) {
        markdown::InlineText prepared = prepare(runs);
        // Size 16 at a scale of 1.25 with height 1.5 gives 30; a style without a height passes 0.
        const qreal wanted = style.height > 0 ? style.size * _scale * style.height : 0;
        markdown::LaidText laid = markdown::layOutText(prepared, fontOf(style), width, alignment, wanted);
        MarkdownView::Laid::Text piece;
        piece.origin = QPointF(x, y);
        // Spans the full column, so a hit inside it must still be checked against the lines.
        piece.bounds = QRectF(x, y, width, laid.height);
        piece.color = style.color.isValid() ? style.color : _textColor;
        // Moved out only after layOutText() has used the prepared runs.
        piece.links = std::move(prepared.links);
        piece.layout = std::move(laid.layout);
        _out.texts.push_back(std::move(piece));
        return y + laid.height;
    }

    MarkdownView::Laid &_out;
    const std::vector<QPointer<QWidget>> &_widgets;
    const theme::Theme &_theme;
    qreal _scale;
    QColor _textColor;
    std::size_t _widgetIndex;
};

// Parents come before their children and siblings go in order, the order in which BlockLayouter
// counts them. The pointers lead into the document and last only until it is replaced or changed.
void collectWidgetBlocks(const QList<Block> &blocks, QList<const Block *> &out) {
    for (const auto &block : blocks) {
        if (block.kind == BlockKind::Code || block.kind == BlockKind::Image) out.append(&block);
        collectWidgetBlocks(block.children, out);
    }
}

// The characters of a block and what it holds.
qint64 weightOf(const Block &block) {
    // A paragraph of 100 characters weighs 124. Even a rule, which has no text, weighs 24, so a
    // document with any block has a total above zero.
    qint64 weight = kBlockWeight + block.code.size();
    for (const auto &run : block.inlines)
        weight += run.text.size();
    for (const auto &child : block.children)
        weight += weightOf(child);
    return weight;
}

// Walks the tree in reading order. Blocks without text, such as rules, add nothing, and images
// give their description.
QString accessibleText(const QList<Block> &blocks) {
    QStringList parts;
    for (const auto &block : blocks) {
        if (block.kind == BlockKind::Code) {
            parts.append(block.code);
        } else if (!block.inlines.isEmpty()) {
            parts.append(markdown::plainText(block.inlines));
        }
        if (!block.children.isEmpty()) parts.append(accessibleText(block.children));
    }
    return parts.join(u'\n');
}

} // namespace

MarkdownView::MarkdownView(Options options, QWidget *parent)
    : QWidget(parent)
    , _options(std::move(options)) {
    // Guarantees a builder, so that setMarkdown() can call it without a check.
    if (!_options.codeBlocks) _options.codeBlocks = std::make_shared<CodeBlockBuilder>();
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // change over a link.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes parent layouts ask heightForWidth() instead of relying on the size hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MarkdownView::~MarkdownView() = default;

void MarkdownView::setMarkdown(const QString &text) {
    // The same text keeps its layout and controls. An empty tree has nothing to keep, so it is
    // simply built again.
    if (text == _text && !_document.blocks.isEmpty()) return;
    _text = text;
    _document = markdown::parse(text, _options.parse);
    // A control already deleted elsewhere gives null here, and deleting null does nothing.
    for (auto &widget : _widgets)
        delete widget.data();
    _widgets.clear();
    QList<const Block *> blocks;
    collectWidgetBlocks(_document.blocks, blocks);
    for (const Block *block : blocks) {
        QWidget *control = nullptr;
        if (block->kind == BlockKind::Code) {
            control = _options.codeBlocks->build(*block, this);
        } else if (_options.images) {
            control = _options.images(*block, this);
        }
        // Shown once its block is laid out and it is placed.
        if (control) {
            control->setParent(this);
            control->hide();
        }
        // A null is stored as well: the list needs one entry per code or image block for the
        // indices to match those of the layout.
        _widgets.emplace_back(control);
    }
    // Weights depend on the text alone, so they are worked out once here and serve every width.
    _weights.clear();
    _totalWeight = 0;
    for (const auto &block : _document.blocks) {
        _weights.push_back(weightOf(block));
        _totalWeight += _weights.back();
    }
    setAccessibleName(accessibleText(_document.blocks));
    // Comes last, as the layout reads the new document, controls and weights together.
    relayout();
}

// Leaves out blocks without a control, so a position in this list is not an index into _widgets.
QList<QWidget *> MarkdownView::blockWidgets() const {
    QList<QWidget *> out;
    for (const auto &widget : _widgets) {
        if (widget) out.append(widget.data());
    }
    return out;
}

// Gives the layout for the width, extended until it reaches the given y or runs out of blocks. The
// reference stays good until the layout is dropped, by a call with another width or by relayout().
const MarkdownView::Laid &MarkdownView::laidAt(int width, qreal bottom) const {
    if (!_laid || _laid->width != width) {
        _laid = std::make_unique<Laid>();
        _laid->width = width;
    }
    // No time limit: the caller needs these blocks now.
    layOut(*_laid, bottom, QDeadlineTimer(QDeadlineTimer::Forever));
    // The rest is laid out, and controls laid out by a hit test are placed, on the event loop.
    if (_laid->blocks < std::size_t(_document.blocks.size()) ||
        (_laid->width == this->width() && _laid->widgets.size() != _placedWidgets))
        scheduleCompletion();
    return *_laid;
}

// Extends the layout from where it stopped, until it passes the given y, the deadline expires or
// the blocks run out.
void MarkdownView::layOut(Laid &laid, qreal bottom, const QDeadlineTimer &deadline) const {
    const auto &blocks = _document.blocks;
    if (laid.blocks >= std::size_t(blocks.size())) return;
    BlockLayouter layouter(this, laid, _widgets, laid.widgetIndex);
    // At least one block, so that the estimate of the rest has a height per character.
    while (laid.blocks < std::size_t(blocks.size()) && (laid.blocks == 0 || laid.bottom <= bottom)) {
        // The gap belongs above a block, so nothing trails the last one.
        const qreal top = laid.blocks == 0 ? 0 : laid.bottom + kBlockGap;
        laid.bottom = layouter.topLevel(blocks[qsizetype(laid.blocks)], top, laid.width);
        laid.weight += _weights[laid.blocks];
        ++laid.blocks;
        // Looked at only after a block, so a call that enters the loop always advances, though one
        // long block can overrun the time.
        if (deadline.hasExpired()) break;
    }
    // Stored for the next call, which makes a new layouter.
    laid.widgetIndex = layouter.widgetIndex();
}

qreal MarkdownView::heightOf(const Laid &laid) const {
    // With everything laid out the height is exact.
    if (laid.blocks >= std::size_t(_document.blocks.size())) return std::ceil(laid.bottom);
    // Assumes that the rest is as dense as what is done. With 600 of 1000 laid out down to 300, a
    // unit is worth 0.5 pixels, which gives 300 + 8 + 200 = 508.
    const qreal perWeight = laid.weight > 0 ? laid.bottom / qreal(laid.weight) : 1.0;
    return std::ceil(laid.bottom + kBlockGap + qreal(_totalWeight - laid.weight) * perWeight);
}

// The y down to which blocks are laid out at once, ahead of the slices.
qreal MarkdownView::reach() const {
    qreal bottom = 0;
    if (isVisible()) {
        const QRect shown = visibleRegion().boundingRect();
        // QRect::bottom() is the last row inside the rectangle, hence the 1 added.
        if (!shown.isEmpty()) bottom = shown.bottom() + 1;
    }
    // Before it shows, or while little of it does: as much as a screen can show.
    const QScreen *screen = this->screen();
    // Takes the larger of the two. On a screen 1040 high, a view showing its first 600 pixels is
    // laid out to 1360; scrolled so that 2600 is its lowest visible pixel edge, to 2920.
    bottom = std::max<qreal>(bottom, screen ? screen->availableGeometry().height() : 1080);
    return bottom + kReachMargin;
}

void MarkdownView::scheduleCompletion() const {
    // At most one timer is pending, however often the layout is asked for.
    if (_completionPosted) return;
    _completionPosted = true;
    auto *self = const_cast<MarkdownView *>(this);
    // The view is the timer's context, so the call is dropped if the view is destroyed first. The
    // const_cast is needed because const queries such as heightForWidth() start the work.
    QTimer::singleShot(0, self, [self] { self->completeSlice(); });
}

void MarkdownView::completeSlice() {
    // Cleared first, otherwise the call further down could not post the next slice.
    _completionPosted = false;
    // relayout() may have dropped the layout since the timer was set; the next laidAt() makes a
    // new one and schedules again.
    if (!_laid) return;
    const qreal before = heightOf(*_laid);
    if (_laid->blocks < std::size_t(_document.blocks.size())) {
        // With no limit on y, only the deadline or the last block ends the slice. Other events get
        // their turn before the next one.
        layOut(*_laid, std::numeric_limits<qreal>::max(), QDeadlineTimer(kSliceMs));
        if (_laid->blocks < std::size_t(_document.blocks.size())) {
            scheduleCompletion();
            return;
        }
    }
    // The height is exact now; the blocks below the view take their controls.
    if (_laid->width == width() && _laid->widgets.size() != _placedWidgets) placeWidgets();
    if (heightOf(*_laid) != before) updateGeometry();
}

// False also when the cached layout belongs to another width than the present one.
bool MarkdownView::layoutComplete() const {
    return _laid && _laid->width == width() && _laid->blocks >= std::size_t(_document.blocks.size());
}

// A question about a width other than the cached one replaces the cache, so the next paint at the
// real width lays out again. The answer is an estimate until all blocks are done.
int MarkdownView::heightForWidth(int width) const {
    return static_cast<int>(heightOf(laidAt(width, reach())));
}

// The width offered is constant, while the height is the one needed at the present width.
QSize MarkdownView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : kDefaultWidth;
    return QSize(kDefaultWidth, heightForWidth(width));
}

// Lets a parent make the view as small as it likes, whatever its content.
QSize MarkdownView::minimumSizeHint() const {
    return QSize(0, 0);
}

// The old layout has to go first: placeWidgets() asks for one at the present width and would
// otherwise get the old one back.
void MarkdownView::relayout() {
    _laid.reset();
    placeWidgets();
    updateGeometry();
    update();
}

void MarkdownView::placeWidgets() {
    // Nothing can be placed before the view has a width; the resize event brings the controls in
    // later.
    if (width() <= 0) return;
    const Laid &laid = laidAt(width(), reach());
    for (std::size_t i = 0; i < _widgets.size(); ++i) {
        QWidget *control = _widgets[i].data();
        if (!control) continue;
        if (i < laid.widgets.size()) {
            control->setGeometry(laid.widgets[i]);
            control->show();
        } else {
            control->hide(); // its block is not laid out yet
        }
    }
    // When the layout holds another number of rectangles than this, controls are waiting to be
    // placed; laidAt(), paintEvent() and completeSlice() compare the two.
    _placedWidgets = laid.widgets.size();
}

void MarkdownView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A change of height alone finds the cached layout still fitting its width.
    placeWidgets();
}

void MarkdownView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Fonts and colours are fixed in the laid-out texts, so repainting alone would not show the
    // change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) relayout();
}

void MarkdownView::paintEvent(QPaintEvent *event) {
    const QRectF exposed = event->rect();
    // Lays out what this paint needs if scrolling got ahead of the slices. Placing controls below
    // asks for the same width, so it extends this same layout and the reference holds.
    const Laid &laid = laidAt(width(), exposed.bottom() + 1);
    // Blocks laid out for this paint bring their controls.
    if (laid.widgets.size() != _placedWidgets) placeWidgets();
    const auto &t = theme::of(this);
    QPainter painter(this);
    for (const auto &rule : laid.rules) {
        if (rule.intersects(exposed)) painter.fillRect(rule, t.outline());
    }
    for (const auto &bar : laid.bars) {
        if (bar.intersects(exposed)) painter.fillRect(bar, t.outline());
    }
    for (const auto &text : laid.texts) {
        if (!text.bounds.intersects(exposed)) continue;
        painter.setPen(text.color);
        // Texts are stored in the view's own coordinates and need no shift; the exposed area
        // limits what is drawn.
        text.layout->draw(&painter, text.origin, {}, exposed);
    }
}

QString MarkdownView::linkAt(const QPoint &point) const {
    // Makes sure the layout reaches the point before it is searched.
    const Laid &laid = laidAt(width(), point.y() + 1);
    for (const auto &text : laid.texts) {
        if (text.links.isEmpty() || !text.bounds.contains(point)) continue;
        const QPointF local = QPointF(point) - text.origin;
        for (int i = 0; i < text.layout->lineCount(); ++i) {
            const QTextLine line = text.layout->lineAt(i);
            if (local.y() < line.y() || local.y() >= line.y() + line.height()) continue;
            // The blank space beside the text of a line is no link, although it lies within the
            // bounds.
            if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth()) return {};
            // The character under the pointer, not the nearest gap, so that a link's last letter
            // counts over its full width.
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            for (const auto &link : text.links) {
                if (at >= link.start && at < link.start + link.length) return link.target;
            }
            return {};
        }
    }
    return {};
}

QRect MarkdownView::linkRect(const QString &target) const {
    // The target may be anywhere, so the whole document is laid out at once, without slices.
    const Laid &laid = laidAt(width(), std::numeric_limits<qreal>::max());
    for (const auto &text : laid.texts) {
        for (const auto &link : text.links) {
            if (link.target != target) continue;
            const QTextLine line = text.layout->lineForTextPosition(link.start);
            if (!line.isValid()) continue;
            const qreal from = line.cursorToX(link.start);
            // Stops at the end of the line: of a link that wraps, only the first part is covered.
            const qreal to = line.cursorToX(std::min(link.start + link.length, line.textStart() + line.textLength()));
            return QRectF(text.origin + QPointF(from, line.y()), QSizeF(to - from, line.height())).toAlignedRect();
        }
    }
    return {};
}

void MarkdownView::mouseMoveEvent(QMouseEvent *event) {
    setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void MarkdownView::mousePressEvent(QMouseEvent *event) {
    // Only the left button can start a click on a link; any other press clears what was
    // remembered.
    _pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
    if (_pressedLink.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepting the press keeps it from the parent and brings the matching release to this view.
    event->accept();
}

void MarkdownView::mouseReleaseEvent(QMouseEvent *event) {
    // Taken and cleared in one step, so no path out of here leaves an old link behind.
    const QString pressed = std::exchange(_pressedLink, QString());
    if (pressed.isEmpty() || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Follows the link only when the release is over the same target, so dragging away cancels it.
    // Targets are compared, not positions, so press and release may be on different lines of a
    // wrapped link. The callback runs last, and nothing of the view is used after it.
    if (linkAt(event->position().toPoint()) == pressed && _options.onLink) _options.onLink(pressed);
}

void MarkdownView::leaveEvent(QEvent *event) {
    // No move event arrives once the pointer is outside, so the hand is taken back here.
    unsetCursor();
    QWidget::leaveEvent(event);
}
