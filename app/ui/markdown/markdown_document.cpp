/*
 * Parses Markdown with cmark-gfm and copies the finished node tree into Block and Inline values,
 * so cmark's parser and tree can be freed when parse returns. In TreeBuilder, blocks and block
 * recurse through containers, while runs flattens nested inline nodes into a list of styled runs.
 * An image inside a paragraph leaves two temporary traces: its level holds a run index, which
 * textBlock uses to cut the paragraph, and an empty run keeps its neighbours apart until the cut.
 * dropSplitMarks therefore runs only after the whole tree is built. dump prints the result as
 * indented text.
 */
#include "ui/markdown/markdown_document.h"

#include "ui/markdown/literal_markup_block_syntax.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace markdown {

namespace {

// A null pointer gives an empty string, so the result of a cmark getter can be passed straight in.
QString utf8(const char *text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Extension node types get their values when the extensions are registered, so they cannot be case
// labels in a switch and are matched by name instead.
bool isType(cmark_node *node, const char *name) {
    const char *type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

// Appends a run, merged with the previous one when they look alike.
void appendRun(QList<Inline> &runs, QString text, quint8 style, const QString &link) {
    // Empty text is never stored here, so an empty run in a list can only be a split mark, which
    // runs appends directly.
    if (text.isEmpty()) return;
    // cmark may cut one stretch of text into several nodes, for example around an entity: "a", "&"
    // and "b" with equal style and link become the single run "a&b".
    if (!runs.isEmpty() && runs.last().style == style && runs.last().link == link) {
        runs.last().text += text;
        return;
    }
    runs.append(Inline{std::move(text), style, link});
}

// Builds our blocks from cmark's tree.
class TreeBuilder {
public:
    // The options are held by reference and must outlive the builder; in parse both live within
    // the one call.
    explicit TreeBuilder(const ParseOptions &options)
        : _options(options) {}

    // Converts the children of parent, not parent itself. One child can add no block, one, or
    // several when images split it.
    QList<Block> blocks(cmark_node *parent) {
        QList<Block> out;
        for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node))
            block(node, out);
        return out;
    }

private:
    void block(cmark_node *node, QList<Block> &out) {
        Block block;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            textBlock(node, BlockKind::Paragraph, out);
            // textBlock has already appended its blocks; a break here would append the unused
            // `block` as well.
            return;
        case CMARK_NODE_HEADING: {
            const int level = cmark_node_get_heading_level(node);
            // An image can turn one heading into several blocks, so the level is set on every
            // heading appended from this index on. "## a ![x](u) b" gives a heading, an image and
            // a heading; the two headings get level 2 and the image is passed over.
            const auto first = out.size();
            textBlock(node, BlockKind::Heading, out);
            for (auto i = first; i < out.size(); ++i) {
                if (out[i].kind == BlockKind::Heading) out[i].level = level;
            }
            return;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            block.kind = BlockKind::Quote;
            block.children = blocks(node);
            break;
        case CMARK_NODE_LIST:
            block.kind = BlockKind::List;
            block.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            block.start = block.ordered ? cmark_node_get_list_start(node) : 1;
            block.children = blocks(node);
            break;
        case CMARK_NODE_ITEM:
            block.kind = BlockKind::Item;
            // Assigned for task items only, so that a plain item stays distinct from an unchecked
            // one; dumpBlocks relies on this.
            if (isType(node, "tasklist")) block.checked = cmark_gfm_extensions_get_tasklist_item_checked(node);
            block.children = blocks(node);
            break;
        case CMARK_NODE_CODE_BLOCK: {
            block.kind = BlockKind::Code;
            // The language is the first word of the info string, as a "language-" class would carry it.
            const QString info = utf8(cmark_node_get_fence_info(node)).trimmed();
            // An info string "cpp title=x" gives "cpp"; a block without an info string gets an
            // empty language.
            block.language = info.section(u' ', 0, 0, QString::SectionSkipEmpty);
            block.code = utf8(cmark_node_get_literal(node));
            // Only the newline that ends the last line goes, so a trailing blank line in the code
            // survives: "a\n\n" becomes "a\n".
            if (block.code.endsWith(u'\n')) block.code.chop(1);
            break;
        }
        case CMARK_NODE_HTML_BLOCK: {
            const QString lines = utf8(cmark_node_get_literal(node));
            if (_options.literalMarkupBlocks) {
                block = LiteralMarkupBlockSyntax::parse(lines);
            } else {
                block.kind = BlockKind::Paragraph;
                appendRun(block.inlines, lines.endsWith(u'\n') ? lines.chopped(1) : lines, Inline::Plain, {});
            }
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            block.kind = BlockKind::Rule;
            break;
        default:
            if (isType(node, "table")) {
                block.kind = BlockKind::Table;
                table(node, block);
                break;
            }
            // Footnote definitions and blocks of extensions not attached: their text as a paragraph.
            if (cmark_node_first_child(node)) {
                // The node itself is dropped and its children's blocks join the list at this
                // level. A node without children adds nothing.
                out.append(blocks(node));
                return;
            }
            return;
        }
        out.append(std::move(block));
    }

    void table(cmark_node *node, Block &table) {
        const uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
        const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(node);
        for (cmark_node *rowNode = cmark_node_first_child(node); rowNode; rowNode = cmark_node_next(rowNode)) {
            Block row;
            row.kind = BlockKind::Row;
            row.header = cmark_gfm_extensions_get_table_row_is_header(rowNode);
            int column = 0;
            for (cmark_node *cellNode = cmark_node_first_child(rowNode); cellNode;
                 cellNode = cmark_node_next(cellNode), ++column) {
                Block cell;
                cell.kind = BlockKind::Cell;
                // The array has one entry per column, so the bound keeps the read inside it.
                // Left-aligned and unmarked columns both keep the cell's default alignment.
                if (alignments && column < columns) {
                    switch (alignments[column]) {
                    case 'c':
                        cell.alignment = Qt::AlignHCenter;
                        break;
                    case 'r':
                        cell.alignment = Qt::AlignRight;
                        break;
                    default:
                        break;
                    }
                }
                // The null image list keeps the cell whole: a cell is one block and cannot be
                // split the way textBlock splits a paragraph.
                runs(cellNode, Inline::Plain, {}, cell.inlines, nullptr);
                row.children.append(std::move(cell));
            }
            table.children.append(std::move(row));
        }
    }

    // A paragraph or heading; an image inside it splits it, as images stand on their own.
    void textBlock(cmark_node *node, BlockKind kind, QList<Block> &out) {
        Block current;
        current.kind = kind;
        QList<Block> images;
        runs(node, Inline::Plain, {}, current.inlines, &images);
        // Runs were collected in order; images were noted with the run count at their place.
        if (images.isEmpty()) {
            out.append(std::move(current));
            return;
        }
        // Counts the runs already handed out. For "a ![x](u) b" the runs are "a ", the mark and "
        // b", and the image carries index 1. The first slice is run 0, trimmed to "a"; the rest
        // starts at run 1 with the mark and is trimmed to "b".
        qsizetype taken = 0;
        for (auto &image : images) {
            const qsizetype at = image.level; // the run count when the image was met
            image.level = 0;
            Block before;
            before.kind = kind;
            before.inlines = current.inlines.mid(taken, at - taken);
            taken = at;
            trimAtCut(before.inlines);
            // Between two adjacent images the slice holds just the first one's mark, which
            // trimming removes, so no empty paragraph appears between them.
            if (!before.inlines.isEmpty()) out.append(std::move(before));
            out.append(std::move(image));
        }
        Block after;
        after.kind = kind;
        after.inlines = current.inlines.mid(taken);
        trimAtCut(after.inlines);
        if (!after.inlines.isEmpty()) out.append(std::move(after));
    }

    // Where an image cut a paragraph, the spaces and line breaks at the cut go with it.
    static void trimAtCut(QList<Inline> &runs) {
        auto blank = [](QChar c) { return c == u'\n' || c.isSpace(); };
        // Trimming crosses runs: one that ends up empty is removed and the next is trimmed in
        // turn, which also clears a split mark at the edge. The loop stops at the first run with
        // visible text, or when the list is empty.
        while (!runs.isEmpty()) {
            auto &first = runs.first().text;
            while (!first.isEmpty() && blank(first.front()))
                first.remove(0, 1);
            if (!first.isEmpty()) break;
            runs.removeFirst();
        }
        while (!runs.isEmpty()) {
            auto &last = runs.last().text;
            while (!last.isEmpty() && blank(last.back()))
                last.chop(1);
            if (!last.isEmpty()) break;
            runs.removeLast();
        }
    }

    // Walks the inline tree depth first. Wrappers such as emphasis add their bit to style and
    // recurse; leaves append text with the style and link they inherited. As style is passed by
    // value, a sibling after the wrapper has the outer style again. "**a _b_**" gives "a " as
    // Strong and "b" as Strong and Emphasis.
    void runs(cmark_node *parent, quint8 style, const QString &link, QList<Inline> &out, QList<Block> *images) {
        for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_INLINE: // literal text, never markup
                appendRun(out, utf8(cmark_node_get_literal(node)), style, link);
                break;
            case CMARK_NODE_CODE:
                appendRun(out, utf8(cmark_node_get_literal(node)), style | Inline::Code, link);
                break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                // Soft and hard breaks are treated alike, so a line ending inside a source
                // paragraph stays a visible line break; inlineText later turns it into U+2028.
                appendRun(out, QStringLiteral("\n"), style, link);
                break;
            case CMARK_NODE_EMPH:
                runs(node, style | Inline::Emphasis, link, out, images);
                break;
            case CMARK_NODE_STRONG:
                runs(node, style | Inline::Strong, link, out, images);
                break;
            case CMARK_NODE_LINK:
                // The link's own URL replaces the inherited one. With an empty URL the runs look
                // the same as unlinked text.
                runs(node, style, utf8(cmark_node_get_url(node)), out, images);
                break;
            case CMARK_NODE_IMAGE: {
                Block image;
                image.kind = BlockKind::Image;
                image.url = utf8(cmark_node_get_url(node));
                image.title = utf8(cmark_node_get_title(node));
                // With the null list, an image nested in the description adds its own description
                // as text instead of becoming another block.
                runs(node, Inline::Plain, {}, image.inlines, nullptr);
                if (images) {
                    // The count is taken before the mark is appended, so the mark falls into the
                    // slice after the image. Without the mark, the text after the image could
                    // merge into the run before it and end up on the wrong side of the cut.
                    image.level = static_cast<int>(out.size());
                    images->append(std::move(image));
                    // A break so that the runs before and after the image are not merged.
                    out.append(Inline{QString(), Inline::Plain, QStringLiteral("\x01")});
                } else {
                    // In a table cell: the description stands for the image.
                    appendRun(out, plainText(image.inlines), style, image.url);
                }
                break;
            }
            default:
                if (isType(node, "strikethrough")) {
                    runs(node, style | Inline::Strikethrough, link, out, images);
                } else {
                    // A node type not handled above adds no style, but its children are still
                    // collected so that their text is kept.
                    runs(node, style, link, out, images);
                }
                break;
            }
        }
    }

