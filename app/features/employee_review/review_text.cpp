/*
 * Builds a QLabel that shows its text literally and wraps it; the label has no parent, so the
 * caller's layout must take it.
 */
#include "features/employee_review/review_text.h"

#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>

namespace review_text {

QLabel *label(const QString &text, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style,
              bool selectable) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Keyboard selection is included so copying needs no mouse.
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    theme::styleLabel(label, std::move(style));
    return label;
}

} // namespace review_text
