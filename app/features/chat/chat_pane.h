#pragma once
// The view of one conversation (its main timeline) or of one thread of it. Top to bottom: the
// header (ChatHeader), the pane's one error line, a place for the selection bar, the offline
// notice, a 2 px progress line, the missing-target notice, the message list (the latest messages,
// or a window around a message) with its floating buttons, the typing row, the quote preview and
// the composer. A main pane shows a thread beside itself in the thread drawer (ThreadDrawer): from
// 760 px on it stands beside the timeline, below that it lies over it; Escape closes it. The whole
// pane takes dropped files for the conversation while the user may post.
//
// The state lives in a ChatPaneController; the pane shows it and hands the list's scroll state
// back to it. The rows are ChatMessageDelegate's (through MessageTileBinding), queued messages keep their
// plain rows.
//
// What other parts hang on the pane: the tile binding and the list for hover tools, a slot under
// the header for the selection bar, the action handler that carries out a message's action (the
// pane's own handles "thread", "edit", "quote" and "jump-quote"). The header opens the people
// area's views (a person's profile, a group's members and settings, record links) itself.

#include "core/base/json.h"
#include "features/chat/conversation_action_catalogue.h"
#include "ui/anchored_message_list.h"
#include "ui/message_row_layout.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ChatHeader;
class ChatPaneController;
class ChatTypingIndicator;
class Composer;
class EmptyState;
class MessageQuote;
class MessageTileBinding;
class Notice;
class OrvelMentionIcon;
class PlainMessageRows;
class QProgressBar;
class QVBoxLayout;
class Session;
class ThreadDrawer;
class VisibilityWatch;

namespace chat_pane {

inline constexpr auto kOfflineMessage =
    "You\u2019re offline. Showing saved messages. New messages will be queued on this device.";
inline constexpr auto kDropHere = "Drop files into this conversation";
inline constexpr auto kDropHereThread = "Drop files into this thread";

} // namespace chat_pane

