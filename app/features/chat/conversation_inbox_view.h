#pragma once
// The chat page's column of the account's conversations: a search field, shortcuts to contacts,
// saved messages and approvals, four filters and the list of conversations, with a menu on every
// row to favourite, mute, mark read or unread and leave. Also the desktop's welcome pane, shown
// while no conversation is open.
//
// The rows are a ConversationListModel kept by the inbox controller (which runs the row actions),
// filtered and sorted by a ConversationFilterModel and painted by a ConversationRowDelegate. The
// view owns what the main window keeps for it (search text, filter, selection) and reaches the main
// window only through ConversationInboxHooks, so it can be built and tested alone.

#include "core/base/json.h"
#include "core/chat/conversation_inbox.h"
#include "ui/accessible_list_row.h"

#include <QAbstractButton>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ChatSearchController;
class ChatSearchResults;
class ConversationFilterModel;
class QAccessibleInterface;
class QLabel;
class ConversationRowDelegate;
class CornerBadge;
class EmptyState;
class IconButton;
class IconView;
class ImageCache;
class Notice;
class OrvelInput;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class Session;

// What the inbox asks of the main window.
struct ConversationInboxHooks {
    // Shows the conversation, at a message and in a thread when given.
    std::function<void(const Json &conversation, std::optional<int64_t> message, std::optional<int64_t> parentId)>
        openChat = {};
    // "New conversation" and "Contacts"; "Saved"; "Approvals".
    std::function<void()> people = {};
    std::function<void()> saved = {};
    std::function<void()> approvals = {};
    // The profile of a direct conversation's peer, from its avatar; none: the avatar opens the row.
    std::function<void(int64_t userId)> openProfile = {};
    // The presence text of a conversation's direct peer, for the avatar's dot.
    std::function<std::optional<QString>(const Json &conversation)> presenceFor = {};
    // A left conversation was the one open on the desktop: show the welcome pane again.
    std::function<void()> clearSelection = {};
    // Every edit of the search field, as typed (the chat search trims it).
    std::function<void(const QString &text)> searchChanged = {};
    // Builds the search results pane, shown in place of the list while the trimmed query is not
    // empty; none: the account's chat search. Hits open through ConversationInboxView::openSearchHit.
    std::function<QWidget *(QWidget *parent)> searchResults = {};
    // The yes-or-no question before leaving; none: the application's confirmation dialog.
    std::function<QCoro::Task<bool>(QWidget *context, QString title, QString message, QString confirmLabel)> confirm = {};
    // Phone header: the workspace switcher at the account button, and the activity page.
    std::function<void(QWidget *anchor)> accounts = {};
    std::function<void()> activity = {};
    // Phone header: opens "moments" or "discussions".
    std::function<void(const QString &appId)> openApp = {};
};

// A button of the inbox that Enter and Return activate as well as Space.
class InboxKeyButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// One label of the filter bar: the selected one in the accent colour, semibold and underlined.
class InboxFilterTab : public InboxKeyButton {
    Q_OBJECT
public:
    explicit InboxFilterTab(const QString &label, QWidget *parent = nullptr);

    QFont labelFont(bool selected) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One tile of the shortcut row: its icon inside a count badge and the label beside it, cut with an
// ellipsis only when the tile is narrower than the label.
class InboxShortcutTile : public InboxKeyButton {
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;
    // The padding before the icon and after the label, and the gap between them: a third of the
    // desktop column is little room for "Approvals" beside an icon.
    static constexpr int kPadding = 6;
    static constexpr int kEndPadding = 3;
    static constexpr int kGap = 5;

    InboxShortcutTile(char32_t icon, QColor phoneColor, const QString &label, bool wide, QWidget *parent = nullptr);

    CornerBadge *badge() const { return _badge; }
    // The label as drawn, and where.
    QString shownLabel() const;
    QRect labelRoom() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont labelFont() const;
    void restyle();

    IconView *_icon;
    CornerBadge *_badge;
    bool _wide = true;
};

// The list of the inbox. A row opens with a click, Enter, Space or the accessible press action; a
// press on a direct conversation's avatar asks for the peer's profile instead; a right click or a
// long press asks for the row menu.
class ConversationListView : public QListView {
    Q_OBJECT
public:
    explicit ConversationListView(ConversationRowDelegate *delegate, QWidget *parent = nullptr);

    ~ConversationListView() override;

    ConversationRowDelegate *rowDelegate() const { return _delegate; }
    void setModel(QAbstractItemModel *model) override;
    void activateRow(const QModelIndex &index);
    // The row menu at the global point, or at the default place without one.
    void requestMenu(const QModelIndex &index, std::optional<QPoint> globalPosition);
    // Whether the row is the open conversation, for its accessible state.
    std::function<bool(const QModelIndex &index)> isOpenRow = {};
    // The presence text of the row's direct peer, for its accessible description.
    std::function<std::optional<QString>(const QModelIndex &index)> presenceOf = {};
    // The accessible interface of a row, made on first use and kept until the rows change.
    QAccessibleInterface *rowAccessible(int row) const;

Q_SIGNALS:
    void rowActivated(const QModelIndex &index);
    void avatarActivated(const QModelIndex &index);
    void menuRequested(const QModelIndex &index, std::optional<QPoint> globalPosition);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ConversationRowDelegate *_delegate;
    mutable AccessibleRows _rowAccessibles;
    QTimer *_longPress;
    QPersistentModelIndex _pressed;
    QPoint _pressAt;
    bool _longPressed = false;
};

class ConversationInboxView : public QWidget {
    Q_OBJECT
public:
    using Filter = conversation_inbox::Filter;

