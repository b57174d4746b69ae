#pragma once
// A delta written as HTML, never through QTextDocument::toHtml (which writes Qt's own styles).
//
// Default preset (documents): p, h1 to h3, ul and ol with li (consecutive items of one kind in one
// list), blockquote (consecutive quoted lines in one, a p or heading per line), pre (consecutive
// code lines in one), strong, em, u, a with target "_blank", img for an image embed.
//
// E-mail preset: the same elements, a p per line with <p><br></p> for an empty one, lists grouped,
// and any look the block needs (quote bar, code font) as an inline style: mail programs drop
// style sheets and classes.
//
// Both escape text and attribute values and keep repeated blanks visible (&nbsp;). Addresses pass
// safe_address, so an unsafe one arrives as "unsafe:" and the address. Embeds other than images
// have no HTML form and are left out. HtmlToDelta reads the result back to the same delta.
//
// The HTML is written a line at a time: each line on its own (lineHtml), then the lines joined,
// consecutive list items, quoted lines and code lines in their one element (LineWriter). A long
// document's editor keeps the written lines and writes again only those an edit touched
// (ui/rich_text_document.h); toHtml is the same two steps over every line.

#include "core/base/json.h"
#include "core/richtext/delta.h"

#include <QString>
#include <string>

namespace delta_html {

enum class Preset { Default, Email };

// Any value is read as a delta first (delta::normalize).
QString toHtml(const Json &delta, Preset preset = Preset::Default);
// For a delta that is already canonical (the editor's): skips normalising, as UTF-8.
std::string canonicalToHtml(const Json &delta, Preset preset);

// One line written on its own, without the element it shares with its neighbours.
struct LineHtml {
    enum class Kind { Paragraph, Code, List, Quote };
    Kind kind = Kind::Paragraph;
    bool ordered = false; // a numbered list's item
    bool empty = false;   // the line holds nothing (a code block keeps its last empty line)
    // A paragraph or heading element (also inside a quote), a list item, or a code line's text.
    std::string html;
};
LineHtml lineHtml(const delta::Line &line);

// Joins written lines into the document's HTML, in order.
class LineWriter {
public:
    explicit LineWriter(Preset preset, size_t expectedSize = 0);
    void add(const LineHtml &line);
    std::string finish();

private:
    void open(const LineHtml &line);
    void close();

    Preset _preset;
    std::string _out;
    // The element open around the lines added last (none after a paragraph).
    LineHtml::Kind _open = LineHtml::Kind::Paragraph;
    bool _ordered = false;
    // A code block's text, written when the block ends: how it starts and ends decides its breaks.
    std::string _code;
    bool _codeStarted = false;
    bool _codeEndsEmpty = false;
};

} // namespace delta_html
