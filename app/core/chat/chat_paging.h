#pragma once
// The paging and windows of a chat pane: which messages document the pane shows (the latest
// messages as a live stream, or a window opened around a message, which a second feed of the newest
// messages keeps connected to the live end until the window reaches it), the pages loaded beside it
// (earlier pages, later pages of a window, the feed once a window joined it), jumps to a message,
// and where the list stands against its newest end. Loaded pages go into the timeline
// (ChatTimeline), whose model changes only when the shown list does; the paging's own state has
// its own signals, so that a page load redraws the earlier button or a progress line, not the whole
// pane.
//
//     ChatPaging paging(session, timeline, {.conversationId = 12, .visible = [&] { return shown; }});
//     paging.setScroll(&scrollAdapter);
//     connect(&paging, &ChatPaging::pagingChanged, view, &View::syncEarlierButton);
//     async::spawn(paging.history());     // the page before the oldest loaded message
//
// Every reply first checks that the paging is still open and that the window it was started for
// is still the current one, so late replies are dropped.

#include "core/base/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ChatTimeline;
class Resource;
class Session;

// What the pane reads of its message list's scroll state and does with it; the view implements it
// over the list it shows (none while no list is shown).
class ChatPaneScroll {
public:
    virtual ~ChatPaneScroll() = default;
    // Whether the list has a position and known extents.
    virtual bool hasPosition() const = 0;
    // The latest messages' list grows upward (its newest end is the minimum extent); a window's
    // list grows downward (its newest end is the maximum extent).
    virtual bool reversed() const = 0;
    virtual double position() const = 0;
    virtual double minExtent() const = 0;
    virtual double maxExtent() const = 0;
    // The user or an animation is moving the list at this moment.
    virtual bool scrolling() const = 0;
    virtual void jumpTo(double position) = 0;
    virtual void animateTo(double position, std::chrono::milliseconds duration) = 0;
};

namespace chat_pane {

inline constexpr auto kMessagesUnavailable = "This message is no longer available here.";
// Closer than this to the newest end counts as being there (read marks, unread counting).
inline constexpr int kNewestDistance = 80;
// Closer than this to an end of the loaded messages loads the next page.
inline constexpr int kPagingDistance = 220;
// The latest feed of a window keeps at most this many messages.
inline constexpr int kLatestFeedSize = 250;
inline constexpr int kNewerPageSize = 40;

// The conversation's path (chat_paths::conversation).
QString conversationPath(int64_t conversationId);
// The id of a list's last message (0 for an empty list).
int64_t lastId(const Json &messages);

// A document of one of the pane's paths that loads while the pane is shown: active while visible()
// holds, and only then reloading on the account's updates and polls.
Resource *makeResource(Session &session, const QString &path, bool cache, bool messageStream,
                       std::optional<int> maxMessages, std::function<bool()> visible, QObject *parent);
// Stops the listener's connections to the document and disposes of it; null afterwards.
void dropResource(Resource *&resource, QObject *listener);

} // namespace chat_pane

struct ChatPagingOptions {
    int64_t conversationId = 0;
    // The thread root of a thread pane: the whole thread loads, and a window only places its list.
    std::optional<int64_t> parentId{};
    // The message of the first window; none opens the latest messages.
    std::optional<int64_t> anchor{};
    // The number of the open request that named the anchor: part of the list's key.
    int openSerial = 0;
    // Whether the pane is on screen; none counts as shown.
    std::function<bool()> visible{};
};

class ChatPaging : public QObject {
    Q_OBJECT
public:
    ChatPaging(Session &session, ChatTimeline &timeline, ChatPagingOptions options, QObject *parent = nullptr);
    // Closes when still open.
    ~ChatPaging() override;

    // The view's list, or none.
    void setScroll(ChatPaneScroll *scroll) { _scroll = scroll; }
    // Drops the documents: no reply changes anything after this.
    void close();

    // The current window's messages document and, beside a window of a main pane, the latest feed
    // (none before made or after close).
    Resource *messages() const { return _messages; }
    Resource *latest() const { return _latest; }
    // The message the window is opened around; none for the latest messages.
    std::optional<int64_t> windowAnchor() const { return _windowAnchor; }
    int openSerial() const { return _openSerial; }
    // The latest feed's messages (empty without a feed).
    const Json &feedMessages() const;