    // wide: the desktop form (a column beside the open conversation); else the phone form.
    ConversationInboxView(Session &session, ConversationInboxHooks hooks, bool wide, QWidget *parent = nullptr);
    ~ConversationInboxView() override;

    Filter filter() const;
    void setFilter(Filter filter);
    // The search field's text, and the trimmed query that decides whether results replace the list.
    QString searchText() const;
    void setSearchText(const QString &text);
    const QString &query() const { return _query; }
    bool searching() const { return !_query.isEmpty(); }

    // The conversation open on the desktop, whose row is tinted.
    void setSelectedId(std::optional<int64_t> id);
    std::optional<int64_t> selectedId() const { return _selectedId; }

    // Every conversation as shown (running actions applied), unfiltered, in the server's order.
    Json conversations() const;
    // The rows on screen, in order.
    Json rows() const;
    const QSet<int64_t> &running() const;

    // Shows the row menu at a global point, or near the top left of the window without one;
    // completes when it has closed and the chosen action has finished.
    QCoro::Task<> rowMenu(Json conversation, std::optional<QPoint> globalPosition = std::nullopt);
    // Runs a row action ("favorite", "mute", "read", "unread", "leave") through the inbox
    // controller, "leave" after a confirmation; a failure is shown as an error.
    QCoro::Task<> rowAction(Json conversation, QString action);
    // A search hit: opens the conversation there and reloads the inbox without waiting.
    void openSearchHit(const Json &conversation, std::optional<int64_t> message, std::optional<int64_t> parentId);

    // Shows the session's current data again (the owner calls it when presence changed).
    void refresh();

    // Parts, for tests and the owner's layout.
    ConversationInbox &inbox() const { return *_inbox; }
    ConversationFilterModel &shownRows() const { return *_shown; }
    ConversationListView *list() const { return _list; }
    // The row of the conversation in the list, or an invalid index when it is not shown.
    QModelIndex indexOf(int64_t id) const;
    OrvelInput *searchField() const { return _search; }
    QWidget *searchResultsPane() const { return _results; }
    // The account's chat search and its results, unless the owner gave its own pane.
    ChatSearchController *chatSearch() const { return _chatSearch; }
    ChatSearchResults *chatSearchResults() const { return _chatSearchResults; }
    // The presence text of a conversation's direct peer, for the avatars' dots; repaints the rows.
    void setPresenceSource(std::function<std::optional<QString>(const Json &conversation)> presenceFor);
    EmptyState *emptyState() const;
    Notice *errorNotice() const { return _error; }
    Notice *offlineNotice() const { return _offline; }
    QWidget *filterBar() const { return _filterBar; }
    QWidget *shortcutRow() const { return _shortcuts; }

private:
    void buildHeader(QVBoxLayout *column);
    void buildSearchBlock(QVBoxLayout *column);
    void buildBody(QVBoxLayout *column);
    void searchEdited(const QString &text);
    void clearSearch();
    void showSearchState();
    void showListOrEmpty();
    void rowTapped(const QModelIndex &index);
    void avatarTapped(const QModelIndex &index);
    void conversationLeft(int64_t id);
    qreal tintOf(const QModelIndex &index) const;
    void updateRow(std::optional<int64_t> id);
    Json conversationAt(const QModelIndex &index) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<Session> _session;
    ConversationInboxHooks _hooks;
    bool _wide;

    QString _query;
    std::optional<int64_t> _selectedId;
    // The selection's tint fades in on the selected row and out on the one selected before.
    std::optional<int64_t> _previousId;
    qreal _tint = 1;
    QVariantAnimation *_tintAnimation = nullptr;

    ImageCache *_pictures = nullptr;
    ConversationInbox *_inbox = nullptr;
    ConversationFilterModel *_shown = nullptr;

    OrvelInput *_search = nullptr;
    IconButton *_clear = nullptr;
    QWidget *_shortcuts = nullptr;
    CornerBadge *_approvalsBadge = nullptr;
    CornerBadge *_activityBadge = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_inboxPage = nullptr;
    QWidget *_results = nullptr;
    ChatSearchController *_chatSearch = nullptr;
    ChatSearchResults *_chatSearchResults = nullptr;
    QWidget *_filterBar = nullptr;
    std::vector<QWidget *> _filterTabs;
    Notice *_error = nullptr;
    Notice *_offline = nullptr;
    QProgressBar *_progress = nullptr;
    QStackedWidget *_listOrEmpty = nullptr;
    ConversationListView *_list = nullptr;
    EmptyState *_noConversations = nullptr;
    EmptyState *_noMatches = nullptr;
};

// The desktop's placeholder pane while no conversation is open.
class InboxWelcomePane : public QWidget {
    Q_OBJECT
public:
    InboxWelcomePane(Session &session, std::function<void()> people, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    std::function<void()> _people;
    QLabel *_brand = nullptr;
    QLabel *_hint = nullptr;
};
