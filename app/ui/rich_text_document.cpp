/*
 * Translates between a QTextDocument and a delta, a list of insert operations with attributes. For
 * reading, blockOps() turns a block's fragments into operations and its end into a line end with
 * the block's attributes. For loading, DeltaLoader splits a delta into lines and writes each as a
 * block, in steps if the caller wishes. DeltaCache keeps the operations, JSON text and HTML of a
 * block in its user data, so after an edit only the blocks touched are read again. Reader and
 * writer share the same format properties, so a new attribute has to be added to both.
 */
#include "ui/rich_text_document.h"

#include "core/richtext/delta.h"

#include <QBrush>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <limits>

namespace rich_text_document {
namespace {

const QColor kLinkColor(0x1a, 0x73, 0xe8);
const QColor kCodeTint(0, 0, 0, 18);
constexpr qreal kQuoteMargin = 16;

// Gives null for a missing key and also for a value that is no object, so callers need no check of
// their own. The pointer goes into the map and lasts no longer than it.
const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// 0 stands for no heading; a value that is not a JSON integer, such as the text "2", counts as 0
// too.
int headerOf(const Json &attributes) {
    const Json *value = member(attributes, delta::kHeader);
    return value && value->is_number_integer() ? value->get<int>() : 0;
}

// Only the JSON value true sets a flag; 1 or the text "true" does not.
bool flagOf(const Json &attributes, const char *key) {
    const Json *value = member(attributes, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The look a line's kind gives its characters: larger for a heading, a fixed font for code.
void decorate(QTextCharFormat &format, int header, bool code) {
    // Level 1 raises the font by three of Qt's size steps, level 2 by two and level 3 by one, so
    // headings follow the document's font. Both branches clear what they don't set, because
    // setBlock() also uses this to turn a heading or a code line back into plain text.
    if (header >= 1 && header <= 3) {
        format.setProperty(QTextFormat::FontSizeAdjustment, 4 - header);
    } else {
        format.clearProperty(QTextFormat::FontSizeAdjustment);
    }
    if (code) {
        format.setFontFixedPitch(true);
        format.setFontFamilies(QStringList{QStringLiteral("monospace")});
    } else {
        format.clearProperty(QTextFormat::FontFixedPitch);
        format.clearProperty(QTextFormat::FontFamilies);
    }
}

// Covers heading, quote and code. Lists are missing here because loadLine() joins a block to a
// list through the cursor.
QTextBlockFormat blockFormat(const Json &attributes) {
    QTextBlockFormat format;
    if (const int header = headerOf(attributes)) format.setHeadingLevel(header);
    if (flagOf(attributes, delta::kBlockquote)) {
        format.setProperty(kQuoteProperty, true);
        format.setLeftMargin(kQuoteMargin);
    }
    if (flagOf(attributes, delta::kCodeBlock)) {
        format.setProperty(kCodeProperty, true);
        format.setBackground(kCodeTint);
    }
    return format;
}

QTextListFormat::Style listStyle(const std::string &kind) {
    return kind == "ordered" ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
}

// Applies a change to the format of every fragment of a block, and to the format an empty block
// gives what is typed into it.
template <typename Change>
void changeCharacters(const QTextBlock &block, Change change) {
    QTextCursor cursor(block);
    QTextCharFormat blockChars = cursor.blockCharFormat();
    change(blockChars);
    cursor.setBlockCharFormat(blockChars);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        // Each fragment starts from its own format, so bold text and links inside the block
        // survive the change.
        QTextCharFormat format = fragment.charFormat();
        change(format);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

// One operation of a block's delta as JSON text, in pieces, so that the document's JSON text can
// merge neighbouring text operations as delta::Builder does.
struct OpText {
    bool text = false;      // a text insert: it may merge with its neighbours
    std::string insert;     // text: its JSON string without the quotes; an embed: its JSON
    std::string attributes; // the attributes' JSON, empty when there are none
};

std::vector<OpText> opTexts(const Json &ops) {
    std::vector<OpText> out;
    out.reserve(ops.size());
    for (const Json &op : ops) {
        const Json *insert = member(op, "insert");
        if (!insert) continue;
        OpText piece;
        piece.text = insert->is_string();
        piece.insert = json::dump(*insert);
        // The escapes of a text are the same wherever it stands: a quoted text is its middle.
        if (piece.text) piece.insert = piece.insert.substr(1, piece.insert.size() - 2);
        // Empty attributes count as none, so deltaText() can merge such a text with a neighbour
        // that has no attributes.
        if (const Json *attributes = member(op, "attributes"); attributes && !attributes->empty())
            piece.attributes = json::dump(*attributes);
        out.push_back(std::move(piece));
    }
    return out;
}

} // namespace

bool isEmbed(const QTextCharFormat &format) { return format.objectType() == kEmbedObject; }

// The embed is kept as JSON text in a string property; text that doesn't decode to an object gives
// an empty object.
Json embedOf(const QTextCharFormat &format) {
    const std::optional<Json> value = json::decode(format.stringProperty(kEmbedProperty).toUtf8());
    return value && value->is_object() ? *value : Json::object();
}

// Reads only bold, italic, underline and link. Size, font family and colour are left out, so the
// look decorate() gives a heading or a code line doesn't end up in the delta as inline formatting.
Json inlineAttributes(const QTextCharFormat &format) {
    Json out = Json::object();
    // Semi-bold text counts as bold as well, and comes back as full bold after a load.
    if (format.fontWeight() >= QFont::DemiBold) out[delta::kBold] = true;
    if (format.fontItalic()) out[delta::kItalic] = true;
    if (format.fontUnderline()) out[delta::kUnderline] = true;
    if (format.isAnchor() && !format.anchorHref().isEmpty()) out[delta::kLink] = format.anchorHref().toStdString();
    return out;
}

Json blockAttributes(const QTextBlock &block) {
    Json out = Json::object();
    const QTextBlockFormat format = block.blockFormat();
    if (const int level = format.headingLevel(); level >= 1 && level <= 3) out[delta::kHeader] = level;
    if (const QTextList *list = block.textList()) {
        const QTextListFormat::Style style = list->format().style();
        // The delta knows two kinds of list: letters and Roman numerals count as ordered and load
        // again as decimal numbers, and other styles, such as squares, count as bullets.
        const bool ordered = style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha ||
                             style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman ||
                             style == QTextListFormat::ListUpperRoman;
        out[delta::kList] = ordered ? "ordered" : "bullet";
    }
    if (format.boolProperty(kQuoteProperty)) out[delta::kBlockquote] = true;
    if (format.boolProperty(kCodeProperty)) out[delta::kCodeBlock] = true;
    return out;
}

Json blockOps(const QTextBlock &block) {
    delta::Builder builder;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat format = fragment.charFormat();
        if (isEmbed(format)) {
            const Json insert = embedOf(format);
            const std::optional<Json> stored = json::decode(format.stringProperty(kEmbedAttributesProperty).toUtf8());
            const Json attributes = stored && stored->is_object() ? *stored : Json::object();
            // Equal embeds side by side share one fragment: one embed per character.
            for (int i = 0; i < fragment.length(); ++i) builder.embed(insert, attributes);
            continue;
        }
        builder.text(delta::cleanText(fragment.text()).toStdString(), inlineAttributes(format));
    }
    // Written for an empty block too, so empty lines are kept. The line's attributes belong to its
    // end, not to its text.
    builder.endLine(blockAttributes(block));
    return builder.finish();
}

// Reads every block anew; DeltaCache::delta() does the same work from stored operations.
Json toDelta(const QTextDocument &document) {
    delta::Builder builder;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) builder.append(blockOps(block));
    return builder.finish();
}

void setInline(QTextCharFormat &format, std::string_view name, const Json &value) {
    // For bold, italic and underline null and false mean off, and other values mean on. A link
    // ignores this and goes by its text: an empty one, or a value that is no text, removes the
    // link.
    const bool on = value.is_boolean() ? value.get<bool>() : !value.is_null();
    if (name == delta::kBold) {
        // Off clears the property instead of storing a normal weight, so the format equals that of
        // text that was never bold.
        on ? format.setFontWeight(QFont::Bold) : format.clearProperty(QTextFormat::FontWeight);
    } else if (name == delta::kItalic) {
        on ? format.setFontItalic(true) : format.clearProperty(QTextFormat::FontItalic);
    } else if (name == delta::kUnderline) {
        if (on) {
            format.setFontUnderline(true);
        } else {
            format.clearProperty(QTextFormat::FontUnderline);
            // Qt reports a font as underlined by its underline style, so clearing FontUnderline
            // alone would leave the line in place.
            format.clearProperty(QTextFormat::TextUnderlineStyle);
        }
    } else if (name == delta::kLink) {
        if (value.is_string() && !value.get_ref<const std::string &>().empty()) {
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdString(value.get<std::string>()));
            format.setForeground(kLinkColor);
        } else {
            format.clearProperty(QTextFormat::IsAnchor);
            format.clearProperty(QTextFormat::AnchorHref);
            // The colour came with the link and has to go with it, or the plain text would keep
            // the link's blue.
            format.clearProperty(QTextFormat::ForegroundBrush);
        }
    }
}

// Gives the format for text next to an embed. isEmbed() looks at the object type, so text typed
// with an embed's own format would be read by blockOps() as one more embed for each character.
// Other properties, such as bold, are kept.
QTextCharFormat textFormat(QTextCharFormat format) {
    if (isEmbed(format)) {
        format.clearProperty(QTextFormat::ObjectType);
        format.clearProperty(kEmbedProperty);
        format.clearProperty(kEmbedAttributesProperty);
    }
    return format;
}

// Expects a cursor without a selection: the characters and the list change only in the cursor's
// block, while setBlockFormat() would reach each selected block. A name it doesn't know changes
// nothing.
void setBlock(QTextCursor &cursor, std::string_view name, const Json &value) {
    const QTextBlock block = cursor.block();
    QTextBlockFormat format = cursor.blockFormat();
    if (name == delta::kHeader) {
        const int level = value.is_number_integer() ? value.get<int>() : 0;
        if (level >= 1 && level <= 3) {
            format.setHeadingLevel(level);
        } else {
            format.clearProperty(QTextFormat::HeadingLevel);
        }
        cursor.setBlockFormat(format);
        // decorate() settles size and font together, so the code state is read from the block and
        // passed along; with false here, making a code line a heading would take away its fixed
        // font. The code branch passes the heading level for the same reason.
        const bool code = format.boolProperty(kCodeProperty);
        changeCharacters(block, [&](QTextCharFormat &chars) { decorate(chars, level, code); });
    } else if (name == delta::kList) {
        const std::string kind = value.is_string() ? value.get<std::string>() : std::string();
        QTextList *current = block.textList();
        const bool wanted = kind == "bullet" || kind == "ordered";
        // Asking for the kind the block already has leaves it in its list, so the list isn't split
        // and its numbering doesn't change.
        if (current && wanted && blockAttributes(block)[delta::kList] == kind) return;
        if (current) {
            current->remove(block);
            // The block format is read again because the one taken at the top still refers to the
            // list and would put the block back in it. Qt also leaves a removed block indented as
            // the list was, hence the indent of 0.
            QTextBlockFormat plain = cursor.blockFormat();
            plain.setIndent(0);
            cursor.setBlockFormat(plain);
        }
        if (!wanted) return;
        const QTextBlock previous = block.previous();
        // Joining the list of the line above continues its numbers: below items 1 and 2 the block
        // becomes 3, where a new list would start at 1.
        if (previous.isValid() && previous.textList() && blockAttributes(previous)[delta::kList] == kind) {
            previous.textList()->add(block);
        } else {
            cursor.createList(listStyle(kind));
        }
    } else if (name == delta::kBlockquote) {
        if (!value.is_null() && value != false) {
            format.setProperty(kQuoteProperty, true);
            format.setLeftMargin(kQuoteMargin);
        } else {
            format.clearProperty(kQuoteProperty);
            format.clearProperty(QTextFormat::BlockLeftMargin);
        }
        cursor.setBlockFormat(format);
    } else if (name == delta::kCodeBlock) {
        const bool code = !value.is_null() && value != false;
        if (code) {
            format.setProperty(kCodeProperty, true);
            format.setBackground(kCodeTint);
        } else {
            format.clearProperty(kCodeProperty);
            format.clearProperty(QTextFormat::BackgroundBrush);
        }
        cursor.setBlockFormat(format);
        const int level = format.headingLevel();
        changeCharacters(block, [&](QTextCharFormat &chars) { decorate(chars, level, code); });
    }
}

void insertEmbed(QTextCursor &cursor, const Json &insert, const Json &attributes) {
    // textFormat() drops embed properties the cursor may have picked up from a neighbouring embed.
    // Without that, an embed with no attributes of its own would keep the neighbour's, as they are
    // only written when there are some.
    QTextCharFormat format = textFormat(cursor.charFormat());
    format.setObjectType(kEmbedObject);
    format.setProperty(kEmbedProperty, QString::fromStdString(json::dump(insert)));
    if (attributes.is_object() && !attributes.empty())
        format.setProperty(kEmbedAttributesProperty, QString::fromStdString(json::dump(attributes)));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    // Puts the cursor back to a text format, so that what is typed after the embed is text.
    cursor.setCharFormat(textFormat(format));
}

DeltaLoader::DeltaLoader(QTextDocument &document, const Json &delta)
    : DeltaLoader(document, delta::lines(delta::normalize(delta))) {}

DeltaLoader::DeltaLoader(QTextDocument &document, std::vector<delta::Line> lines)
    : _document(&document), _lines(std::move(lines)) {
    // The document is emptied on construction, before the first step(). The loader keeps a pointer
    // to it, so the document must outlive the loader.
    _document->clear();
    _cursor = QTextCursor(_document);
}

// Returns true while lines are left. The time is checked after a line is loaded, so even a budget
// of 0 loads one line and a caller's loop moves on; for the same reason maxLines must be at least
// 1.
bool DeltaLoader::step(int maxLines, std::chrono::nanoseconds budget) {
    if (done()) return false;
    QElapsedTimer timer;
    timer.start();
    // Lines go in at the end even if the document was edited since the last step.
    _cursor.movePosition(QTextCursor::End);
    // Groups the step's lines into one edit, so the document lays out and reports its changes once
    // for the step and not for each line.
    _cursor.beginEditBlock();
    for (int loaded = 0; !done() && loaded < maxLines; ++loaded) {
        loadLine(_lines[_next]);
        ++_next;
        if (std::chrono::nanoseconds(timer.nsecsElapsed()) >= budget) break;
    }
    _cursor.endEditBlock();
    return !done();
}

void DeltaLoader::loadLine(const delta::Line &line) {
    QTextCursor &cursor = _cursor;
    const int header = headerOf(line.attributes);
    const bool code = flagOf(line.attributes, delta::kCodeBlock);
    QTextCharFormat base;
    decorate(base, header, code);
    // A cleared document still has one empty block, and the first line fills it; inserting a block
    // here would leave an empty line at the top. step() counts _next up only after this call.
    if (_next == 0) {
        cursor.setBlockFormat(blockFormat(line.attributes));
        cursor.setBlockCharFormat(base);
    } else {
        cursor.insertBlock(blockFormat(line.attributes), base);
    }
    const Json *kind = member(line.attributes, delta::kList);
    // Neighbouring lines of the same kind share one list. A line without a list ends it, so two
    // numbered items, a plain line and another numbered item give the numbers 1, 2 and then 1
    // again.
    if (!kind) {
        _list = nullptr;
    } else if (_list && kind->get<std::string>() == _listKind) {
        _list->add(cursor.block());
    } else {
        _listKind = kind->get<std::string>();
        _list = cursor.createList(listStyle(_listKind));
    }
    for (const delta::Piece &piece : line.pieces) {
        // Each piece starts from the line's base format, so bold or a link from one piece doesn't
        // run on into the next.
        QTextCharFormat format = base;
        if (piece.embed) {
            // insertEmbed() builds on the cursor's format, which may still be that of the piece
            // before.
            cursor.setCharFormat(format);
            insertEmbed(cursor, piece.insert, piece.attributes);
            continue;
        }
        for (const auto &[name, attribute] : piece.attributes.items()) setInline(format, name, attribute);
        cursor.insertText(QString::fromStdString(piece.text), format);
    }
}

void load(QTextDocument &document, const Json &value) {
    const bool undo = document.isUndoRedoEnabled();
    // Loading is no step the user could undo. Turning undo off also drops the old history, which
    // belonged to the earlier content.
    document.setUndoRedoEnabled(false);
    DeltaLoader loader(document, value);
    // The line limit can't be what ends a step here; the loop is for one that stops early because
    // its time is used up.
    while (loader.step(std::numeric_limits<int>::max())) {
    }
    document.setUndoRedoEnabled(undo);
}

// What is kept for one block. valid covers the operations and their texts, htmlGeneration the
// HTML, so a new HTML writer doesn't force the block to be read again. The document owns the entry
// once it is set and deletes it with the block, so removed lines need no clean-up.
struct DeltaCache::Entry : QTextBlockUserData {
    bool valid = false;
    Json ops;
    std::vector<OpText> texts;
    // The writer generation the lines were written with; 0 when not written.
    uint64_t htmlGeneration = 0;
    std::vector<delta_html::LineHtml> html;
};

DeltaCache::DeltaCache(QTextDocument *document) : QObject(document), _document(document) {
    connect(document, &QTextDocument::contentsChange, this, &DeltaCache::invalidate);
}

void DeltaCache::invalidate(int position, int, int added) {
    // Positions are those after the change: the blocks the change now covers are read again.
    const int end = position + added;
    // Three characters added at position 10 give the end 13, and a block that starts at 13 is
    // marked too. A pure removal adds 0 and still marks the block at the position, such as a line
    // that was just joined with the next.
    for (QTextBlock block = _document->findBlock(position); block.isValid() && block.position() <= end; block = block.next()) {
        if (auto *cached = static_cast<Entry *>(block.userData())) cached->valid = false;
    }
}

DeltaCache::Entry &DeltaCache::entry(const QTextBlock &block) {
    // The cache owns the blocks' user data: nothing else in the editor sets any.
    auto *cached = static_cast<Entry *>(block.userData());
    if (!cached) {
        cached = new Entry;
        // setUserData() isn't const, so it is called on a copy of the handle, which refers to the
        // same block.
        QTextBlock(block).setUserData(cached);
    }
    if (!cached->valid) {
        cached->ops = blockOps(block);
        cached->texts = opTexts(cached->ops);
        cached->htmlGeneration = 0;
        cached->html.clear();
        cached->valid = true;
    }
    return *cached;
}

const std::vector<delta_html::LineHtml> &DeltaCache::linesOf(Entry &entry) {
    // Stored lines go stale in two ways: an edit makes entry() reset their generation to 0, and
    // setHtmlWriter() raises the cache's. Lines written at generation 3 are written again at 4,
    // but only when they are next asked for.
    if (entry.htmlGeneration == _writerGeneration) return entry.html;
    entry.html.clear();
    for (const delta::Line &line : delta::lines(entry.ops)) {
        if (_writer) {
            // A writer may return several HTML lines for one line of the delta, or none.
            for (delta_html::LineHtml &written : _writer(line)) entry.html.push_back(std::move(written));
        } else {
            entry.html.push_back(delta_html::lineHtml(line));
        }
    }
    entry.htmlGeneration = _writerGeneration;
    return entry.html;
}

Json DeltaCache::delta() {
    delta::Builder builder;
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) builder.append(entry(block).ops);
    return builder.finish();
}

