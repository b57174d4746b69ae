#pragma once
// Gives a chat pane its full message rows: a ChatMessageDelegate over the pane's message model, with the
// plain rows kept for messages still in the send queue, and the tile's context (the user, the
// workspace, what the user may do in the conversation, the display preference, the receipts, the
// first unread message and the window's target) kept in step with the pane's state. Links open in
// the browser once checked; the other actions leave through actionRequested for the pane's
// dispatcher.
//
//     new MessageTileBinding(*pane, session); // in place of the pane's plain rows

#include "features/chat/chat_message_delegate.h"

#include <QObject>
#include <QPointer>

class ChatPane;
class Session;

class MessageTileBinding : public QObject {
    Q_OBJECT
public:
    // Belongs to the pane; puts the tile in place of the plain rows at once.
    MessageTileBinding(ChatPane &pane, Session &session);

    ChatMessageDelegate *tile() const { return _tile; }
    // The context the tile has now, as the pane's state gives it.
    ChatMessageDelegate::Context context() const;

private:
    void refresh();

    QPointer<ChatPane> _pane;
    Session &_session;
    ChatMessageDelegate *_tile;
    ChatMessageDelegate::Context _shown;
};
