#pragma once
// The task screen's conversions of what a user typed into what a task write sends, and the size
// rule of its attachments. Numbers and hours are read with the strict decimal reader: "nan",
// "inf", exponents and grouping are refused rather than sent (a JSON writer turns a NaN or an
// infinity into null, which would clear the value the user meant to set).

#include "core/base/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace project_task_rules {

// The value a property form sends for the trimmed text: null when empty; true or false for a
// checkbox; a number for "number"; a list of options for "multi_select"; the checked text for
// "date"; the text for anything else. FormatException with the form's sentence when it does not
// fit: "Enter a numeric value.", "Choose values from the available options.", "Enter a valid date.".
Json propertyValue(const QString &type, const QString &text, const QStringList &options);

// A decimal text as a JSON number: a whole number when it has no fraction, else a double; none
// for anything the strict reader refuses or beyond what a double holds exactly enough to send.
std::optional<Json> decimalNumber(const QString &text);

// The body of "Log time" for the form's values; FormatException "Enter a valid date and positive
// hours." unless the hours are a decimal above 0 and the date a real calendar date.
Json timeEntryBody(const Json &values);

// A relation's bucket as a label: "—" when empty, else each "_"-separated word capitalised and
// joined by spaces ("blocked_by" reads Blocked By).
QString relationLabel(const QString &bucket);

// The account's upload limit in bytes from its "me" record (settings.files.max_upload_mb), or none
// when the workspace sets none.
std::optional<int64_t> uploadLimit(const Json &me);

} // namespace project_task_rules
