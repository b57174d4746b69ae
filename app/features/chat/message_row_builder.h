#pragma once
// Lays out one message row at one width: the day and "New messages" dividers, then a centred
// system or call line, a compact row or a bubble with its quote, body, sticker, poll, files, link
// preview, must-read line, reactions, translation and metadata, and the places that react to the
// pointer.

#include "core/base/json.h"
#include "features/chat/message_row.h"

class QWidget;

namespace message_row_builder {

struct Input {
    const Json &message;
    const Json *previous = nullptr; // the row above, none for the first
    bool startsBlock = true;        // the author's name and avatar show
    bool showReceipt = false;       // the user's newest message
    bool dayDivider = false;
    bool unread = false;            // the "New messages" divider stands above it
    int width = 0;
};

// Fills row (its key, message id and shared parts already set) from the tile's context.
void build(TileRow &row, const ChatMessageDelegate &tile, const QWidget *view, const Input &input);

} // namespace message_row_builder
