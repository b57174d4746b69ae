#pragma once
// The conversation area of the desktop chat page: it keeps the panes of the last three
// conversations shown alive and shows the current one, so switching back finds a conversation as
// it was (scroll position, window, side thread, composer). Hidden panes are switched off through
// their own navigation scope: they load nothing, mark nothing read and leave their conversation's
// toasts alone. A memory pressure notice (MemoryPressure; Linux raises none by itself, callers that
// learn of one may) drops every pane but the current one.
//
//     auto *panes = new RecentChatPanes(session);
//     panes->show({.conversation = row});                          // a row of the inbox
//     panes->show({.conversation = row, .message = 42, .openSerial = 7}); // a toast: re-targets

#include "core/base/json.h"
#include "ui/retained_content.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class AppNavigationScope;
class ChatPane;
class Session;

class RecentChatPanes : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPanes = 3;

    // One open request of the main window.
    struct Request {
        Json conversation;
        std::optional<int64_t> message{};
        std::optional<int64_t> parentId{};
        int openSerial = 0;
    };

    explicit RecentChatPanes(Session &session, MemoryPressure *pressure = &MemoryPressure::instance(),
                             QWidget *parent = nullptr);
    ~RecentChatPanes() override;

    // Shows the request's conversation: its kept pane as it was when the request has no target,
    // re-targeted when it has one, a new pane when none is kept; the least recent beyond three goes.
    void show(const Request &request);
    using QWidget::show;

    ChatPane *current() const;
    // The kept panes, least recently shown first.
    QList<ChatPane *> panes() const;
    ChatPane *paneOf(int64_t conversationId) const;
    // The scope each pane's page sees.
    AppNavigationScope *scopeOf(const ChatPane *pane) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Kept {
        int64_t conversationId = 0;
        QWidget *host = nullptr; // the pane's page, which carries its navigation scope
        ChatPane *pane = nullptr;
        AppNavigationScope *scope = nullptr;
    };

    void memoryPressure();
    void updateScopes();
    void drop(Kept &kept);

    Session &_session;
    std::vector<Kept> _panes; // least recent first; the last is current
    QPointer<AppNavigationScope> _outer;
};
