#pragma once
// The state of one chat pane, without its widgets: the conversation's live documents, the pane's
// writes, the side thread and edit mode, and the attention pass that ties its parts together.
// Three parts have their own objects and signals: the merged timeline (ChatTimeline: the one
// message list the pane shows, whose model changes only when that list does), the paging and
// windows (ChatPaging: the latest messages or a window around a message, earlier and later pages,
// jumps, where the list stands against its newest end) and the read tracking (ChatReadTracking:
// unread counting, read marks and mentions, readStateChanged). changed() is the pane's own state
// (errors, the write flag, the documents, a new window); it never re-diffs the rows by itself,
// and a page load does not say it.
//
// A pane shows either a conversation's main timeline (a main pane) or one thread of it (a thread
// pane).
//
//     ChatPaneController pane(session, {.conversation = row, .visible = [&] { return shown; }});
//     list->setModel(pane.timeline().model());
//     pane.setScroll(&scrollAdapter);          // what the pane reads of the list's scroll state
//     connect(list, &AnchoredMessageList::scrolled, &pane, &ChatPaneController::scrolled);
//     connect(&pane.paging(), &ChatPaging::pagingChanged, view, &View::syncEarlierButton);
//
// Every reply first checks that the pane is still open, so late replies are dropped.

#include "core/account/session.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/chat/chat_paging.h"
#include "core/chat/chat_read_tracking.h"
#include "core/chat/chat_timeline.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

struct ChatPaneOptions {
    // The conversation as the opener had it (inbox row, search or link result).
    Json conversation = Json::object();
    // The thread root of a thread pane; none for a main pane.
    std::optional<int64_t> parentId{};
    // A message to open the pane around; none opens the latest messages.
    std::optional<int64_t> message{};
    // A thread to open in the side thread pane of a main pane.
    std::optional<int64_t> thread{};
    // The number of the open request that carried message and thread.
    int openSerial = 0;
    // The desktop layout: a jump into another thread opens it beside the main pane.
    bool desktop = true;
    // Whether the pane is on screen (its page shown, not covered); none counts as shown.
    std::function<bool()> visible{};
};

namespace chat_pane {

// "Mark unread" sets the read mark here so that the open pane sends no read request afterwards.
inline constexpr int64_t kNeverRead = 9007199254740992LL;

// Whether an outbox entry belongs to the view: its conversation, and its thread (0 or none for the
// main timeline) or, in the main timeline, a thread reply sent with "broadcast".
bool entryBelongs(const Json &entry, int64_t conversationId, std::optional<int64_t> parentId);

} // namespace chat_pane

class ChatPaneController : public Notifier {
    Q_OBJECT
public:
    ChatPaneController(Session &session, ChatPaneOptions options, QObject *parent = nullptr);
    // Closes the pane when still open.
    ~ChatPaneController() override;

    // Closes for good: leaves Session::chatViews, disposes of every resource, stops listening.
    void close();
    bool isOpen() const { return _open; }

    // The view's list, or none.
    void setScroll(ChatPaneScroll *scroll) { _paging->setScroll(scroll); }
    // The pane was shown or hidden: resources follow, a shown pane reloads and looks again.
    void visibilityChanged();
    // A new open request (another target, or the same with a new serial) opens a new window;
    // the same three values change nothing.
    void retarget(std::optional<int64_t> message, std::optional<int64_t> thread, int openSerial);

    // What the pane is.
    int64_t id() const;
    std::optional<int64_t> parentId() const { return _options.parentId; }
    bool isThread() const { return _options.parentId.has_value(); }
    // The conversation: the detail's once loaded, the opener's before.
    Json conversation() const;
    Session *session() const { return _session; }
    ChatDraft *draft() const { return _draft; }

    // The message list the pane shows, and the rows the views show.
    ChatTimeline &timeline() const { return *_timeline; }
    MessageModel *model() const { return _timeline->model(); }
    // The window shown, its pages, and where the list stands.
    ChatPaging &paging() const { return *_paging; }
    // Unread counting, read marks and mentions.
    ChatReadTracking &reads() const { return *_reads; }

    // Resources (none before made or after close); the messages are the paging's.
    Resource *detail() const { return _detail; }
    Resource *receipts() const { return _receipts; }
    Resource *live() const { return _live; }
    Resource *mentions() const { return _mentions; }

    // State.
    std::optional<int64_t> openThread() const { return _openThread; }
    std::optional<int64_t> openThreadMessage() const { return _openThreadMessage; }
    const QString &error() const { return _error; }
    // The one error line of the pane: its own error, else the messages', else the detail's.
    QString errorLine() const;
    // "<n> new messages", "Back to latest" or "Latest replies", and its key.
    QString backToLatestLabel() const;
    QString backToLatestKey() const;
    // The typing notice's data: the "/live" data unless stale or failed, else an empty map.
    Json liveData() const;

