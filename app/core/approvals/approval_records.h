#pragma once
// How every approval view names a request, its type and its times. An approval item is one element
// of the pending approvals' "items" (or a request's "item"), read leniently: a missing key gives
// the neutral value, never a failure.
//
//     approval_records::approvalKey({{"type", "leave"}, {"id", 12}})   // "leave:12"
//     approval_records::approvalTypeName("purchase_request")            // "Purchase request"
//     approval_records::approvalDate("2025-03-07T14:05:00Z")            // "07 Mar 2025, 14:05" (local)

#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace approval_records {

// The glyph of a type the table does not know, and of the inbox's empty states.
inline constexpr char32_t kDefaultIcon = 0xF391;

// The item's "type", ":" and its "id" as a whole number (0 when missing or not a whole number).
QString approvalKey(const Json &item);
QString approvalKey(const QString &type, int64_t id);

// "Leave", "Expense claim", ...; an unknown type is its own text with every "_" made a space.
QString approvalTypeName(const QString &type);
char32_t approvalTypeIcon(const QString &type);

// An ISO-8601 time in local time as "dd MMM yyyy, HH:mm"; a text that does not parse unchanged.
QString approvalDate(const QString &time);
// The queue's shorter form, "dd MMM, HH:mm"; "—" when the text does not parse.
QString queueDate(const QString &time);
// The same of a moment already read.
QString queueDate(const QDateTime &moment);
// The instant of an ISO-8601 time in milliseconds since the epoch, or none.
std::optional<qint64> instant(const QString &time);

} // namespace approval_records
