#pragma once
// A label in a text style of the theme: the style's font and colour, at the user's text scale.

#include <QtGlobal>
#include <optional>

class QLabel;

namespace theme {

struct TextStyle;

// Sets the label's font (the style at `scale`, by default the text scale in force at the label)
// and its text colour (the style's colour).
void styleLabel(QLabel *label, const TextStyle &style, std::optional<qreal> scale = std::nullopt);

} // namespace theme
