#pragma once
// The unread tracker of one open conversation pane: where the unread messages began when the pane
// opened (the anchor), and which messages by other people arrived while the user was not looking
// (the pane shows their count before " new messages" and empties the set when the user jumps to
// the latest messages). A plain value owned by the pane; message lists are in ascending id order.
//
//     attention.open(member.last_read_message_id, conversation.unread >= 1);   // first details
//     attention.observe(messages, paneVisibleAtBottom, session.userId());       // every new list
//     divider = attention.firstUnread(messages);

#include "core/base/json.h"

#include <QSet>
#include <cstdint>
#include <optional>

class ChatAttention {
public:
    // Only the first call counts: anchors at the last read message when the conversation had
    // unread messages, else leaves no anchor.
    void open(int64_t lastReadMessageId, bool hadUnread);
    // The first observation sets the baseline; later ones add the other people's messages newer
    // than the newest seen so far while the view is not seen; seen empties the set.
    void observe(const Json &messages, bool seen, int64_t userId);
    // The first message after the anchor; none without an anchor or such a message.
    std::optional<int64_t> firstUnread(const Json &messages) const;

    bool opened() const { return _opened; }
    std::optional<int64_t> anchor() const { return _anchor; }
    std::optional<int64_t> newest() const { return _newest; }
    const QSet<int64_t> &unread() const { return _unread; }
    void clearUnread() { _unread.clear(); }

private:
    std::optional<int64_t> _anchor;
    std::optional<int64_t> _newest;
    bool _opened = false;
    QSet<int64_t> _unread;
};

namespace chat_attention {

// The loaded messages followed, in queue order, by a pending copy of every queued outbox entry
// whose "ref" no loaded message carries as "client_ref": "id" -1, "client_ref" the entry's "ref",
// "author" the user's record, "type" "text", "_pending" true, "is_urgent" when "urgent" is true.
// So a message shows from the moment it is queued until the server's copy replaces it, never twice.
Json optimisticMessages(const Json &loaded, const Json &queued, const Json &user);

} // namespace chat_attention
