#pragma once
// The rich-text document as a delta: a JSON list of operations {"insert": text or embed,
// "attributes": {...}} that ends in "\n". Inline attributes ("bold", "italic", "underline",
// "link") sit on text; block attributes ("header" 1 to 3, "list" "bullet" or "ordered",
// "blockquote", "code-block") sit on the "\n" that ends a line. An insert that is an object is an
// embed (an image, a divider): kept verbatim, it counts as one position.
//
// Every delta this client writes is canonical: runs with the same attributes merged, attributes in
// a fixed key order, "\n" carrying block attributes only, and a final "\n". Two equal documents
// therefore give the same JSON text, which drafts compare to tell an edit from a selection change.

#include "core/base/json.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace delta {

inline constexpr const char *kBold = "bold";
inline constexpr const char *kItalic = "italic";
inline constexpr const char *kUnderline = "underline";
inline constexpr const char *kLink = "link";
inline constexpr const char *kHeader = "header";
inline constexpr const char *kList = "list";
inline constexpr const char *kBlockquote = "blockquote";
inline constexpr const char *kCodeBlock = "code-block";

bool isInlineAttribute(std::string_view name);
bool isBlockAttribute(std::string_view name);

// The attributes of a map that may sit on text, or on a line, in their fixed order; values that
// the format does not know ("list": "checked", "header": 7, "bold": false) are left out.
Json inlineAttributes(const Json &attributes);
Json blockAttributes(const Json &attributes);

// Text as the document may hold it: no U+FFFC (the editor's embed character), no control
// characters but tab and line breaks (CR LF and CR become "\n"), no lone surrogate halves.
QString cleanText(const QString &text);
std::string cleanText(std::string_view utf8);

// Builds a canonical delta from text, embeds and line ends, merging as it goes.
class Builder {
public:
    // Text without "\n" (a "\n" inside ends a line without block attributes).
    void text(std::string_view utf8, const Json &inlineAttributes = Json::object());
    void embed(const Json &insert, const Json &attributes = Json::object());
    void endLine(const Json &blockAttributes = Json::object());
    // Whether the line being built holds nothing yet.
    bool lineEmpty() const { return _lineEmpty; }
    // Drops blanks at the end of the line being built (white space collapsed away by HTML).
    void trimLineEnd();
    // Appends operations of a canonical delta (or a part of one), merging at the seam.
    void append(const Json &ops);
    // The delta, with a final "\n" when the last line was left open.
    Json finish();

private:
    void push(Json insert, Json attributes);
    Json _ops = Json::array();
    bool _lineEmpty = true;
};

// Reads any stored value as a delta: a list of operations, or a map holding one under "ops".
// Operations it does not know (retain, delete, anything without an insert) and attributes it does
// not know are skipped; whatever else is there is loaded. Never fails.
Json normalize(const Json &value);

// The JSON text of a delta, the same for the same document.
std::string jsonText(const Json &delta);

// The document's text; embeds give nothing.
QString plainText(const Json &delta);

// One line of a delta: its pieces and the attributes of the "\n" that ends it.
struct Piece {
    bool embed = false;
    std::string text;    // text, without "\n"
    Json insert;         // the embed
    Json attributes = Json::object();
};
struct Line {
    std::vector<Piece> pieces;
    Json attributes = Json::object();
};
std::vector<Line> lines(const Json &delta);

} // namespace delta