class ChatPane : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Json conversation = Json::object();
        std::function<void()> onClose{};
        std::function<void()> onCloseThread{};
        std::optional<int64_t> parentId{};
        std::optional<int64_t> message{};
        std::optional<int64_t> thread{};
        int openSerial = 0;
    };
    // Carries out a message action (an id of the message action catalogue) on a message of the pane.
    using ActionHandler = std::function<QCoro::Task<>(ChatPane &pane, QString actionId, Json message)>;

    ChatPane(Session &session, Options options, QWidget *parent = nullptr);
    ~ChatPane() override;

    Session &session() const { return _session; }
    ChatPaneController *controller() const { return _controller; }
    bool isThread() const { return _options.parentId.has_value(); }
    // The list shown now (a new one for every window).
    AnchoredMessageList *list() const { return _list; }
    // The area the list fills; floating controls over the list go here.
    QWidget *listArea() const { return _listArea; }
    MessageTileBinding *tileBinding() const { return _binding; }
    ChatHeader *header() const { return _header; }
    Composer *composer() const { return _composer; }
    ChatTypingIndicator *typing() const { return _typing; }
    QPushButton *backToLatest() const { return _backToLatest; }
    QPushButton *earlierButton() const { return _earlier; }
    // "@ <count>" over the list's bottom right while mentions of the user wait; jumps to the first.
    QPushButton *mentionBadge() const { return _mentionBadge; }
    Notice *errorNotice() const { return _errorNotice; }
    Notice *offlineNotice() const { return _offlineNotice; }
    Notice *missingNotice() const { return _missingNotice; }
    QProgressBar *writeProgress() const { return _progress; }
    QProgressBar *newerProgress() const { return _newerProgress; }
    EmptyState *emptyState() const { return _empty; }
    MessageQuote *quotePreview() const { return _quote; }
    PlainMessageRows *plainRows() const { return _plainRows; }
    ThreadDrawer *drawer() const { return _drawer; }
    // The thread pane in the drawer, or null.
    ChatPane *threadPane() const;
    QWidget *dropOverlay() const { return _dropOverlay; }

    // The rows' delegate (the pane keeps using it for every new list); null restores the plain rows.
    void setRowDelegate(MessageRowDelegate *delegate);
    // A new open request from the opener (another target, or the same one with a new serial).
    void retarget(std::optional<int64_t> message, std::optional<int64_t> thread, int openSerial);

    // The selection bar's place under the header (the pane owns the widget; null removes it).
    void setSelectionBar(QWidget *bar);
    // What a message's action does; none restores the pane's own handling.
    void setActionHandler(ActionHandler handler);
    // Runs a message's action through the handler.
    QCoro::Task<> action(QString actionId, Json message);
    // The pane's own actions: "thread", "edit", "quote" and "jump-quote"; others do nothing.
    QCoro::Task<> paneAction(QString actionId, Json message);
    // The message of the pane's list with the id (pending rows have none), or none.
    std::optional<Json> messageById(int64_t messageId) const;

    // The side thread of a main pane: opens it remembering the focus, closes it giving it back.
    void openThread(int64_t parentId);
    void closeThread();
    // A value of the "Conversation options" menu.
    void menuAction(const QString &value);
    // Whether a drop would be taken now.
    bool acceptsDrops() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A jump to a message in a thread this pane cannot show beside itself, when no navigator is
    // around to push its page.
    void threadRequested(int64_t parentId, int64_t messageId);
    // list() is a new list; the old one is going.
    void listReplaced();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Scroll;

    void refresh();
    // What follows the rows: the list (a new one for a new window), the missing-target notice
    // and the empty state.
    void syncRows();
    void syncList();
    // The earlier button above the rows and the progress line of a later page.
    void syncPaging();
    // The back-to-latest button.
    void syncPosition();
    void syncThread();
    void syncComposer();
    void syncQuote();
    // The unread count on "Back to latest" and the mention badge.
    void syncReadState();
    void syncTabOrder();
    void styleEarlier();
    // The back-to-latest button, the mention badge and the newer-page line, floating over the rows.
    QList<QWidget *> overlays() const;
    // Moves them into host (the list's viewport, or the list's area while there is no list).
    void hostOverlays(QWidget *host);
    void placeOverlays();
    void stylePills();
    void layoutDrawer();
    void setDropping(bool dropping);
    void openThreadPage(int64_t parentId, int64_t messageId);
    void openTitleDetails();
    void showPerson();
    QCoro::Task<> searchHere();
    QCoro::Task<> runMenuAction(QString value);
    // The "Conversation options" entries, each dispatched by its catalogue entry.
    struct MenuHandler {
        conversation_action_catalogue::Action action;
        std::function<QCoro::Task<>(ChatPane &pane, QString argument)> run;
    };
    static const QList<MenuHandler> &menuHandlers();
    QCoro::Task<> showScheduledMessages();
    QCoro::Task<> linkRecord();
    QCoro::Task<> manageMembers();
    QCoro::Task<> startCall(bool video);
    QCoro::Task<> setDisplayMode(QString name);
    QCoro::Task<> showPinnedMessages();
    QCoro::Task<> pickDefaultReaction();
    QCoro::Task<> markUnread();
    QCoro::Task<> editGroup();
    QCoro::Task<> leaveGroup();
    QCoro::Task<> writeConversation(conversation_action_catalogue::Action action);
    QCoro::Task<> runDrop(QList<QString> paths, QList<QString> names, QList<bool> folders);
    QCoro::Task<> restoreFocusLater();

    Session &_session;
    Options _options;
    bool _desktop;
    ChatPaneController *_controller = nullptr;
    std::unique_ptr<Scroll> _scroll;
    QWidget *_body;
    QVBoxLayout *_column;
    ChatHeader *_header = nullptr;
    Notice *_errorNotice;
    QPointer<QWidget> _selectionBar;
    Notice *_offlineNotice;
    QProgressBar *_progress;
    Notice *_missingNotice;
    QWidget *_listArea;
    EmptyState *_empty = nullptr;
    QPointer<AnchoredMessageList> _list;
    // The message actions watch the list's events: they go before it.
    QPointer<QObject> _actions;
    QString _listKey;
    QPointer<QPushButton> _earlier;
    QPushButton *_backToLatest;
    QPushButton *_mentionBadge;
    OrvelMentionIcon *_mentionIcon = nullptr;
    QProgressBar *_newerProgress;
    ChatTypingIndicator *_typing;
    QWidget *_quoteHolder;
    MessageQuote *_quote = nullptr;
    std::optional<Json> _shownQuote;
    Composer *_composer = nullptr;
    Json _composerMembers;
    PlainMessageRows *_plainRows;
    MessageTileBinding *_binding = nullptr;
    QPointer<MessageRowDelegate> _delegate;
    VisibilityWatch *_visibility;
    ActionHandler _actionHandler;
    ThreadDrawer *_drawer = nullptr;
    std::optional<int64_t> _drawerThread;
    QPointer<QWidget> _restoreFocus;
    QWidget *_dropOverlay = nullptr;
    bool _dropping = false;
};
