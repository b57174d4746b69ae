/*
 * Builds a wrapping label that shows its text literally, and leaves font and colour to
 * theme::styleLabel; the label has no parent yet, so the caller must give it one or delete it.
 */
#include "ui/plain_label.h"

#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>

namespace plain_label {

QLabel *make(const QString &text, std::function<theme::TextStyle(const theme::Theme &)> style, const QString &name) {
    auto *label = new QLabel(text);
    if (!name.isEmpty()) label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    theme::styleLabel(label, std::move(style));
    return label;
}

} // namespace plain_label
