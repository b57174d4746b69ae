/*
 * Builds the text lines and select options that the form's sections are assembled from; each line
 * takes its font and colour from the theme through a style function.
 */
#include "features/requester/request_form_labels.h"

#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>

namespace request_form_labels {

QLabel *line(const QString &text, Style style, bool selectable) {
    auto *label = new QLabel(text);
    // Qt's default format guesses at rich text, so a name or title containing tags would be
    // rendered as markup instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    theme::styleLabel(label, [style](const theme::Theme &t) {
        switch (style) {
        case Style::Small: return t.text.bodySmall.withColor(t.muted());
        case Style::Bold: return t.text.titleSmall.withColor(t.color(t.colors.onSurface));
        case Style::Large: return t.text.titleLarge.withColor(t.color(t.colors.onSurface));
        case Style::Error: return t.text.bodyMedium.withColor(t.color(t.colors.error));
        // Leaves the switch for the shared return below, so every path returns a text style.
        case Style::Body: break;
        }
        return t.text.bodyMedium.withColor(t.color(t.colors.onSurface));
    });
    return label;
}

Json optionList(const QList<QPair<QString, QString>> &pairs) {
    Json list = Json::array();
    for (const auto &[value, label] : pairs) list.push_back({{"value", value.toStdString()}, {"label", label.toStdString()}});
    return list;
}

} // namespace request_form_labels