std::string DeltaCache::deltaText() {
    std::string out;
    // The last result's size is a close guess for this one, since little changes between two
    // calls; the 64 leaves room for a small edit.
    out.reserve(_lastTextSize + 64);
    out += '[';
    // A text operation stays open while the next ones merge into it, as delta::Builder merges text
    // of the same attributes (a plain line's end with the next plain line, across blocks).
    const OpText *open = nullptr;
    bool first = true;
    const auto close = [&out, &open] {
        if (!open) return;
        out += '"';
        if (!open->attributes.empty()) {
            out += ",\"attributes\":";
            out += open->attributes;
        }
        out += '}';
        open = nullptr;
    };
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        for (const OpText &op : entry(block).texts) {
            // Take two plain lines, "Hi" and "Yo": the first opens an operation, the second has
            // the same empty attributes and is added to it, and one operation comes out.
            // Attributes are compared as JSON text, which relies on equal attributes being written
            // in the same key order.
            if (open && op.text && op.attributes == open->attributes) {
                out += op.insert;
                continue;
            }
            close();
            if (!first) out += ',';
            first = false;
            out += "{\"insert\":";
            if (op.text) {
                out += '"';
                out += op.insert;
                // The pointer leads into this block's entry. It stays good while later blocks are
                // read, because entry() changes only the entry of the block it is given.
                open = &op;
                continue;
            }
            // An embed is closed at once and never left open, so two equal embeds side by side
            // stay two operations.
            out += op.insert;
            if (!op.attributes.empty()) {
                out += ",\"attributes\":";
                out += op.attributes;
            }
            out += '}';
        }
    }
    close();
    out += ']';
    _lastTextSize = out.size();
    return out;
}

std::string DeltaCache::html() {
    delta_html::LineWriter writer(_preset, _lastHtmlSize + 64);
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        // Only the HTML of single lines is stored; a new LineWriter joins them on each call.
        for (const delta_html::LineHtml &line : linesOf(entry(block))) writer.add(line);
    }
    std::string out = writer.finish();
    _lastHtmlSize = out.size();
    return out;
}

void DeltaCache::setHtmlWriter(LineHtmlWriter writer, delta_html::Preset preset) {
    _writer = std::move(writer);
    _preset = preset;
    // No entry is visited here: the new number alone makes the stored HTML stale. An empty writer
    // brings back delta_html::lineHtml().
    ++_writerGeneration;
}

// Does the reading and writing from this position to the end ahead of time, so a later html() or
// deltaText() finds these blocks ready. A negative position counts as the start, and one past the
// end prepares nothing.
void DeltaCache::prepare(int position) {
    for (QTextBlock block = _document->findBlock(std::max(0, position)); block.isValid(); block = block.next())
        linesOf(entry(block));
}

} // namespace rich_text_document
