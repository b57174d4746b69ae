#pragma once
// The uploads into the file library of one signed-in account. Each file the user picks or drops
// into a folder is announced to the workspace (a preflight that may refuse it), copied aside
// (file_sources_io), queued under the account's "library-uploads" key and sent in resumable chunks
// of 4 MiB; the finish step turns the parts into a library document. A finished upload stays in
// the queue, showing its document, until the user dismisses it. At most two uploads run at a time;
// after a restart every upload comes back paused, and one whose finish was sent without a
// confirmed answer comes back failed (it may have completed on the workspace).
//
//     LibraryUploads &uploads = LibraryUploads::of(session);
//     co_await uploads.add({picked}, folderId, QStringLiteral("Reports"));   // refusals throw
//     co_await uploads.pause(upload);  co_await uploads.resume(upload);  co_await uploads.remove(upload);

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/files/chunked_upload.h"
#include "core/files/named_file.h"
#include "core/files/retained_copies.h"

#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;
class Store;

// One library upload: the progress record and what it needs to go on after a restart.
struct LibraryUpload : ChunkedUpload {
    static constexpr int64_t kChunkBytes = 4194304;
    static constexpr int64_t kMaxChunks = 200000;
    // 200,000 chunks of 4 MiB.
    static constexpr int64_t kMaxBytes = kChunkBytes * kMaxChunks;

    // The destination folder; none for the top level of "My files".
    std::optional<int64_t> folderId;
    // The destination's name as the user saw it.
    QString destination;
    // The library document the finish returned; set once the upload has finished.
    std::optional<Json> document;
    // The finish has been sent and its outcome is not confirmed.
    bool finalizing = false;

    // Chunks in all: size / 4 MiB rounded up, clamped to 1..200,000.
    int64_t total() const;
    // The length of chunk i: the rest of the file after i chunks, at most 4 MiB, never negative.
    int64_t chunkLength(int64_t index) const;
    // The stored form: "id", "path", "name", "size", "folder_id", "destination", "document",
    // "finalizing", in this order.
    Json data() const;
    // A stored upload, paused, without a source; failed when it was finalizing. Throws
    // FormatException when the map is not one: not a map, an id that is not an upload id, a
    // "folder_id" that is neither a whole number nor null.
    static LibraryUpload restore(const Json &map);
};

class LibraryUploads : public Notifier, public RetainedCopyHolder {
    Q_OBJECT
public:
    using Upload = std::shared_ptr<LibraryUpload>;
    // The file operations for retained copies; file_sources_io's unless a test gives others.
    struct CopyFunctions {
        std::function<QCoro::Task<NamedFile>(NamedFile file, QString uploadId)> retain;
        std::function<QCoro::Task<>(QString path)> release;
    };

    // The per-account key: the session's key prefix followed by this.
    static constexpr auto kKey = "library-uploads";
    static constexpr auto kPreflightPath = "/api/v1/files/upload/preflight";
    static constexpr auto kStatusPath = "/api/v1/files/upload/status";
    static constexpr auto kChunkPath = "/api/v1/files/upload/chunk";
    static constexpr auto kFinishPath = "/api/v1/files/upload/finish";

    // The account's queue, made on first use.
    static LibraryUploads &of(Session &session);
    // Plugs the queue into every session made afterwards; called once at start-up.
    static void plugSessionStores();

    // Starts restoring the stored uploads at once. The session must outlive the queue.
    explicit LibraryUploads(Session &session, CopyFunctions copies = {}, QObject *parent = nullptr);
    ~LibraryUploads() override;

    const QString &key() const { return _key; }
    // Every upload, restored ones first, then added ones in the order of addition.
    const QList<Upload> &uploads() const { return _uploads; }
    bool isClosed() const { return _closed; }
    // Whether an upload runs now.
    bool busy() const;

    // Completes when the restore has finished, whatever its outcome.
    QCoro::Task<> restored() const;

    // Announces each file, copies it aside, queues it, saves and starts it. When the stored queue
    // could not be read, it is read again first (see notice). Refuses
    // (FormatException) an empty file or one above 200,000 chunks; a refusal of the workspace's
    // preflight fails with its error. A refusal ends the call; the files before it stay queued.
    QCoro::Task<> add(QList<NamedFile> files, std::optional<int64_t> folderId, QString destination);
    // Runs or continues an upload; a failure ends up in the upload (failed, paused), never here.
    QCoro::Task<> resume(Upload upload);
    // At once unless running; a running upload stops after its current chunk. Nothing while
    // finalizing. Saves.
    QCoro::Task<> pause(Upload upload);
    // Cancels and drops the upload, saves; its copy goes now, or when its run ends. Nothing while
    // it runs its finish.
    QCoro::Task<> remove(Upload upload);
    // Saves the list as it is now, after every earlier save; fails with this save's failure only.
    // Does nothing while the stored list could not be read.
    QCoro::Task<> persist();
    // Final: every upload paused, the list saved, nothing starts and nobody hears of it afterwards.
    QCoro::Task<> close();
    // The account is being removed: every upload cancelled and its copy deleted, an empty list
    // saved, and copies that nothing refers to swept away.
    QCoro::Task<> purge();

    QSet<QString> heldCopyIds() const override;

Q_SIGNALS:
    // One line for the user, said at most once a run: the stored queue could not be read (again) when
    // files were added. Those uploads run, but the stored queue is not written over until a later
    // add reads it.
    void notice(const QString &line);

private:
    QList<Upload> _restoreEntries(const Json &entries);
    QCoro::Task<> _restore();
    // After a failed read at start-up: reads again; the stored uploads join the queue when it works.
    QCoro::Task<> _retryRestore();
    QCoro::Task<> _run(Upload upload);
    QCoro::Task<> _preflight(QString name, int64_t size, std::optional<int64_t> folderId);
    void _notify();
    int _runningCount() const;
    // Closed, or the session has begun closing: nothing starts and nobody is notified.
    bool _ended() const;

    Session *_session;
    std::shared_ptr<Store> _store;
    CopyFunctions _copies;
    QString _key;
    QList<Upload> _uploads;
    StoredUploadList _stored;
    QSet<QString> _adding;
    bool _closed = false;
    bool _toldUnreadable = false;
    async::SingleFlight<> _retrying;
    async::Completer<> _restored;
};

namespace library_uploads {

// "Choose a non-empty file within the upload limit."
QString sizeRefusedMessage();
// "The selected file changed. Remove it and choose the file again."
QString sourceChangedMessage();
// "The file could not be read completely."
QString shortReadMessage();
// "The upload may have completed. Check the destination folder before uploading again."
QString mayHaveCompletedMessage();

} // namespace library_uploads