    // Paging state.
    std::optional<bool> historyHasMore() const { return _historyHasMore; }
    bool loadingHistory() const { return _loadingHistory; }
    bool loadingNewer() const { return _loadingNewer; }
    bool openingUnread() const { return _openingUnread; }
    // The earlier button above the oldest message is offered.
    bool showEarlier() const;

    // Where the list stands, as the last look found it: at the newest end showing the newest
    // message, and whether the back-to-latest button shows.
    bool atLatest() const { return _atLatest; }
    // Whether the shown list runs to the conversation's newest message: always outside a window and
    // in a thread; a window of a main pane once it has reached the end of the loaded latest feed.
    bool listReachesNewest() const;
    bool showLatest() const { return _showLatest; }

    // The view's list.
    // A window's target that the shown list lacks although its messages loaded.
    bool missingTarget();
    // The row of the window's target in the model, or -1 (the view then shows the latest list).
    int anchorRow();
    // "latest-messages", or "message-context-" + anchor + "-" + open serial: a new key is a new list.
    QString listKey();

    // The page before the oldest loaded message, and the page after a window's newest.
    QCoro::Task<> history();
    QCoro::Task<> newer();
    // A new window around the anchor (none: the latest messages); the open request's number when
    // it comes from a new open request.
    void replaceWindow(std::optional<int64_t> anchor, std::optional<int> openSerial = std::nullopt);
    // To the latest messages: the list moves to its newest end, or a window makes way for the
    // latest messages, the feed's shown at once while the stream loads.
    void toLatest();
    // A window around the first message after the id (the first unread one).
    QCoro::Task<> openUnread(int64_t after);
    // Looks up where the message lives (unless its thread is given) and opens a window around it;
    // a message of another thread is handed on through threadJump. True when it was handed on or
    // shown; a failure says failed().
    QCoro::Task<bool> jumpTo(int64_t messageId, std::optional<int64_t> parent = std::nullopt);
    // The list moved: near the end of the loaded messages, the next page loads.
    void scrolled();
    // The user took hold of the list or scrolled it: the list stops following the newest end.
    void userScrolled() { _followLatest = false; }
    // The attention pass's look at the list: follows the newest end when the window joined it
    // while the user was there, updates atLatest() and showLatest(), and asks for the next page of
    // a window near its end. False when it moved the list instead (look again after the move).
    bool look();
    // Puts a confirmed copy of a message in place of every loaded copy: the pages beside the
    // document and the data of the messages and latest documents.
    void patch(const Json &message);

Q_SIGNALS:
    // A new window: new documents, a new list to show (listKey() changed), and the paging state
    // and the position of the old window reset.
    void windowReplaced();
    // The window's messages document changed (loaded, failed, went stale, was patched); the
    // timeline took its rows.
    void documentChanged();
    // The latest feed changed (its messages joined the window when it reached them).
    void feedChanged();
    // A later page joined the window.
    void newerLoaded();
    // loadingHistory(), loadingNewer() or historyHasMore() changed.
    void pagingChanged();
    // atLatest() or showLatest() changed.
    void positionChanged();
    // A page, the first unread lookup or a jump failed with this line.
    void failed(const QString &error);
    // A jump leads to a message in another thread than the pane's.
    void threadJump(int64_t parentId, int64_t messageId);

private:
    bool isThread() const { return _options.parentId.has_value(); }
    bool visibleNow() const;
    QString basePath() const;
    void makeMessages();
    void syncLatestFeed();
    void latestReceived();
    // historyHasMore(), or while it is none the document's "has_more".
    bool hasEarlier() const;

    QPointer<Session> _session;
    // The owner's; gone first when both go with their owner.
    QPointer<ChatTimeline> _timeline;
    ChatPagingOptions _options;
    ChatPaneScroll *_scroll = nullptr;
    bool _open = true;

    Resource *_messages = nullptr;
    Resource *_latest = nullptr;
    // Counts windows: a page started for another window is dropped.
    quint64 _window = 0;
    std::optional<int64_t> _windowAnchor;
    // The anchor the last open request named: a thread pane opened around a message loads its
    // thread uncached.
    std::optional<int64_t> _requested;
    int _openSerial = 0;

    std::optional<bool> _historyHasMore;
    bool _loadingHistory = false;
    bool _loadingNewer = false;
    bool _openingUnread = false;
    bool _atLatest = false;
    bool _showLatest = false;
    bool _followLatest = false;
};
