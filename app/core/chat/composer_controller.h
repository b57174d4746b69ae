#pragma once
// What the chat composer does beyond its input, for one conversation or one thread of it: it
// keeps the conversation's draft (DraftStore), turns the draft into an outbox entry on send, saves
// an edited message, tells the server that the user is typing, schedules the draft for later,
// posts stickers and transcribes dictation. The composer's widget holds the input, the mention
// list and the keyboard; everything that reaches the server or a store runs here.
//
//     ComposerController composer(session, conversationId, parentId);
//     composer.draft()->setText(QStringLiteral("Hi @Sam"));
//     co_await composer.send(members);     // queued, then Outbox::flush in the background
//
// Busy spans one send, save, schedule, sticker post or transcription; while busy a second one
// does nothing. The notice is the one line of the last failure (empty when none).

#include "core/base/clock.h"
#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/chat/chat_tools.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>

class ChatDraft;
class Session;

class ComposerController : public Notifier {
    Q_OBJECT
public:
    // Where the composer finds the user's last message of its view, for editing it (Arrow Up in an
    // empty input). The chat pane gives its message list's; without one, the newest message the
    // outbox delivered for this view in this session.
    using LastOwnMessage = std::function<std::optional<Json>()>;

    // Messages longer than this (in user-perceived characters) cannot be saved.
    static constexpr int kMaxEditLength = 10000;
    // Typing notices: at most one per this many whole seconds.
    static constexpr int kTypingIntervalSeconds = 4;

    // The session must outlive the controller.
    ComposerController(Session &session, int64_t conversationId, std::optional<int64_t> parentId = std::nullopt,
                       QObject *parent = nullptr);
    ~ComposerController() override;

    Session &session() const { return *_session; }
    int64_t conversationId() const { return _conversationId; }
    const std::optional<int64_t> &parentId() const { return _parentId; }
    // The draft of this conversation or thread, shared with the pane; null once the drafts closed.
    ChatDraft *draft() const { return _draft; }

    // The quoted message's id as the pane saw it; used when the draft holds no quote.
    void setQuotedId(std::optional<int64_t> id) { _quotedId = id; }
    // Whether the user may post here (the conversation's "can_post").
    bool canPost() const { return _canPost; }
    void setCanPost(bool canPost);

    bool busy() const { return _busy; }
    // A send runs (the input stays enabled meanwhile).
    bool sending() const { return _sending; }
    // Set around the steps of the widget's own tools (recording, the retry dialog of a dictation).
    void setBusy(bool busy);
    const QString &notice() const { return _notice; }
    void setNotice(const QString &notice);
    // What the composer shows: its notice, else (outside edit mode) the draft's status.
    QString shownNotice(bool editing) const;

    // A dictation being uploaded, shown as the composer's own upload; none otherwise.
    const std::optional<FileUploadProgress> &transcription() const { return _transcription; }

    // Queues the draft as a message: the body trimmed, the people of members ("user_id", "name")
    // still mentioned in it, the quote, the attachments and the flags. Completes with true when
    // queued; what was sent leaves the draft, what was typed meanwhile stays. Does nothing (false)
    // without the right to post, while busy, or with neither text nor attachments.
    QCoro::Task<bool> send(Json members);

    // Saves an edit of the message (PATCH) with the text trimmed and the people of `people` still
    // mentioned in it; completes with the message as edited, or none after a failure (then the
    // notice tells why) or when there was nothing to save.
    QCoro::Task<std::optional<Json>> saveEdit(Json message, QString text, QList<int64_t> picked, Json people);

    // A user change of the input: tells the server that the user is typing, at most once every
    // 4 whole seconds. Failures are dropped.
    void typed();

    // Hands the draft to the server to be posted at `at`, with the people of members still
    // mentioned in it. Refuses (with the notice) a must-read or quoting draft and a time that is
    // not in the future. Completes with true once scheduled; the scheduled content leaves the draft.
    QCoro::Task<bool> schedule(QDateTime at, Json members);

    // Posts the sticker (a catalogue map with "id") as a message of its own; true once posted.
    QCoro::Task<bool> sendSticker(Json sticker);

    // Uploads a recorded clip for transcription, showing its progress as transcription(); the
    // transcript, or the failure of the upload (the caller asks whether to retry).
    QCoro::Task<QString> transcribe(QByteArray clip);

    void setLastOwnMessage(LastOwnMessage lastOwnMessage) { _lastOwnMessage = std::move(lastOwnMessage); }
    std::optional<Json> lastOwnMessage() const;

Q_SIGNALS:
    // A message was queued: the pane goes back to its latest messages.
    void queued();
    // A sticker or a scheduled message was created (the pane reloads); also after a poll.
    void sent();

private:
    void _setBusy(bool busy, bool sending = false);

    Session *_session;
    int64_t _conversationId;
    std::optional<int64_t> _parentId;
    QPointer<ChatDraft> _draft;
    std::optional<int64_t> _quotedId;
    bool _canPost = true;
    bool _busy = false;
    bool _sending = false;
    QString _notice;
    std::optional<qint64> _lastTypingMs;
    std::optional<FileUploadProgress> _transcription;
    chat_tools::UncertainWrites _writes;
    LastOwnMessage _lastOwnMessage;
};

namespace composer {

// "Messages can contain up to 10,000 characters."
QString tooLongMessage();

// The outbox entry for the draft's content (see ComposerController::send).
Json queuedMessage(const ChatDraft &draft, int64_t conversationId, std::optional<int64_t> parentId,
                   std::optional<int64_t> quotedId, const Json &members, const QDateTime &now);

// The picked ids whose person ("user_id", "name") is still written in the text, as a JSON list.
Json presentPicked(const QString &text, const std::set<int64_t> &picked, const Json &people);

} // namespace composer
