#pragma once
// Messages of every kind the chat's rows draw, seeded into one conversation of the local test
// workspace so that each can be seen and tried by hand: Markdown with code, a table and a literal
// HTML block, a quote, attachments, a link preview, a sticker, a poll, a must-read message, a
// forwarded one, a call record, a system line, a deleted message, reactions and thread replies,
// and a few hostile ones (a very long text, a long word, right-to-left text, an image on another
// host).

#include <cstdint>

namespace message_routes {
class MessageStore;
}

namespace message_kinds_seed {

void seed(message_routes::MessageStore &store, int64_t conversationId);

} // namespace message_kinds_seed
