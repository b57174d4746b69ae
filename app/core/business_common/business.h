#pragma once
// Checks and labels shared by the business forms (calendar, projects, approvals, requests, staff
// records, finance, registers): typed dates, request status labels, and the client-side checks of
// expense claim and leave request drafts. Pure functions.

#include "core/base/json.h"

#include <QString>
#include <optional>

namespace business {

// "YYYY-MM-DD" (exactly, no spaces) naming a day that exists: 2024-02-29 passes, 2023-02-29 and
// 2024-13-01 do not.
bool validBusinessDate(const QString &text);

// The label of a request status code ("pending_l1" is "Pending · Level 1"); an unknown code is
// shown with its words ("on_hold" is "on hold").
QString businessStatus(const QString &status);

// The first problem of an expense claim draft as the message the form shows, or nothing when the
// draft may be sent. The options' "types" list supplies each claim type's default expense account.
std::optional<QString> expenseValidation(const Json &draft, const Json &options);

// The first problem of a leave request draft, or nothing when it may be sent.
std::optional<QString> leaveValidation(const Json &draft);

} // namespace business
