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

#include "core/base/json.h"

#include <QString>
#include <string>

namespace delta_html {

enum class Preset { Default, Email };

// Any value is read as a delta first (delta::normalize).
QString toHtml(const Json &delta, Preset preset = Preset::Default);
// For a delta that is already canonical (the editor's): skips normalising, as UTF-8.
std::string canonicalToHtml(const Json &delta, Preset preset);

} // namespace delta_html
