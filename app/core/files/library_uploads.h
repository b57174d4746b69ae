#pragma once
// The uploads into the file library of one signed-in account: the resumable upload queue used for
// the library. Each file the user picks or drops into a folder is announced to the workspace (a
// preflight that may refuse it), copied aside, queued under the account's "library-uploads" key and
// sent in resumable chunks of 4 MiB; the finish step turns the parts into a library document. A
// finished upload stays in the queue, showing its document, until the user dismisses it. One whose
// finish was sent without a confirmed answer comes back failed after a restart (it may have
// completed on the workspace).
//
//     LibraryUploads &uploads = LibraryUploads::of(session);
//     QList<NamedFile> files{picked};
//     co_await uploads.add(std::move(files), folderId, QStringLiteral("Reports"));   // refusals throw
//     co_await uploads.pause(upload);  co_await uploads.resume(upload);  co_await uploads.remove(upload);

#include "core/account/session_components.h"
#include "core/base/json.h"
#include "core/files/named_file.h"
#include "core/files/resumable_upload_queue.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

// One library upload: the progress record and what it needs to go on after a restart.
struct LibraryUpload : QueuedUpload {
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

    // Chunks in all: size / 4 MiB rounded up, clamped to 1..200,000.
    int64_t total() const override;
    // The length of chunk i: the rest of the file after i chunks, at most 4 MiB, never negative.
    int64_t chunkLength(int64_t index) const;
    // The stored form: "id", "path", "name", "size", "folder_id", "destination", "document",
    // "finalizing", in this order.
    Json data() const override;
    bool finished() const override { return document.has_value(); }
    // A stored upload, paused, without a source; failed when it was finalizing. Throws
    // FormatException when the map is not one: not a map, an id that is not an upload id, a
    // "folder_id" that is neither a whole number nor null.
    static LibraryUpload restore(const Json &map);
};

class LibraryUploads : public ResumableUploadQueue {
    Q_OBJECT
public:
    using Upload = std::shared_ptr<LibraryUpload>;

    // The per-account key: the session's key prefix followed by this.
    static constexpr auto kKey = "library-uploads";
    static constexpr auto kPreflightPath = "/api/v1/files/upload/preflight";
    static constexpr auto kStatusPath = "/api/v1/files/upload/status";
    static constexpr auto kChunkPath = "/api/v1/files/upload/chunk";
    static constexpr auto kFinishPath = "/api/v1/files/upload/finish";

    // The account's queue, made on first use.
    static LibraryUploads &of(Session &session);
    // The account's queue as a store of the files module.
    static SessionPlug store();

    // Starts restoring the stored uploads at once. The session must outlive the queue.
    explicit LibraryUploads(Session &session, CopyFunctions copies = {}, QObject *parent = nullptr);

    // Every upload, restored ones first, then added ones in the order of addition.
    QList<Upload> uploads() const;

    // Announces each file, copies it aside, queues it, saves and starts it. When the stored queue
    // could not be read, it is read again first (see notice). Refuses (FormatException) an empty
    // file or one above 200,000 chunks; a refusal of the workspace's preflight fails with its
    // error. A refusal ends the call; the files before it stay queued.
    QCoro::Task<> add(QList<NamedFile> files, std::optional<int64_t> folderId, QString destination);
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

// Restored and saved before quitting, closed with the upload queues, purged with the account.
inline constexpr SessionComponentKind kComponent{.name = "library uploads", .flush = FlushPhase::Queued,
                                                 .close = ClosePhase::Uploading, .purgedBeforeClose = true};

} // namespace library_uploads
