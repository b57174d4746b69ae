#pragma once
// A label in a text style of the theme: the style's font and colour, at the user's text scale.

#include <QtGlobal>
#include <functional>
#include <optional>

class QLabel;

namespace theme {

struct TextStyle;
struct Theme;

// Sets the label's font (the style at `scale`, by default the text scale in force at the label)
// and its text colour (the style's colour).
void styleLabel(QLabel *label, const TextStyle &style, std::optional<qreal> scale = std::nullopt);
// The same with the style taken from the theme in force, now and at every change of the theme, so
// the label's colour is the current theme's (theme::follow). Another call replaces the style.
void styleLabel(QLabel *label, std::function<TextStyle(const Theme &)> style);

} // namespace theme
