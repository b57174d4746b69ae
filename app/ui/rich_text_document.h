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

#include <QObject>
#include <QTextFormat>

class QTextBlock;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;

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

// The document's delta kept per block: a block is read again only after it changed, so the
// delta of a long document costs little on every keystroke.
class DeltaCache : public QObject {
public:
    explicit DeltaCache(QTextDocument *document);
    Json delta();

private:
    void invalidate(int position, int removed, int added);
    QTextDocument *_document;
};

} // namespace rich_text_document
