#pragma once
// The plain-text labels of the self-review page: server texts never read as markup.

#include <QString>
#include <functional>

class QLabel;

namespace theme {
struct Theme;
struct TextStyle;
} // namespace theme

namespace review_text {

// A word-wrapped plain-text label in the style, named for tests; selectable when asked.
QLabel *label(const QString &text, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style,
              bool selectable = false);

} // namespace review_text
