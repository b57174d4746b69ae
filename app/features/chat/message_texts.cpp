/*
 * Derives the short strings shown around a message's body from its JSON. Each function reads the
 * fields it needs and keeps no state, so calls may come in any order. The local creation time is
 * the shared source: localDay gives the day that startsDay compares, and timestamp gives the clock
 * text that metadata puts first. accessibleText joins author, body and metadata, and hands call
 * messages over to callLine.
 */
#include "features/chat/message_texts.h"

#include "core/base/api.h"
#include "core/base/date_skeleton.h"
#include "core/chat/display_preference.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace message_texts {

int64_t authorId(const Json &message) { return JsonValues(JsonValues(message).value("author")).number("id"); }

std::optional<QDate> localDay(const Json &message) {
    const auto at = chat_display::createdAt(message);
    if (!at) return std::nullopt;
    return at->date();
}

// The first row of a list gets a divider, and so does a row below one whose date does not parse. A
// message without a usable date gets none, so a caller may dereference its localDay whenever this
// returns true.
bool startsDay(const Json &message, const Json *previous) {
    const auto day = localDay(message);
    if (!day) return false;
    const auto before = previous ? localDay(*previous) : std::nullopt;
    return !before || *before != *day;
}

QString timestamp(const Json &message) {
    const auto at = chat_display::createdAt(message);
    return at ? date_skeleton::format(*at, QStringLiteral("jm")) : QString();
}

QString dayLabel(const QDate &day) { return date_skeleton::format(day, QStringLiteral("yMMMEd")); }

QString metadata(const Json &message, bool withTime) {
    const JsonValues values(message);
    QStringList parts;
    if (withTime) {
        const QString time = timestamp(message);
        if (!time.isEmpty()) parts.append(time);
    }
    const Json &edited = values.value("edited_at");
    if (!edited.is_null()) parts.append(QStringLiteral("edited"));
    if (values.flag("saved")) parts.append(QStringLiteral("saved"));
    return parts.join(QStringLiteral(" · "));
}

QString callLine(const Json &message) {
    const JsonValues call(JsonValues(message).value("call"));
    QString out = call.flag("is_video") ? QStringLiteral("Video") : QStringLiteral("Voice");
    out += QStringLiteral(" call · ");
    if (call.flag("answered")) {
        // A negative duration counts as zero. Minutes do not roll over into hours: 3725 seconds
        // give "62m 5s".
        const int64_t seconds = std::max<int64_t>(0, call.number("duration_seconds"));
        out += QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    } else {
        const QString status = call.text("status");
        out += status.isEmpty() ? QStringLiteral("Ended") : status;
    }
    return out;
}

QString mustReadLine(const Json &message, bool mine) {
    const JsonValues values(message);
    QString out = QStringLiteral("Must read");
    if (mine) {
        out += QStringLiteral(" · ") + QString::number(values.number("ack_count")) + QStringLiteral(" acknowledged");
    } else if (values.flag("acknowledged")) {
        out += QStringLiteral(" · Acknowledged");
    }
    return out;
}

std::optional<QString> receipt(const Json &message, const Json &members, int64_t userId, bool thread) {
    const JsonValues values(message);
    if (values.flag("deleted")) return std::nullopt;
    const int64_t id = values.number("id");
    int others = 0;
    int seen = 0;
    if (members.is_array()) {
        for (const auto &member : members) {
            const JsonValues m(member);
            int64_t reader = m.number("user_id");
            // A member entry may carry the user's id under either name; user_id wins when it is at
            // least 1. The user is left out of both counts.
            if (reader < 1) reader = m.number("id");
            if (reader == userId) continue;
            ++others;
            if (m.number(thread ? "last_read_reply_id" : "last_read_message_id") >= id) ++seen;
        }
    }
    // With message 50 and two other members who have read up to 50 and 40, others is 2 and seen is
    // 1: "Seen by 1 of 2". A list holding nobody else gives no receipt.
    if (others == 0) return std::nullopt;
    if (seen == others) return QStringLiteral("Seen");
    if (seen > 0) return QStringLiteral("Seen by %1 of %2").arg(seen).arg(others);
    return QStringLiteral("Delivered");
}

QString repliesLabel(int64_t count) {
    if (count <= 0) return {};
    return QString::number(count) + (count == 1 ? QStringLiteral(" reply") : QStringLiteral(" replies"));
}

QString accessibleText(const Json &message) {
    const JsonValues values(message);
    QString name = JsonValues(values.obj("author")).text("name");
    const QString type = values.text("type");
    if (type == QLatin1String("call")) return callLine(message);
    if (type == QLatin1String("system")) return values.text("body");
    if (name.isEmpty()) name = QStringLiteral("Unknown");
    // At most 500 UTF-16 units of the body are read out.
    const QString body = values.flag("deleted") ? QStringLiteral("Message deleted") : values.text("body").left(500);
    QStringList parts{name, body};
    const QString meta = metadata(message, true);
    if (!meta.isEmpty()) parts.append(meta);
    return parts.join(QStringLiteral(", "));
}

} // namespace message_texts
