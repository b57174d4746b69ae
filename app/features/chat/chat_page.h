#pragma once
// The top-level "Messages" page. On the desktop: the conversation inbox beside the conversation
// chosen, shown through the recent panes (the welcome pane while none is); on the phone layout
// the inbox alone, conversations being pushed over it.

#include <QPointer>
#include <QWidget>

class ChatPresence;
class HomeScreen;
class RecentChatPanes;
class QStackedLayout;

class ChatPage : public QWidget {
    Q_OBJECT
public:
    explicit ChatPage(HomeScreen &home, QWidget *parent = nullptr);
    ~ChatPage() override;

    QWidget *inboxView() const { return _inbox; }
    // The presence of the inbox's direct peers, loaded while this page is the one shown.
    ChatPresence *presence() const { return _presence; }
    // The welcome pane, or the recent panes showing the selected conversation.
    QWidget *shownPane() const;
    // The kept conversation panes (desktop layout), made with the first conversation shown.
    RecentChatPanes *recentPanes() const { return _recent; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void selectionChanged();
    void fitInbox();

    HomeScreen &_home;
    bool _desktop;
    QWidget *_inbox;
    ChatPresence *_presence = nullptr;
    QStackedLayout *_panes = nullptr;
    QWidget *_welcome = nullptr;
    RecentChatPanes *_recent = nullptr;
    // The open request the panes last applied.
    int _applied = -1;
};
