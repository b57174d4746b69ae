#include "core/chat/chat_attention.h"

#include "core/base/api.h"

#include <QSet>
#include <string>

void ChatAttention::open(int64_t lastReadMessageId, bool hadUnread) {
    if (_opened) return;
    _opened = true;
    _anchor = hadUnread ? std::optional(lastReadMessageId) : std::nullopt;
}

void ChatAttention::observe(const Json &messages, bool seen, int64_t userId) {
    if (!messages.is_array() || messages.empty()) return;
    const int64_t last = JsonValues(messages.back()).number("id");
    if (_newest && !seen) {
        // Ascending ids: only the end of the list can be newer (after it, the messages still being
        // sent, without an id of their own). Observed after every frame of a scroll, so the
        // thousands of messages before that end are not looked at.
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            const JsonValues values(*it);
            const int64_t id = values.number("id");
            if (id <= 0) continue;
            if (id <= *_newest) break;
            if (JsonValues(values.value("author")).number("id") != userId) _unread.insert(id);
        }
    }
    if (!_newest || *_newest < last) _newest = last;
    if (seen) _unread.clear();
}

std::optional<int64_t> ChatAttention::firstUnread(const Json &messages) const {
    if (!_anchor || !messages.is_array()) return std::nullopt;
    for (const Json &message : messages) {
        const int64_t id = JsonValues(message).number("id");
        if (id > *_anchor) return id;
    }
    return std::nullopt;
}

namespace chat_attention {

Json optimisticMessages(const Json &loaded, const Json &queued, const Json &user) {
    Json out = loaded.is_array() ? loaded : Json::array();
    QSet<QString> delivered;
    for (const Json &message : out) {
        const QString ref = JsonValues(message).text("client_ref");
        if (!ref.isEmpty()) delivered.insert(ref);
    }
    if (!queued.is_array()) return out;
    for (const Json &entry : queued) {
        if (!entry.is_object()) continue;
        const JsonValues values(entry);
        const QString ref = values.text("ref");
        if (delivered.contains(ref)) continue;
        Json pending = entry;
        pending["id"] = -1;
        pending["client_ref"] = values.value("ref");
        pending["author"] = user;
        pending["type"] = "text";
        pending["_pending"] = true;
        pending["created_at"] = values.value("created_at");
        const Json &urgent = values.value("urgent");
        pending["is_urgent"] = urgent.is_boolean() && urgent.get<bool>();
        out.push_back(std::move(pending));
    }
    return out;
}

} // namespace chat_attention
