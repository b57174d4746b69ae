/*
 * Applies a theme text style to a label, once or on each theme change.
 */
#include "ui/label_style.h"

#include "ui/theme.h"

#include <QLabel>
#include <QPalette>

namespace theme {

void styleLabel(QLabel *label, const TextStyle &style, std::optional<qreal> scale) {
    label->setFont(font(style, scale ? *scale : textScale(label)));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
}

void styleLabel(QLabel *label, std::function<TextStyle(const Theme &)> style) {
    // Calls the overload above without a scale, so each run reads both the theme and the text
    // scale afresh.
    follow(label, [label, style = std::move(style)] { styleLabel(label, style(of(label))); });
}

} // namespace theme
