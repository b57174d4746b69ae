/*
 * Adapts the generic resumable upload queue to the file library. One settings record hands the
 * queue its server paths, chunk size, timeouts and the hooks it calls to admit a file, to check it
 * again before a run and to read the finish answer. Each upload is a record that is written as
 * JSON and rebuilt from it after a restart, always paused or failed. The queue sits in a session
 * component, so restoring, saving, closing and purging follow the session, and callers reach it
 * through the session.
 */
#include "core/files/library_uploads.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A null stands for the top level. The requests and the stored record share this form, and
// restore() reads it back: a number gives a folder, a null gives none.
Json optionalFolder(const std::optional<int64_t> &folderId) {
    return folderId ? Json(*folderId) : Json(nullptr);
}

// The cast is unchecked. It holds because both makers of records for this queue, the restore hook
// and the factory in add(), create a LibraryUpload; a new maker must do the same.
LibraryUpload &libraryUpload(QueuedUpload &upload) { return static_cast<LibraryUpload &>(upload); }
const LibraryUpload &libraryUpload(const QueuedUpload &upload) { return static_cast<const LibraryUpload &>(upload); }

// Announces the file to the workspace, which may refuse it (when added, and before every run).
QCoro::Task<> preflightLibraryUpload(Session &session, ResumableUploadQueue::Queued upload) {
    Json body = Json::object();
    body["filename"] = json::fromQString(upload->name);
    body["size"] = upload->size;
    body["folder_id"] = optionalFolder(libraryUpload(*upload).folderId);
    RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    // The answer is not looked at: a refusal shows itself as an exception from the request, and
    // returning normally means the file may go on.
    co_await session.client().request(QLatin1String(LibraryUploads::kPreflightPath), std::move(options));
}

QCoro::Task<> admitLibraryFile(Session &session, ResumableUploadQueue::Queued upload) {
    // The size is checked before the request, so a file that can't be sent costs no round trip.
    // The upper limit is 4,194,304 * 200,000 = 838,860,800,000 bytes; a file of exactly that size
    // passes, and one of 0 bytes does not.
    if (upload->size < 1 || upload->size > LibraryUpload::kMaxBytes) {
        throw FormatException(library_uploads::sizeRefusedMessage());
    }
    co_await preflightLibraryUpload(session, std::move(upload));
}

ResumableUploadQueue::Use libraryUse() {
    return {
        .key = QLatin1String(LibraryUploads::kKey),
        // An unreadable stored queue is kept here, so that saving the queue does not write over
        // uploads that might still be recovered.
        .setAsideKey = QStringLiteral("library-uploads-unreadable:"),
        .statusPath = LibraryUploads::kStatusPath,
        .chunkPath = LibraryUploads::kChunkPath,
        .finishPath = LibraryUploads::kFinishPath,
        .chunkBytes = LibraryUpload::kChunkBytes,
        .chunkTimeout = 30s,
        .finishTimeout = 3600s,
        .sourceChangedMessage = library_uploads::sourceChangedMessage(),
        .shortReadMessage = library_uploads::shortReadMessage(),
        .restore = [](const Json &entry) -> ResumableUploadQueue::Queued {
            // restore() throws on a record it can't read, and the exception passes through this
            // hook to the queue.
            return std::make_shared<LibraryUpload>(LibraryUpload::restore(entry));
        },
        .admit = admitLibraryFile,
        .beforeRun = preflightLibraryUpload,
        .finishFields =
            [](const QueuedUpload &upload, Json &body) { body["folder_id"] = optionalFolder(libraryUpload(upload).folderId); },
        .takeFinish =
            [](QueuedUpload &upload, const Json &document) {
                // An answer with id 0 names no document. Throwing here leaves the document unset,
                // so finished() stays false and the user is told to look in the folder first.
                if (JsonValues(document).number("id") == 0) {
                    throw FormatException(library_uploads::mayHaveCompletedMessage());
                }
                // Storing the answer is what makes finished() true, and data() then writes it with
                // the record.
                libraryUpload(upload).document = document;
            },
        .finish = ResumableUploadQueue::Finish::Kept,
        .confirmsFinish = true,
        .unconfirmedMessage = library_uploads::mayHaveCompletedMessage(),
        // The new document shows in the library's lists.
        .finished = [](Session &session, ResumableUploadQueue::Queued) -> QCoro::Task<> {
            // The session may have closed by the time the finish is answered; the refresh is
            // skipped then.
            if (!session.isClosed()) session.refresh();
            return async::done();
        },
    };
}

// Ties one queue to one session: each of the session's lifecycle calls is passed straight to the
// queue, which does the work.
class LibraryUploadsPart final : public SessionComponent {
public:
    // Constructing the queue already starts the restore; restored() hands out the queue's own task
    // for it.
    explicit LibraryUploadsPart(Session &session) : queue(session) {}

    QCoro::Task<> restored() override { return queue.restored(); }
    QCoro::Task<> flush() override { return queue.persist(); }
    QCoro::Task<> close() override { return queue.close(); }
    QCoro::Task<> purge() override { return queue.purge(); }
    bool busy() const override { return queue.busy(); }

    // Held by value, so the reference that LibraryUploads::of() returns is valid only as long as
    // this component lives.
    LibraryUploads queue;
};

} // namespace

