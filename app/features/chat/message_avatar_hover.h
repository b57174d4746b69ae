#pragma once
// The person card (features/people/person_card.h) over the authors' avatars in a chat pane's
// message rows, where the tile reports the pointer resting; "Message" opens the direct
// conversation in the main window and "View profile" the person's profile.

class ChatMessageDelegate;
class Session;

namespace message_avatar_hover {

// Installs the card on the tile; it lives as long as the tile.
void attach(ChatMessageDelegate *tile, Session &session);

} // namespace message_avatar_hover
