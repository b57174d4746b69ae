#pragma once
// The resumable upload queue of one signed-in account, shared by every use that uploads files in
// chunks (chat attachments, the file library). A use configures where it uploads, what it refuses,
// what it stores of a job and how a job finishes; the queue does the rest the same way for all:
// each added file is checked, copied aside (file_sources_io), queued under the use's key and sent in
// resumable chunks; at most two jobs run at a time; after a restart every job comes back paused,
// and resuming asks the workspace which chunks it already holds.
//
// What the device holds is never written over while it could not be read: a failed read at start
// is tried again by the next add (the user is told once a run when it fails again, and the new jobs
// still run), and the stored jobs join the queue once a read works.
//
//     class LibraryUploads : public ResumableUploadQueue {      // a use: its job type and settings
//         LibraryUploads(Session &session) : ResumableUploadQueue(session, libraryUse()) {}
//         QCoro::Task<> add(files, folderId, name) { return addFiles(files, [=] { ...a job... }); }
//     };
//     co_await queue.pause(job);  co_await queue.resume(job);  co_await queue.remove(job);

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/files/chunked_upload.h"
#include "core/files/named_file.h"
#include "core/files/retained_copies.h"

#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Session;
class Store;

// One queued upload of any use: the chunk record, and what the use stores and returns of it.
struct QueuedUpload : ChunkedUpload {
    QueuedUpload() = default;
    QueuedUpload(const QueuedUpload &) = default;
    QueuedUpload &operator=(const QueuedUpload &) = default;
    virtual ~QueuedUpload() = default;

    // The finish has been sent and its outcome is not confirmed (only a use whose finish must be
    // confirmed marks it).
    bool finalizing = false;

    // Chunks in all, at the use's chunk size.
    virtual int64_t total() const = 0;
    // The stored form.
    virtual Json data() const = 0;
    // The workspace's answer to the finish is held (an attachment, a document).
    virtual bool finished() const = 0;
};

class ResumableUploadQueue : public Notifier, public RetainedCopyHolder {
    Q_OBJECT
public:
    using Queued = std::shared_ptr<QueuedUpload>;

    // What happens to a job once the workspace has answered its finish.
    enum class Finish {
        // The job stays, showing what the finish returned, until the user dismisses it; its copy
        // goes at once.
        Kept,
        // The result is handed on (finished below); the job leaves the queue only once that has
        // completed, and until then a resume hands it on again without uploading.
        HandedOn,
    };

    // What one use of the queue is.
    struct Use {
        // The per-account key (after the session's key prefix), and where an unreadable stored
        // value is set aside (with the time) before the first save replaces it.
        QString key;
        QString setAsideKey;
        const char *statusPath = nullptr;
        const char *chunkPath = nullptr;
        const char *finishPath = nullptr;
        int64_t chunkBytes = 0;
        std::chrono::milliseconds chunkTimeout{30000};
        std::chrono::milliseconds finishTimeout{3600000};
        QString sourceChangedMessage;
        QString shortReadMessage;

        // A stored entry as a paused job without a source; throws FormatException when it is none.
        std::function<Queued(const Json &entry)> restore;
        // Refuses a file (throws) before it is copied: the job holds its name, size and destination.
        std::function<QCoro::Task<>(Session &session, Queued job)> admit;
        // Asked before every run once the copy is known to be unchanged; may be empty.
        std::function<QCoro::Task<>(Session &session, Queued job)> beforeRun;
        // The use's fields of the finish request, after "uploadId", "total" and "filename".
        std::function<void(const QueuedUpload &job, Json &body)> finishFields;
        // Takes the finish's reply into the job; throws when it carries no result.
        std::function<void(QueuedUpload &job, const Json &reply)> takeFinish;
        Finish finish = Finish::Kept;
        // The finish is stored as sent before it goes out: a job whose outcome is not known comes
        // back failed with this text instead of running twice, and a refusal (4xx) can run again.
        bool confirmsFinish = false;
        QString unconfirmedMessage;
        // Runs once a job has its result: Kept, after it is stored; HandedOn, it hands the result
        // on and completes only once it is safe there (it fails otherwise: the job stays).
        std::function<QCoro::Task<>(Session &session, Queued job)> finished;
    };

    // The file operations for retained copies; file_sources_io's unless a test gives others.
    struct CopyFunctions {
        std::function<QCoro::Task<NamedFile>(NamedFile file, QString uploadId)> retain;
        std::function<QCoro::Task<>(QString path)> release;
    };

    // Starts restoring the stored jobs at once. The session must outlive the queue.
    ResumableUploadQueue(Session &session, Use use, CopyFunctions copies = {}, QObject *parent = nullptr);
    ~ResumableUploadQueue() override;

    const QString &key() const { return _key; }
    // Every job, restored ones first, then added ones in the order of addition.
    const QList<Queued> &queued() const { return _jobs; }
    // "Pending uploads could not be restored." while the stored list, or an entry of it, could not
    // be read.
    const QString &error() const { return _error; }
    bool isClosed() const { return _closed; }
    // Whether a job runs now.
    bool busy() const;

    // Completes when the restore has finished, whatever its outcome.
    QCoro::Task<> restored() const;

    // Runs or continues a job; a failure ends up in the job (failed, paused), never in the caller.
    QCoro::Task<> resume(Queued job);
    // At once unless running; a running job stops after its current chunk. Nothing while its
    // finish is unconfirmed. Saves.
    QCoro::Task<> pause(Queued job);
    // Cancels and drops the job, saves; its copy goes now, or when its run ends. Nothing while a
    // run waits for its unconfirmed finish.
    QCoro::Task<> remove(Queued job);
    // Saves the list as it is now, after every earlier save; fails with this save's failure only.
    // Does nothing while the stored list could not be read.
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

Q_SIGNALS:
    // One line for the user, said at most once a run: the stored queue could not be read (again)
    // when files were added. Those jobs run, but the stored queue is not written over until a later
    // add reads it.
    void notice(const QString &line);

protected:
    // Checks each file, copies it aside, queues the job makeJob() returns (with the file's name and
    // size), saves and starts it. A refusal ends the call; the files before it stay queued. A failed
    // copy or save fails the call and leaves no job and no copy behind.
    QCoro::Task<> addFiles(QList<NamedFile> files, std::function<Queued()> makeJob);

private:
    QList<Queued> _restoreEntries(const Json &entries);
    QCoro::Task<> _restore();
    // After a failed read: reads again; the stored jobs join the queue when it works.
    QCoro::Task<> _retryRestore();
    // One run of a job: throws on failure.
    QCoro::Task<> _run(Queued job);
    QCoro::Task<> _upload(Queued job);
    // A job that must not start: removed, or holding a result that is kept or a finish not confirmed.
    bool _settled(const Queued &job) const;
    void _notify();
    int _runningCount() const;
    // Closed, or the session has begun closing (its client goes before the queue is closed): no
    // job starts and nobody is notified.
    bool _ended() const;

    Session *_session;
    std::shared_ptr<Store> _store;
    Use _use;
    CopyFunctions _copies;
    QString _key;
    QList<Queued> _jobs;
    StoredUploadList _stored;
    QSet<QString> _adding;
    QString _error;
    bool _closed = false;
    bool _toldUnreadable = false;
    async::SingleFlight<> _retrying;
    async::Completer<> _restored;
};

namespace resumable_upload_queue {

// "Pending uploads could not be restored."
QString restoreFailedMessage();
// A new upload id: a random UUID version 4 without its dashes.
QString newUploadId();
bool isUploadId(const QString &id);

} // namespace resumable_upload_queue