    // Operations.
    // Asks for one attention pass after the current frame.
    void received();
    // The attention pass: delivered messages, where the list stands, unread, read marks.
    void updateAttention();
    // Back to the latest messages (the back-to-latest button, after sending from a window).
    void latestMessages();
    // Goes to the first unacknowledged mention and marks it seen.
    QCoro::Task<> nextMention();
    // The list moved.
    void scrolled();
    // The buttons of a pending row.
    QCoro::Task<> retry(QString ref);
    QCoro::Task<> remove(QString ref);
    // The retry of the error line: the detail and the messages load again.
    void reload();
    // Locally changed copies shown instead of the loaded messages until dropped.
    void setOverride(int64_t id, Json message);
    void clearOverride(int64_t id);
    bool hasOverride(int64_t id) const { return _timeline->hasOverride(id); }
    // Puts a confirmed copy of a message in place of every loaded copy with its id: the pages
    // loaded beside the stream and the data of the messages and latest documents (their
    // "messages", "replies" and "parent"), without a reload. A message outside the page a reload
    // fetches keeps the confirmed state instead of the one it was loaded with.
    void patchMessage(const Json &message);
    // Sets the pane's error line (empty clears it).
    void showError(const QString &text) { setError(text); }

    // The side thread of a main pane: opens it (around a message when given) or closes it.
    void openThreadBeside(int64_t parentId, std::optional<int64_t> message = std::nullopt);
    void closeThread();

    // The message loaded into the composer for editing, or none.
    const std::optional<Json> &editing() const { return _editing; }
    void setEditing(std::optional<Json> message);
    // The user's newest message of this view that may be edited (delivered, not deleted, text);
    // none while the newest one is still being sent.
    std::optional<Json> lastOwnMessage();

    // The pane's one write flag, shared by the header menu's writes, the message actions' writes,
    // poll votes and the deletion of selected messages: while set, the progress line shows and a
    // further write is dropped (or its controls are disabled).
    bool deleting() const { return _deleting; }
    // Takes the flag; false (and nothing changes) while another write holds it or the pane closed.
    bool startWrite();
    void finishWrite();
    // The pane's one generic write at a time: the request, then the messages and the detail reload
    // together and the session refreshes. `written` runs with the server's reply as soon as the
    // write is accepted, before the reloads, so that what the reload brings wins over it. A failure
    // becomes the pane's error; never fails itself. True when the write went through.
    QCoro::Task<bool> mutate(QString path, std::optional<Json> body = std::nullopt,
                             QString method = QStringLiteral("POST"),
                             std::function<void(const Json &reply)> written = {});
    // A saved edit: leaves edit mode for that message, patches it in and lets the conversation
    // list reload.
    void edited(const Json &message);
    // The composer had a message made on the server (a poll, a sticker, a scheduled message).
    void sent();

Q_SIGNALS:
    // deleting() changed.
    void writingChanged();
    // The side thread opened, closed or moved to another thread.
    void threadChanged();
    // Edit mode began, ended or moved to another message.
    void editingChanged();
    // A jump leads to a thread this pane cannot show beside itself: the view opens it on a page.
    void threadPageRequested(int64_t parentId, int64_t messageId);

private:
    bool visibleNow() const;
    Resource *makeResource(const QString &path, bool cache = false);
    void detailReceived();
    QCoro::Task<> loadQueue();
    // A jump into another thread: beside a main pane on the desktop, else on a page of its own.
    void threadJump(int64_t parentId, int64_t messageId);
    // The delivered messages of this view the list may take now: in a window, only those inside
    // the loaded range (a message delivered past the window's end would make it look as if it
    // reached the live end).
    Json deliveredForView();
    // Delivered messages the list lacks join it; true when some did.
    bool joinDelivered();
    // "messages" of the data in a main pane, "replies" in a thread pane; empty without data.
    Json loadedList() const;
    // Brings the model up to date (when the shown list is a new one) and tells the view.
    void rebuild();
    void setError(const QString &text);
    int64_t userId() const;

    QPointer<Session> _session;
    ChatPaneOptions _options;
    QPointer<Outbox> _outbox;
    QPointer<ChatDraft> _draft;
    std::optional<Json> _lastQuote;
    ChatTimeline *_timeline;
    ChatReadTracking *_reads;
    ChatPaging *_paging = nullptr;
    bool _open = true;

    Resource *_detail = nullptr;
    Resource *_receipts = nullptr;
    Resource *_live = nullptr;
    Resource *_mentions = nullptr;

    bool _attentionScheduled = false;
    std::optional<int64_t> _openThread;
    std::optional<int64_t> _openThreadMessage;
    bool _deleting = false;
    std::optional<Json> _editing;
    QString _error;
};
