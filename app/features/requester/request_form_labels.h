#pragma once
// The plain pieces the request form's parts share: its text lines and the option lists of its
// selects.

#include "core/base/json.h"

#include <QList>
#include <QPair>
#include <QString>

class QLabel;

namespace request_form_labels {

enum class Style { Body, Small, Bold, Large, Error };

// A plain-text line in a style; selectable when asked.
QLabel *line(const QString &text, Style style = Style::Body, bool selectable = false);
// Pairs (value, label) as the option maps of a RequestSelect.
Json optionList(const QList<QPair<QString, QString>> &pairs);

} // namespace request_form_labels
