#pragma once
// A Markdown text as a tree of blocks that our own views lay out: cmark-gfm parses it (with the
// table, strikethrough, autolink and task-list extensions) and the tree is rebuilt here, so nothing
// of the input is ever interpreted as HTML. Literal HTML blocks become code blocks of language
// "xml" (LiteralMarkupBlockSyntax); inline HTML stays literal text; a single line break inside a
// paragraph is a line break, as chat users expect.

#include <QList>
#include <QString>
#include <Qt>
#include <optional>

namespace markdown {

// A run of text in one style within a paragraph, heading or table cell.
struct Inline {
    enum Style : quint8 { Plain = 0, Emphasis = 1, Strong = 2, Strikethrough = 4, Code = 8 };
    QString text; // '\n' for a line break
    quint8 style = Plain;
    QString link; // the target when the run is part of a link

    bool operator==(const Inline &) const = default;
};

enum class BlockKind { Paragraph, Heading, Quote, List, Item, Code, Image, Rule, Table, Row, Cell };

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    int level = 0;                           // heading: 1 to 6
    bool ordered = false;                    // list
    int start = 1;                           // ordered list: the first number
    std::optional<bool> checked;             // task list item: ticked or not
    bool header = false;                     // table row of column headings
    Qt::Alignment alignment = Qt::AlignLeft; // table cell
    QString code;                            // code block: the text, without a final line break
    QString language;                        // code block: "" when none was given
    QString url;                             // image: its address
    QString title;                           // image: its title
    QList<Inline> inlines;                   // paragraph, heading, cell; image: its description
    QList<Block> children;                   // quote, list, item, table, row
};

struct Document {
    QList<Block> blocks;
};

struct ParseOptions {
    // Literal HTML blocks as "xml" code blocks (chat messages); otherwise as literal text.
    bool literalMarkupBlocks = true;
};

Document parse(const QString &text, const ParseOptions &options = {});

// The plain text of runs, as a reader sees it.
QString plainText(const QList<Inline> &inlines);

// A compact, line-per-block description of the tree, for tests and debugging:
//   p: Hello **world** [here](https://example.com)
//   code[python]: print(1)\nprint(2)
QString dump(const Document &document);

} // namespace markdown
