#pragma once
// The one way the employee self-service screens show a date or a moment the server sent.

#include "core/base/json.h"

#include <QString>

namespace employee {

// "—" for a missing value or an empty text; a "YYYY-MM-DD" day as "7 Mar 2025", never shifted; an
// ISO-8601 date-time as "7 Mar 2025 · 14:05" in local time when it names its zone (Z or an
// offset), as written when it names none (so a time the local clocks skip still shows); any other
// text unchanged. Month names are the default locale's.
QString employeeDate(const Json &value);

} // namespace employee
