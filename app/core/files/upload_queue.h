#pragma once
// The chat attachment uploads of one signed-in account: the resumable upload queue used for chat.
// Every file attached to a chat message is copied aside, queued under the account's "uploads" key
// and sent to the workspace in resumable chunks of 6 MiB; the attachment the workspace returns goes
// into the chat draft of its conversation or thread, and only once that draft is stored on the
// device does the job leave the queue.
//
//     UploadQueue &queue = UploadQueue::of(session);
//     QList<NamedFile> files{picked};
//     co_await queue.add(std::move(files), conversationId, parentId);    // FormatException on a refusal
//     for (const auto &job : queue.forChat(conversationId, parentId)) ...
//     co_await queue.pause(job);  co_await queue.resume(job);  co_await queue.remove(job);
//
// The queue lives in the files module; the chat drafts are reached through one seam (DraftJoin),
// which the chat side gives when it plugs the queue into every session.

#include "core/account/session_components.h"
#include "core/base/json.h"
#include "core/files/named_file.h"
#include "core/files/resumable_upload_queue.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

// One queued chat upload: the progress record and what it needs to go on after a restart.
struct UploadJob : QueuedUpload {
    static constexpr int64_t kChunkBytes = 6291456;
    static constexpr int64_t kMaxChunks = 200000;

    int64_t conversationId = 0;
    std::optional<int64_t> parentId;
    std::optional<int64_t> durationMs;
    bool voice = false;
    // What the workspace returned once the upload finished; joins the draft.
    std::optional<Json> attachment;

    // Chunks in all: size / 6 MiB rounded up, clamped to 1..200,000.
    int64_t total() const override;
    // The length of chunk i: the rest of the file after i chunks, at most 6 MiB, never negative.
    int64_t chunkLength(int64_t index) const;
    // The stored form: "id", "name", "path", "size", "conversation", "parent", "voice", "duration",
    // "attachment", in this order. Progress, phase, error and the flags are not stored.
    Json data() const override;
    bool finished() const override { return attachment.has_value(); }
    // A stored job, paused, without a source. Throws FormatException when the map is not one: not a
    // map, an id that is not an upload id, a "parent" or "duration" that is neither a whole number
    // nor null.
    static UploadJob fromJson(const Json &map);
};

class UploadQueue : public ResumableUploadQueue {
    Q_OBJECT
public:
    using Job = std::shared_ptr<UploadJob>;
    // Puts a finished attachment into the draft of a conversation or thread unless the draft
    // already holds one with the same "path", and completes only once the draft is stored on the
    // device; fails otherwise (the job then stays, and resuming it tries again).
    using DraftJoin = std::function<QCoro::Task<>(Session &session, int64_t conversationId,
                                                  std::optional<int64_t> parentId, Json attachment)>;

    // The per-account key: the session's key prefix followed by this.
    static constexpr auto kKey = "uploads";
    static constexpr auto kChunkPath = "/api/v1/chat/upload/chunk";
    static constexpr auto kStatusPath = "/api/v1/chat/upload/status";
    static constexpr auto kFinishPath = "/api/v1/chat/upload/finish";

    // The account's queue, made on first use (a store of the chat module, see store()).
    static UploadQueue &of(Session &session);
    // The account's queue as a store, its jobs joined to the drafts by the chat side.
    static SessionPlug store(DraftJoin joinDraft);

    // Starts restoring the stored jobs at once. The session must outlive the queue.
    UploadQueue(Session &session, DraftJoin joinDraft, CopyFunctions copies = {}, QObject *parent = nullptr);

    // Every job, restored ones first, then added ones in the order of addition.
    QList<Job> jobs() const;
    // Copies each file aside, queues it, saves the queue and starts it. Refuses (FormatException)
    // an empty file, a file above the workspace's limit and a file of more than 200,000 chunks;
    // a refusal ends the call, the files before it stay queued. A failed copy or save fails the call
    // and leaves no job and no copy behind.
    QCoro::Task<> add(QList<NamedFile> files, int64_t conversationId, std::optional<int64_t> parentId = std::nullopt,
                      bool voice = false, std::optional<int64_t> durationMs = std::nullopt);
    // The jobs of a conversation and thread (none matches only none), in queue order.
    QList<Job> forChat(int64_t conversationId, std::optional<int64_t> parentId) const;
};

namespace upload_queue {

// The user texts of the queue.
QString emptyFileMessage();        // "Empty files cannot be attached."
QString tooLargeMessage();         // "This file is too large."
QString sourceChangedMessage();    // "The source file changed or is no longer available. ..."
QString shortReadMessage();        // "This file could not be read completely."
QString noAttachmentMessage();     // "The workspace did not return an attachment."
// "<name> exceeds the workspace limit of <limit> MB."
QString limitMessage(const QString &name, int64_t limitMb);

// Restored and saved before quitting, closed before the drafts its jobs join, purged with the account.
inline constexpr SessionComponentKind kComponent{.name = "chat uploads", .flush = FlushPhase::Queued,
                                                 .close = ClosePhase::Uploading, .purgedBeforeClose = true};

} // namespace upload_queue
