#pragma once
// The chat page's column of the account's conversations: a search field, shortcuts to contacts,
// saved messages and approvals, four filters and one row per conversation, with a menu on every
// row to favourite, mute, mark read or unread and leave. Row actions show at once and are undone
// when the server refuses them. Also the desktop's welcome pane, shown while no conversation is open.
//
// The view owns what the main window keeps for it (search text, filter, running row actions) and
// reaches the main window only through ConversationInboxHooks, so it can be built and tested alone.

#include "core/base/json.h"

#include <QColor>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class CornerBadge;
class EmptyState;
class IconButton;
class InboxRow;
class Notice;
class OrvelInput;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class Session;

namespace conversation_inbox {

enum class Filter { all = 0, unread = 1, favourites = 2, groups = 3 };
inline constexpr std::array kFilters{Filter::all, Filter::unread, Filter::favourites, Filter::groups};
// "All", "Unread", "Favourites", "Groups".
QString filterLabel(Filter filter);

inline constexpr auto kActionPath = "/api/v1/chat/conversations/";
// The accent of selection, unread and mention marks, the same in both brightnesses.
inline constexpr QRgb kAccent = 0xFFD54C48;

// The conversation maps of an inbox document; an empty list without one.
Json conversationsOf(const Json *document);
bool passes(const Json &conversation, Filter filter);
// The conversations that pass the filter, self notes first, then favourites, then by
// "last_message_at" from the newest (compared as text); rows without a time come last.
Json visibleRows(const Json &conversations, Filter filter);

// The direct peer of a conversation: "peer_id" of a "direct" conversation that is not a self note,
// when above 0.
std::optional<int64_t> peerOf(const Json &conversation);
// The second line's text: "preview", or "topic" when "preview" is absent or null.
QString previewOf(const Json &conversation);
// The day of "last_message_at" in local time as month abbreviation and day; empty when it does not
// parse.
QString rowDate(const QString &isoTime);
// The row's badge: the capped unread count, an empty text (a dot) for a conversation marked
// unread without unread messages, or none.
std::optional<QString> badgeOf(const Json &conversation);

struct MenuEntry {
    QString label;
    QString action; // "favorite", "mute", "read", "unread", "leave"
};
// The row menu for the row's current values.
std::vector<MenuEntry> menuEntries(const Json &conversation);
// The row as it shows the moment the action is chosen ("leave" changes nothing).
Json optimistic(Json conversation, const QString &action);

} // namespace conversation_inbox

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
    // empty. Hits open through ConversationInboxView::openSearchHit.
    std::function<QWidget *(QWidget *parent)> searchResults = {};
    // The yes-or-no question before leaving; none: the application's confirmation dialog.
    std::function<QCoro::Task<bool>(QWidget *context, QString title, QString message, QString confirmLabel)> confirm = {};
    // Phone header: the workspace switcher at the account button, and the activity page.
    std::function<void(QWidget *anchor)> accounts = {};
    std::function<void()> activity = {};
    // Phone header: opens "moments" or "discussions".
    std::function<void(const QString &appId)> openApp = {};
};

class ConversationInboxView : public QWidget {
    Q_OBJECT
public:
    using Filter = conversation_inbox::Filter;

    // wide: the desktop form (a column beside the open conversation); else the phone form.
    ConversationInboxView(Session &session, ConversationInboxHooks hooks, bool wide, QWidget *parent = nullptr);
    ~ConversationInboxView() override;

    Filter filter() const { return _filter; }
    void setFilter(Filter filter);
    // The search field's text, and the trimmed query that decides whether results replace the list.
    QString searchText() const;
    void setSearchText(const QString &text);
    const QString &query() const { return _query; }
    bool searching() const { return !_query.isEmpty(); }

    // The conversation open on the desktop, whose row is tinted.
    void setSelectedId(std::optional<int64_t> id);
    std::optional<int64_t> selectedId() const { return _selectedId; }

    // Every conversation as shown (pending row actions applied), unfiltered.
    Json conversations() const;
    // The rows on screen, in order.
    Json rows() const;
    InboxRow *rowFor(int64_t id) const;
    const QSet<int64_t> &running() const { return _running; }

    // Shows the row menu at a global point, or near the top left of the window without one;
    // completes when it has closed and the chosen action has finished.
    QCoro::Task<> rowMenu(Json conversation, std::optional<QPoint> globalPosition = std::nullopt);
    // Runs a row action ("favorite", "mute", "read", "unread", "leave"): shown at once, sent, and
    // undone with the error shown when it fails. One action per conversation at a time.
    QCoro::Task<> rowAction(Json conversation, QString action);
    // A search hit: opens the conversation there and reloads the inbox without waiting.
    void openSearchHit(const Json &conversation, std::optional<int64_t> message, std::optional<int64_t> parentId);

