#pragma once
// What the upload queues of an account share (the chat attachments and the file library): the
// record of an upload sent in resumable chunks, the chunk loop itself, and the stored list of a
// queue with its unreadable entries and the saves that must not write over them.
//
//     const std::set<int64_t> held = chunked_upload::storedParts(statusReply, upload->total());
//     if (!co_await chunked_upload::sendChunks(self, client, file, upload, std::move(sending))) co_return;
//
//     StoredUploadList list(store, key, setAsideKey);
//     const StoredUploads stored = co_await list.read();   // entries, and whether all could be read
//     co_await list.save(entries);                          // with the unreadable ones kept after them

#include "core/base/async.h"
#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "core/files/named_file.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>

class ApiClient;
class Store;

// One upload sent in chunks: the progress record and what it needs to go on after a restart.
struct ChunkedUpload : FileUploadProgress {
    // 32 lower-case hexadecimal digits: names the retained copy and the upload on the workspace.
    QString id;
    // The retained copy.
    QString path;
    // The file to read: the retained copy for an upload added in this run, none after a restore.
    std::optional<NamedFile> source;
    // Bytes the workspace holds for certain (whole chunks).
    int64_t uploaded = 0;
    // A run of the queue's resume owns the upload.
    bool running = false;
    // The upload must not run until resumed (also asked of a running one, which stops after its chunk).
    bool paused = false;
    // The upload was removed.
    bool cancelled = false;

    // The file to read: the source, or the retained copy after a restore.
    NamedFile file() const;
    // size / chunkBytes rounded up, clamped to 1..maxChunks.
    int64_t chunkCount(int64_t chunkBytes, int64_t maxChunks) const;
    // The rest of the file after `index` chunks, at most chunkBytes, never negative.
    int64_t chunkLengthAt(int64_t index, int64_t chunkBytes) const;
};

namespace chunked_upload {

// "<path>?uploadId=<id>": the id travels unencoded, so only upload ids (32 hexadecimal digits) go here.
QString query(const char *path, const QString &id);

// The chunks a status reply says the workspace holds, those within 0..total-1. A reply whose
// "parts" is neither missing, null nor a list is an invalid response (ApiException).
std::set<int64_t> storedParts(const Json &reply, int64_t total);

struct ChunkSending {
    // The chunk path with its upload id (query above).
    QString chunkQuery;
    int64_t chunkBytes = 0;
    int64_t total = 0;
    // The chunks the workspace holds already: skipped.
    std::set<int64_t> stored;
    std::chrono::milliseconds timeout{30000};
    // The failure of a read that came back short.
    QString shortReadMessage;
    // The queue is closed or its session is closing: nothing more is sent, nobody hears of it.
    std::function<bool()> ended;
    // Progress to show.
    std::function<void()> notify;
};

// Sends every chunk the workspace does not hold, in order, and counts whole chunks in `uploaded`.
// A pause, removal or end asked before a chunk, or while it was read, stops before it is sent.
// Returns false when the run stopped so or its owner went; throws on a failure.
QCoro::Task<bool> sendChunks(QPointer<QObject> owner, ApiClient &client, NamedFile file,
                             std::shared_ptr<ChunkedUpload> upload, ChunkSending sending);

} // namespace chunked_upload

// A queue's stored list as read back.
struct StoredUploads {
    // The stored entries, not yet checked; empty when nothing is stored or it could not be read.
    Json entries = Json::array();
    // False when the stored list could not be read, or was not a list.
    bool complete = true;
};

// The stored list of a queue under one key. Entries that could not be read are kept as they were
// and written back after the queue's own with every save. While what the device holds is unknown (the
// last read failed) or unreadable and not yet set aside, every save is refused: it would write over
// what could still be recovered. A read that fails may be tried again; once one succeeds, saves go on.
class StoredUploadList {
public:
    // setAsidePrefix: the key (with the time appended) under which a stored value that is not a
    // list is kept before the first save replaces it.
    StoredUploadList(std::shared_ptr<Store> store, QString key, QString setAsidePrefix);

    // Reads the list: when the queue restores, and again to retry after a failed read. Never throws.
    QCoro::Task<StoredUploads> read();
    // The last read failed; saves are refused until a read succeeds.
    bool readFailed() const;
    // An entry the queue could not read: kept and written back with every save.
    void keepUnreadable(Json entry);
    void dropUnreadable();
    // The "id" of every unreadable entry that has one: their copies stay.
    void addUnreadableIds(QSet<QString> &ids) const;
    // Saves the queue's entries and the unreadable ones, after every earlier save; fails with this
    // save's failure only (StateException while saves are refused).
    QCoro::Task<> save(Json entries);

private:
    struct State;
    static QCoro::Task<> write(std::shared_ptr<State> state, QString text);
    static QCoro::Task<> setAside(std::shared_ptr<State> state, QString key, QString text);

    std::shared_ptr<State> _state;
};
