/*
 * Stretches one ChatPane over a whole page without margins and turns the pane's close callback
 * into a pop of the navigator around it.
 */
#include "features/chat/chat_screen.h"

#include "features/chat/chat_pane.h"
#include "ui/navigator.h"

#include <QPointer>
#include <QVBoxLayout>

ChatScreen::ChatScreen(Session &session, Json conversation, std::optional<int64_t> parentId,
                       std::optional<int64_t> message, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chatScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<ChatScreen> self(this);
    // Designated initialisers must follow the order of the fields in Options; onCloseThread and
    // thread keep their empty defaults.
    _pane = new ChatPane(session,
                         {.conversation = std::move(conversation),
                          .onClose =
                              [self] {
                                  // The pane stores this callback, so it checks that the page
                                  // still exists, and without a navigator it does nothing.
                                  if (!self) return;
                                  if (Navigator *navigator = Navigator::of(self)) navigator->pop();
                              },
                          .parentId = parentId,
                          .message = message,
                          .openSerial = 0},
                         this);
    column->addWidget(_pane);
}
