#pragma once
// The chat attachment uploads of one signed-in account. Every file attached to a chat message is
// copied aside (file_sources_io), queued under the account's "uploads" key and sent to the
// workspace in resumable chunks of 6 MiB; the attachment the workspace returns goes into the chat
// draft of its conversation or thread, and only once that draft is stored on the device does the
// job leave the queue. At most two jobs run at a time; after a restart every job comes back
// paused, and resuming asks the workspace which chunks it already holds.
//
//     UploadQueue &queue = UploadQueue::of(session);
//     co_await queue.add({picked}, conversationId, parentId);    // FormatException on a refusal
//     for (const auto &job : queue.forChat(conversationId, parentId)) ...
//     co_await queue.pause(job);  co_await queue.resume(job);  co_await queue.remove(job);
//
// The queue lives in the files module; the chat drafts are reached through one seam (DraftJoin),
// which the chat side gives when it plugs the queue into every session.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/files/chunked_upload.h"
#include "core/files/named_file.h"
#include "core/files/retained_copies.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;
class Store;

// One queued chat upload: the progress record and what it needs to go on after a restart.
struct UploadJob : ChunkedUpload {
    static constexpr int64_t kChunkBytes = 6291456;
    static constexpr int64_t kMaxChunks = 200000;

    int64_t conversationId = 0;
    std::optional<int64_t> parentId;
    std::optional<int64_t> durationMs;
    bool voice = false;
    // What the workspace returned once the upload finished; joins the draft.
    std::optional<Json> attachment;

    // Chunks in all: size / 6 MiB rounded up, clamped to 1..200,000.
    int64_t total() const;
    // The length of chunk i: the rest of the file after i chunks, at most 6 MiB, never negative.
    int64_t chunkLength(int64_t index) const;
    // The stored form: "id", "name", "path", "size", "conversation", "parent", "voice", "duration",
    // "attachment", in this order. Progress, phase, error and the flags are not stored.
    Json data() const;
    // A stored job, paused, without a source. Throws FormatException when the map is not one: not a
    // map, an id that is not an upload id, a "parent" or "duration" that is neither a whole number
    // nor null.
    static UploadJob fromJson(const Json &map);
};

class UploadQueue : public Notifier, public RetainedCopyHolder {
    Q_OBJECT
public:
    using Job = std::shared_ptr<UploadJob>;
    // Puts a finished attachment into the draft of a conversation or thread unless the draft
    // already holds one with the same "path", and completes only once the draft is stored on the
    // device; fails otherwise (the job then stays, and resuming it tries again).
    using DraftJoin = std::function<QCoro::Task<>(Session &session, int64_t conversationId,
                                                  std::optional<int64_t> parentId, Json attachment)>;
    // The file operations for retained copies; file_sources_io's unless a test gives others.
    struct CopyFunctions {
        std::function<QCoro::Task<NamedFile>(NamedFile file, QString uploadId)> retain;
        std::function<QCoro::Task<>(QString path)> release;
    };

    // The per-account key: the session's key prefix followed by this.
    static constexpr auto kKey = "uploads";
    static constexpr auto kChunkPath = "/api/v1/chat/upload/chunk";
    static constexpr auto kStatusPath = "/api/v1/chat/upload/status";
    static constexpr auto kFinishPath = "/api/v1/chat/upload/finish";

    // The account's queue, made on first use (plugged by plugSessionStores).
    static UploadQueue &of(Session &session);
    // Plugs the queue into every session made afterwards; called once at start-up by the chat side.
    static void plugSessionStores(DraftJoin joinDraft);

    // Starts restoring the stored jobs at once. The session must outlive the queue.
    UploadQueue(Session &session, DraftJoin joinDraft, CopyFunctions copies = {}, QObject *parent = nullptr);
    ~UploadQueue() override;

    const QString &key() const { return _key; }
    // Every job, restored ones first, then added ones in the order of addition.
    const QList<Job> &jobs() const { return _jobs; }
    // "Pending uploads could not be restored." after a restore that could not read everything; never
    // cleared afterwards.
    const QString &error() const { return _error; }
    bool isClosed() const { return _closed; }
    // Whether a job runs now.
    bool busy() const;

    // Completes when the restore has finished, whatever its outcome.
    QCoro::Task<> restored() const;

    // Copies each file aside, queues it, saves the queue and starts it. Refuses (FormatException)
    // an empty file, a file above the workspace's limit and a file of more than 200,000 chunks;
    // a refusal ends the call, the files before it stay queued. A failed copy or save fails the call
    // and leaves no job and no copy behind.
    QCoro::Task<> add(QList<NamedFile> files, int64_t conversationId, std::optional<int64_t> parentId = std::nullopt,
                      bool voice = false, std::optional<int64_t> durationMs = std::nullopt);
    // The jobs of a conversation and thread (none matches only none), in queue order.
    QList<Job> forChat(int64_t conversationId, std::optional<int64_t> parentId) const;

    // Runs or continues a job; a failure ends up in the job (failed, paused), never in the caller.
    QCoro::Task<> resume(Job job);
    // At once unless running; a running job stops after its current chunk. Saves.
    QCoro::Task<> pause(Job job);
    // Cancels and drops the job, saves; its copy goes now, or when its run ends.
    QCoro::Task<> remove(Job job);
    // Saves the list as it is now, after every earlier save; fails with this save's failure only.
    QCoro::Task<> persist();
    // Final: every job paused, the list saved, no job starts and nobody is notified afterwards.
    QCoro::Task<> close();
    // The account is being removed: every job cancelled and its copy deleted, an empty list saved,
    // and copies that nothing refers to any more swept away.
    QCoro::Task<> purge();

    // The sweep every queue of retained copies shares (retained_copies::sweep). Runs after every
    // restore and purge; a failure is reported to the caller only.
    static QCoro::Task<int> sweepCopies(std::shared_ptr<Store> store);

    // Every job's id, every copy being made and the ids of the entries that could not be read.
    QSet<QString> heldCopyIds() const override;

private:
    QCoro::Task<> _restore();
    // Steps 5 to 11 of a run: throws on failure.
    QCoro::Task<> _run(Job job);
    void _notify();
    int _runningCount() const;
    // Closed, or the session has begun closing (its client goes before the queue is closed): no
    // job starts and nobody is notified.
    bool _ended() const;

    Session *_session;
    std::shared_ptr<Store> _store;
    DraftJoin _joinDraft;
    CopyFunctions _copies;
    QString _key;
    QList<Job> _jobs;
    StoredUploadList _stored;
    QSet<QString> _adding;
    QString _error;
    bool _closed = false;
    async::Completer<> _restored;
};

namespace upload_queue {

// The user texts of the queue.
QString emptyFileMessage();        // "Empty files cannot be attached."
QString tooLargeMessage();         // "This file is too large."
QString sourceChangedMessage();    // "The source file changed or is no longer available. ..."
QString shortReadMessage();        // "This file could not be read completely."
QString noAttachmentMessage();     // "The workspace did not return an attachment."
QString restoreFailedMessage();    // "Pending uploads could not be restored."
// "<name> exceeds the workspace limit of <limit> MB."
QString limitMessage(const QString &name, int64_t limitMb);

// A new upload id: a random UUID version 4 without its dashes.
QString newUploadId();
bool isUploadId(const QString &id);

} // namespace upload_queue
