#pragma once
// A full page holding one chat pane: narrow layouts, and jumps into a thread that the pane cannot
// show beside itself. The pane's "Back" pops the page.

#include "core/base/json.h"

#include <QWidget>
#include <optional>

class ChatPane;
class Session;

class ChatScreen : public QWidget {
    Q_OBJECT
public:
    ChatScreen(Session &session, Json conversation, std::optional<int64_t> parentId = std::nullopt,
               std::optional<int64_t> message = std::nullopt, QWidget *parent = nullptr);
    ChatPane *pane() const { return _pane; }

private:
    ChatPane *_pane;
};