    // Shows the session's current data again (the owner calls it when presence changed).
    void refresh();

    // Parts, for tests and the owner's layout.
    OrvelInput *searchField() const { return _search; }
    QWidget *searchResultsPane() const { return _results; }
    EmptyState *emptyState() const;
    Notice *errorNotice() const { return _error; }
    Notice *offlineNotice() const { return _offline; }
    QWidget *filterBar() const { return _filterBar; }
    QWidget *shortcutRow() const { return _shortcuts; }

private:
    friend class InboxRow;
    static QCoro::Task<> runRowMenu(QPointer<ConversationInboxView> self, Json conversation, QPoint globalPosition);
    static QCoro::Task<> runRowAction(QPointer<ConversationInboxView> self, Json conversation, QString action);
    static QCoro::Task<> finishRowAction(QPointer<ConversationInboxView> self, QPointer<Session> session, int64_t id,
                                         QString action);

    void buildHeader(QVBoxLayout *column);
    void buildSearchBlock(QVBoxLayout *column);
    void buildBody(QVBoxLayout *column);
    void searchEdited(const QString &text);
    void clearSearch();
    void showSearchState();
    void rebuildRows();
    void rowTapped(const Json &conversation);
    void avatarTapped(const Json &conversation);
    // The shown conversation with the id, or none.
    std::optional<Json> shownRow(int64_t id) const;
    // Pending changes belong to the document they were made over; new data replaces them.
    void dropStaleOverrides() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<Session> _session;
    ConversationInboxHooks _hooks;
    bool _wide;

    Filter _filter = Filter::all;
    QString _query;
    std::optional<int64_t> _selectedId;
    QSet<int64_t> _running;
    // Rows changed by running or finished actions, until the inbox's next data replaces them.
    mutable std::map<int64_t, Json> _overrides;
    mutable const Json *_overridesOf = nullptr;

    OrvelInput *_search = nullptr;
    IconButton *_clear = nullptr;
    QWidget *_shortcuts = nullptr;
    CornerBadge *_approvalsBadge = nullptr;
    CornerBadge *_activityBadge = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_inboxPage = nullptr;
    QWidget *_results = nullptr;
    QWidget *_filterBar = nullptr;
    std::vector<QWidget *> _filterTabs;
    Notice *_error = nullptr;
    Notice *_offline = nullptr;
    QProgressBar *_progress = nullptr;
    QStackedWidget *_listOrEmpty = nullptr;
    QScrollArea *_list = nullptr;
    QVBoxLayout *_rowsColumn = nullptr;
    EmptyState *_noConversations = nullptr;
    EmptyState *_noMatches = nullptr;
    // Row widgets by id (and occurrence, should ids repeat), kept across rebuilds.
    std::map<std::pair<int64_t, int>, InboxRow *> _rowWidgets;
    std::vector<InboxRow *> _rowOrder;
};

// One conversation of the inbox: avatar with its unread badge, title and date, preview and marks.
class InboxRow : public QWidget {
    Q_OBJECT
public:
    InboxRow(ConversationInboxView *view, bool wide, QWidget *parent = nullptr);

    const Json &conversation() const { return _conversation; }
    void setConversation(const Json &conversation, std::optional<QString> presence);
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    CornerBadge *badge() const { return _badge; }
    QWidget *leading() const { return _leading; }
    // What the two lines show.
    QString title() const;
    QString date() const { return _date; }
    QString preview() const { return _preview; }
    bool mentioned() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildLeading(std::optional<QString> presence);
    void place();
    qreal tint() const;

    QPointer<ConversationInboxView> _view;
    bool _wide;
    Json _conversation = Json::object();
    Json _leadingKey;
    QString _date;
    QString _preview;
    CornerBadge *_badge = nullptr;
    QWidget *_leading = nullptr;
    bool _selected = false;
    qreal _tint = 0;
    QVariantAnimation *_tintAnimation;
    QTimer *_longPress;
    bool _longPressed = false;
    QPoint _pressAt;
};

// The desktop's placeholder pane while no conversation is open.
class InboxWelcomePane : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kIcon = ":/assets/orvel-icon.png";

    InboxWelcomePane(Session &session, std::function<void()> people, QWidget *parent = nullptr);

private:
    std::function<void()> _people;
};
