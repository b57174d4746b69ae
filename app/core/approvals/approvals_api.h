#pragma once
// The approvals server interface of one request: its path, the path of its decision, and reading it
// afresh. The type comes from server data or a notification, so it goes into the path as one
// encoded segment: a "/" in it stays inside the segment, and a type that would be a dot segment
// ("." or "..", which an address resolves away) is refused rather than sent.

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

namespace approvals_api {

inline constexpr auto kNoLongerAwaiting = "This request is no longer awaiting your decision.";
inline constexpr auto kUnknownRequest = "This request cannot be opened.";

// Server text as one encoded path segment. A FormatException with the refusal for a text that
// cannot be one: empty, "." or ".." (an address resolves those away, percent-encoded or not).
QString pathSegment(const QString &text, const QString &refusal);

// "/api/v1/approvals/" followed by the encoded type, "/" and the id. A FormatException with
// kUnknownRequest for a type that cannot be one path segment.
QString requestPath(const QString &type, int64_t id);
// The request's path followed by "/decide".
QString decidePath(const QString &type, int64_t id);
// The request's path followed by "/comment".
QString commentPath(const QString &type, int64_t id);

// The request's "item" map as the server has it now (an empty map when the reply has none).
QCoro::Task<Json> readRequest(Session &session, QString type, int64_t id);

} // namespace approvals_api
