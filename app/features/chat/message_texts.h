#pragma once
// The texts a message row shows besides its body: its time and day, the metadata line, call and
// must-read lines, the read receipt, the reply count, and what assistive technology reads for it.

#include "core/base/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace message_texts {

// The author's id, 0 when none.
int64_t authorId(const Json &message);

// created_at in local time in the locale's "jm" pattern; "" when it does not parse.
QString timestamp(const Json &message);
// A day in the locale's "yMMMEd" pattern.
QString dayLabel(const QDate &day);
// The local day of created_at, none when it does not parse.
std::optional<QDate> localDay(const Json &message);
// Whether a day divider stands above the message.
bool startsDay(const Json &message, const Json *previous);
// The time (when withTime), "edited", "saved", joined by " · ".
QString metadata(const Json &message, bool withTime);
// "Video call · 2m 5s", "Voice call · Ended"...
QString callLine(const Json &message);
// "Must read", with " · 3 acknowledged" for one's own or " · Acknowledged" once acknowledged.
QString mustReadLine(const Json &message, bool mine);
// "Seen", "Seen by 1 of 2" or "Delivered"; none when nothing is shown. thread: read
// last_read_reply_id instead of last_read_message_id.
std::optional<QString> receipt(const Json &message, const Json &members, int64_t userId, bool thread);
// "1 reply", "3 replies"; "" for none.
QString repliesLabel(int64_t count);
// What assistive technology reads for the row.
QString accessibleText(const Json &message);

} // namespace message_texts
