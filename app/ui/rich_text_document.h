#pragma once
// A delta (core/richtext/delta.h) held in a QTextDocument, and read back out of one.
//
// The document keeps the delta's meaning in its own terms, so that Qt's editing (typing, undo,
// Backspace out of a list) keeps it too: bold, italic and underline are the font's weight, italic
// and underline; a link is an anchor; a heading is the block's heading level (shown larger); a list
// item is a block of a QTextList (disc or decimal); a quote and a code line are properties of the
// block (shown indented, and in a fixed font on a tint); an embed is an object character whose
// format holds the embed's JSON, drawn by the editor's embed builder.

#include "core/base/json.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"

#include <QObject>
#include <QTextCursor>
#include <QTextFormat>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QTextBlock;
class QTextCharFormat;
class QTextDocument;
class QTextList;

namespace rich_text_document {

// The object type of an embed's character, and the properties that hold its JSON.
inline constexpr int kEmbedObject = QTextFormat::UserObject + 41;
inline constexpr int kEmbedProperty = QTextFormat::UserProperty + 41;
inline constexpr int kEmbedAttributesProperty = QTextFormat::UserProperty + 42;
// Block properties.
inline constexpr int kQuoteProperty = QTextFormat::UserProperty + 43;
inline constexpr int kCodeProperty = QTextFormat::UserProperty + 44;

// Replaces the document's content with the delta (read leniently, delta::normalize). The load is
// not an undo step.
void load(QTextDocument &document, const Json &delta);
// The document as a canonical delta.
Json toDelta(const QTextDocument &document);

// The delta of one block: its pieces and the "\n" that ends it.
Json blockOps(const QTextBlock &block);
Json inlineAttributes(const QTextCharFormat &format);
Json blockAttributes(const QTextBlock &block);
bool isEmbed(const QTextCharFormat &format);
Json embedOf(const QTextCharFormat &format);

// Sets one attribute on a char format: bold, italic, underline, link; a null value removes it.
void setInline(QTextCharFormat &format, std::string_view name, const Json &value);
// The format for text typed or pasted after this one: the same marks, never an embed's object.
QTextCharFormat textFormat(QTextCharFormat format);

// Sets one block attribute on the block at the cursor: header, list, blockquote, code-block; a
// null value removes it.
void setBlock(QTextCursor &cursor, std::string_view name, const Json &value);

// Inserts an embed at the cursor.
void insertEmbed(QTextCursor &cursor, const Json &insert, const Json &attributes = Json::object());

// Fills a document with a delta a part at a time: load() is one DeltaLoader run to the end, and a
// long document's editor runs one part per turn of the event loop (RichTextEditor::fillDelta), so
// the window paints the first screenful at once and stays responsive while the rest goes in.
// Each part is one edit of the document (one change signal, one layout pass). The document must
// not be edited by anyone else until the loader is done.
class DeltaLoader {
public:
    // Empties the document and takes the delta's lines (read leniently, delta::normalize).
    DeltaLoader(QTextDocument &document, const Json &delta);
    // The same with the lines of a canonical delta, read already (for a long document, on a worker).
    DeltaLoader(QTextDocument &document, std::vector<delta::Line> lines);
    // Loads at most maxLines lines, stopping early once the budget has passed (one line at least).
    // Answers whether lines are left.
    bool step(int maxLines, std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());
    bool done() const { return _next >= _lines.size(); }

private:
    void loadLine(const delta::Line &line);

    QTextDocument *_document;
    QTextCursor _cursor;
    std::vector<delta::Line> _lines;
    size_t _next = 0;
    QTextList *_list = nullptr;
    std::string _listKind;
};

// The document's delta kept per block: a block is read again only after it changed, so the delta
// of a long document, its JSON text and its HTML cost little on every keystroke. Each block keeps
// its delta, its operations' JSON text and its lines as HTML; the whole is joined from those,
// merging operations across blocks as delta::Builder does, so the texts equal those made from
// toDelta() by delta::jsonText and by the HTML writer.
class DeltaCache : public QObject {
public:
    // Writes one line of the delta as HTML (one line may become several, see
    // project_document::projectLineHtml); by default delta_html::lineHtml.
    using LineHtmlWriter = std::function<std::vector<delta_html::LineHtml>(const delta::Line &)>;

    explicit DeltaCache(QTextDocument *document);
    Json delta();
    // delta::jsonText(delta()).
    std::string deltaText();
    // The document's HTML: its lines written by the line writer, joined in the preset.
    std::string html();
    void setHtmlWriter(LineHtmlWriter writer, delta_html::Preset preset);
    // Reads and writes as HTML the blocks from the one at the position to the end that are not
    // yet (a load does this part by part, so the first keystroke afterwards reads one block only).
    void prepare(int position);

private:
    struct Entry;
    void invalidate(int position, int removed, int added);
    Entry &entry(const QTextBlock &block);
    const std::vector<delta_html::LineHtml> &linesOf(Entry &entry);

    QTextDocument *_document;
    LineHtmlWriter _writer;
    delta_html::Preset _preset = delta_html::Preset::Default;
    // Raised when the HTML writer changes: lines written by an earlier one are written again.
    uint64_t _writerGeneration = 1;
    size_t _lastTextSize = 0;
    size_t _lastHtmlSize = 0;
};

} // namespace rich_text_document