// ---- LibraryUpload -----------------------------------------------------------------------------

int64_t LibraryUpload::total() const { return chunkCount(kChunkBytes, kMaxChunks); }

// For a file of 10 MiB, chunks 0 and 1 are 4,194,304 bytes long, chunk 2 is 2,097,152 and chunk 3
// would be 0.
int64_t LibraryUpload::chunkLength(int64_t index) const { return chunkLengthAt(index, kChunkBytes); }

// The phase, the error and the paused state are not stored: restore() works them out again from
// "finalizing". A new field that must survive a restart has to be added both here and there.
Json LibraryUpload::data() const {
    Json map = Json::object();
    map["id"] = json::fromQString(id);
    map["path"] = json::fromQString(path);
    map["name"] = json::fromQString(name);
    map["size"] = size;
    map["folder_id"] = optionalFolder(folderId);
    map["destination"] = json::fromQString(destination);
    map["document"] = document ? *document : Json(nullptr);
    map["finalizing"] = finalizing;
    return map;
}

// Rebuilds what data() wrote. Fields that would make the upload go wrong are refused with an
// exception, and the rest are taken as they read.
LibraryUpload LibraryUpload::restore(const Json &map) {
    if (!map.is_object()) throw FormatException(QStringLiteral("The saved upload is not a record."));
    const JsonValues values(map);
    LibraryUpload upload;
    upload.id = values.text("id");
    // The id names a file in the upload folder and travels unencoded in the requests' queries.
    if (!resumable_upload_queue::isUploadId(upload.id)) {
        throw FormatException(QStringLiteral("The saved upload has no valid id."));
    }
    upload.path = values.text("path");
    upload.name = values.text("name");
    upload.destination = values.text("destination");
    upload.size = values.number("size");
    const Json &folder = values.value("folder_id");
    // Only a whole number counts as a folder: 12 is taken, while 12.5 or "12" is refused below.
    // Falling back to no folder would send the file to the top level instead of where the user put
    // it.
    if (folder.is_number_integer()) {
        upload.folderId = folder.get<int64_t>();
    } else if (!folder.is_null()) {
        throw FormatException(QStringLiteral("The saved upload has an unreadable destination."));
    }
    const Json &document = values.value("document");
    // A document that is present but not an object becomes an empty object rather than none, so
    // that the upload still counts as finished and is not sent again.
    if (!document.is_null()) upload.document = document.is_object() ? document : Json::object();
    upload.paused = true;
    upload.finalizing = values.flag("finalizing");
    // The flag means that the finish may have reached the server without a confirmed answer. Such
    // an upload comes back as failed with a warning, since simply going on could create the
    // document twice.
    if (upload.finalizing) {
        upload.phase = UploadPhase::failed;
        upload.error = library_uploads::mayHaveCompletedMessage();
    } else {
        upload.phase = UploadPhase::paused;
    }
    return upload;
}

// ---- LibraryUploads ----------------------------------------------------------------------------

LibraryUploads &LibraryUploads::of(Session &session) {
    auto *part = session.components().ensure<LibraryUploadsPart>(library_uploads::kComponent);
    // Null means that the slot is taken by a component of another type, which is a mistake in the
    // program's setup and not something a user can cause.
    if (!part) throw std::logic_error("the library uploads slot holds a stand-in");
    return part->queue;
}

// Must use the same component kind as of(), so that both lead to the same slot and one session has
// one queue.
SessionPlug LibraryUploads::store() {
    return {library_uploads::kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<LibraryUploadsPart>(session);
            }};
}

LibraryUploads::LibraryUploads(Session &session, CopyFunctions copies, QObject *parent)
    : ResumableUploadQueue(session, libraryUse(), std::move(copies), parent) {}

QList<LibraryUploads::Upload> LibraryUploads::uploads() const {
    QList<Upload> uploads;
    uploads.reserve(queued().size());
    // The list is new but the records are shared with the queue, so a caller sees later progress
    // through the same pointers.
    for (const Queued &upload : queued()) uploads << std::static_pointer_cast<LibraryUpload>(upload);
    return uploads;
}

QCoro::Task<> LibraryUploads::add(QList<NamedFile> files, std::optional<int64_t> folderId, QString destination) {
    // Each call makes a fresh record, so files added together share a destination but no state.
    // The captures are copies because the task can outlive this function's arguments.
    std::function<Queued()> makeUpload = [folderId, destination]() -> Queued {
        auto upload = std::make_shared<LibraryUpload>();
        upload->folderId = folderId;
        upload->destination = destination;
        return upload;
    };
    return addFiles(std::move(files), std::move(makeUpload));
}

namespace library_uploads {

QString sizeRefusedMessage() { return QStringLiteral("Choose a non-empty file within the upload limit."); }
QString sourceChangedMessage() {
    return QStringLiteral("The selected file changed. Remove it and choose the file again.");
}
QString shortReadMessage() { return QStringLiteral("The file could not be read completely."); }
// Used wherever the outcome is unknown: a finish answer without an id, an unconfirmed finish, and
// a restored upload that was finalizing.
QString mayHaveCompletedMessage() {
    return QStringLiteral("The upload may have completed. Check the destination folder before uploading again.");
}

} // namespace library_uploads
