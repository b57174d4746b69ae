#pragma once
// The text label of the business and self-service pages: plain text (never markup, since most of
// it is the server's), word-wrapped, in a text style of the theme that follows theme changes.

#include <QString>
#include <functional>

class QLabel;

namespace theme {
struct TextStyle;
struct Theme;
} // namespace theme

namespace plain_label {

// A label of the text in the style; its object name when one is given.
QLabel *make(const QString &text, std::function<theme::TextStyle(const theme::Theme &)> style,
             const QString &name = QString());

} // namespace plain_label