    const ParseOptions &_options;
};

// The split marks left by images are removed once the blocks are cut.
void dropSplitMarks(QList<Block> &blocks) {
    for (auto &block : blocks) {
        // Empty text is enough to recognise a mark, since appendRun stores no empty runs. The
        // recursion reaches blocks nested in quotes, lists and tables.
        block.inlines.removeIf([](const Inline &run) { return run.text.isEmpty(); });
        dropSplitMarks(block.children);
    }
}

struct ParserDeleter {
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
// Freeing a node frees its whole subtree, so owning the root is enough.
struct NodeDeleter {
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};

} // namespace

Document parse(const QString &text, const ParseOptions &options) {
    static std::once_flag registered;
    // Registration is process-wide and must come before the lookups by name below; the flag runs
    // it once even when several threads parse at the same time.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    // Extensions must be attached before any text is fed. One that is not found is skipped, and
    // its syntax is then parsed as ordinary Markdown.
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray bytes = text.toUtf8();
    // The size counts UTF-8 bytes, not QChars: "é" is one QChar but two bytes.
    cmark_parser_feed(parser.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    // Finishing closes the blocks still open and hands the tree to the caller, hence the separate
    // owner. Declared after the parser, the tree is freed before it.
    std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));

    Document document;
    if (!root) return document;
    TreeBuilder builder(options);
    document.blocks = builder.blocks(root.get());
    dropSplitMarks(document.blocks);
    return document;
}

// Drops styles and link targets and adds no separators; line breaks stay as newlines. runs uses it
// for images in table cells.
QString plainText(const QList<Inline> &inlines) {
    QString out;
    for (const auto &run : inlines)
        out += run.text;
    return out;
}

namespace {

QString escapedLine(QString text) {
    // Backslashes must be doubled first, or the one added for a newline would be doubled too. A
    // real newline prints as \n, while a backslash followed by the letter n prints as \\n, so the
    // two stay distinct.
    return text.replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n"));
}

QString dumpRuns(const QList<Inline> &inlines) {
    QString out;
    for (qsizetype i = 0; i < inlines.size(); ++i) {
        const Inline &run = inlines[i];
        // Neighbouring runs with the same target share one pair of brackets: a bold "a" and a
        // plain "b", both linked to u, print as [**a**b](u). Two adjacent links with equal targets
        // also print as one.
        const bool opensLink = !run.link.isEmpty() && (i == 0 || inlines[i - 1].link != run.link);
        const bool closesLink = !run.link.isEmpty() && (i + 1 == inlines.size() || inlines[i + 1].link != run.link);
        if (opensLink) out += u'[';
        QString text = escapedLine(run.text);
        // Markers are added from the inside out, so their nesting is fixed whatever the source
        // used: bold code prints as **`a`**.
        if (run.style & Inline::Code) text = u'`' + text + u'`';
        if (run.style & Inline::Strikethrough) text = QLatin1String("~~") + text + QLatin1String("~~");
        if (run.style & Inline::Emphasis) text = u'_' + text + u'_';
        if (run.style & Inline::Strong) text = QLatin1String("**") + text + QLatin1String("**");
        out += text;
        if (closesLink) out += QLatin1String("](") + run.link + u')';
    }
    return out;
}

// Writes each block before its children and indents by two spaces per level, so nesting can be
// read from the indent alone.
void dumpBlocks(const QList<Block> &blocks, int depth, QStringList &lines) {
    const QString indent(depth * 2, u' ');
    for (const auto &block : blocks) {
        QString line;
        switch (block.kind) {
        case BlockKind::Paragraph:
            line = QLatin1String("p: ") + dumpRuns(block.inlines);
            break;
        case BlockKind::Heading:
            line = QStringLiteral("h%1: ").arg(block.level) + dumpRuns(block.inlines);
            break;
        case BlockKind::Quote:
            line = QStringLiteral("quote");
            break;
        case BlockKind::List:
            line = block.ordered ? QStringLiteral("ol %1").arg(block.start) : QStringLiteral("ul");
            break;
        case BlockKind::Item:
            line = QStringLiteral("item");
            // The first test asks whether the item has a box at all, the second whether it is
            // ticked.
            if (block.checked) line += *block.checked ? QLatin1String(" [x]") : QLatin1String(" [ ]");
            break;
        case BlockKind::Code:
            line = QStringLiteral("code[%1]: ").arg(block.language) + escapedLine(block.code);
            break;
        case BlockKind::Image:
            line = QStringLiteral("image %1").arg(block.url);
            if (!block.title.isEmpty()) line += QStringLiteral(" \"%1\"").arg(block.title);
            line += QLatin1String(": ") + dumpRuns(block.inlines);
            break;
        case BlockKind::Rule:
            line = QStringLiteral("rule");
            break;
        case BlockKind::Table:
            line = QStringLiteral("table");
            break;
        case BlockKind::Row:
            line = block.header ? QStringLiteral("header") : QStringLiteral("row");
            break;
        case BlockKind::Cell:
            line = block.alignment == Qt::AlignHCenter ? QStringLiteral("cell^: ")
                   : block.alignment == Qt::AlignRight ? QStringLiteral("cell>: ")
                                                       : QStringLiteral("cell: ");
            line += dumpRuns(block.inlines);
            break;
        }
        lines.append(indent + line);
        dumpBlocks(block.children, depth + 1, lines);
    }
}

} // namespace

// There is no newline at the end, and an empty document gives an empty string.
QString dump(const Document &document) {
    QStringList lines;
    dumpBlocks(document.blocks, 0, lines);
    return lines.join(u'\n');
}

} // namespace markdown
