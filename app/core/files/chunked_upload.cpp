/*
 * Sends a file in chunks, leaving out those the server already holds, and keeps the list of
 * uploads on the device as JSON. sendChunks() reads a chunk, sends it and waits for the reply
 * before it takes the next, with tests for a stop in between. StoredUploadList shares its state
 * with its queued writes, so these can finish after the list itself is gone. A failed read, or a
 * stored value that is no list, holds saves back so that they do not overwrite what is there.
 */
#include "core/files/chunked_upload.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/files/file_sources_io.h"
#include "core/files/resumable_upload_queue.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QDateTime>
#include <algorithm>

// ---- ChunkedUpload -----------------------------------------------------------------------------

NamedFile ChunkedUpload::file() const {
    return source ? *source : file_sources_io::retainedCopy(path, name);
}

int64_t ChunkedUpload::chunkCount(int64_t chunkBytes, int64_t maxChunks) const {
    // Rounds up: with chunks of 4 bytes, a size of 8 gives 2 and a size of 9 gives (9 + 3) / 4 =
    // 3. An empty file gives 0, which is raised to 1, so it still has one chunk to send.
    // chunkBytes must be above 0 and maxChunks at least 1.
    const int64_t chunks = (std::max<int64_t>(size, 0) + chunkBytes - 1) / chunkBytes;
    return std::clamp<int64_t>(chunks, 1, maxChunks);
}

int64_t ChunkedUpload::chunkLengthAt(int64_t index, int64_t chunkBytes) const {
    // For 9 bytes in chunks of 4, index 2 gives the last single byte, and index 3 gives 9 - 12 =
    // -3, raised to 0.
    return std::clamp<int64_t>(size - index * chunkBytes, 0, chunkBytes);
}

// ---- chunked_upload ----------------------------------------------------------------------------

namespace chunked_upload {

QString query(const char *path, const QString &id) {
    return QLatin1String(path) + QStringLiteral("?uploadId=") + id;
}

std::set<int64_t> storedParts(const Json &reply, int64_t total) {
    const Json &parts = JsonValues(reply).value("parts");
    // A missing or null "parts" means nothing is stored yet. Any other type is refused instead of
    // being read as an empty list.
    if (!parts.is_null() && !parts.is_array()) {
        throw ApiException(200, api::kInvalidResponseCode, api::invalidResponseMessage());
    }
    std::set<int64_t> stored;
    if (!parts.is_array()) return stored;
    for (const Json &part : parts) {
        const auto index = api::tryParseInteger(json::textForm(part));
        // Indexes outside the upload are passed over and repeats collapse in the set: with a total
        // of 3, the parts 0, 2, 2 and 5 give 0 and 2.
        if (index && *index >= 0 && *index < total) stored.insert(*index);
    }
    return stored;
}

QCoro::Task<bool> sendChunks(QPointer<QObject> owner, ApiClient &client, NamedFile file,
                             std::shared_ptr<ChunkedUpload> upload, ChunkSending sending) {
    const auto stops = [&sending, &upload] { return sending.ended() || upload->cancelled || upload->paused; };
    for (int64_t index = 0; index < sending.total; ++index) {
        if (stops()) co_return false;
        // A skipped chunk adds nothing to uploaded, so the bytes already stored must be counted
        // there before the call for the progress to come out right.
        if (sending.stored.count(index)) continue;
        const int64_t length = std::clamp<int64_t>(upload->size - index * sending.chunkBytes, 0, sending.chunkBytes);
        QByteArray buffer = co_await file.read(index * sending.chunkBytes, length);
        if (!owner) co_return false;
        // A file that has become shorter since its size was taken would otherwise put a truncated
        // chunk under this index.
        if (buffer.size() != length) throw FormatException(sending.shortReadMessage);
        // A pause or removal while the chunk was read: the chunk is not sent.
        if (stops()) co_return false;

        // Joined with "&", so chunkQuery must already have its "?" part, as query() builds it.
        const QString path = sending.chunkQuery + QStringLiteral("&index=%1&total=%2&partBytes=%3")
                                                      .arg(index)
                                                      .arg(sending.total)
                                                      .arg(sending.chunkBytes);
        HttpRequest request{.method = "POST",
                            .url = client.uri(path),
                            .headers = {{"Content-Type", "application/octet-stream"}},
                            .body = std::move(buffer)};
        // Fixed before the send, since each report counts from the start of this chunk: with 8
        // bytes done, a report of 1 shows 9. The clamp keeps a report from passing the chunk's
        // end.
        const int64_t base = upload->uploaded;
        const auto ended = sending.ended;
        const auto notify = sending.notify;
        SendOptions options{.onProgress =
                                [owner, upload, base, length, ended, notify](qint64 sent, qint64) {
                                    // A pause is not tested here: the chunk under way goes on
                                    // reporting, and the loop stops before the next one.
                                    if (!owner || ended() || upload->cancelled) return;
                                    upload->update(base + std::clamp<int64_t>(sent, 0, length));
                                    notify();
                                },
                            .timeout = sending.timeout};
        co_await client.send(std::move(request), std::move(options));
        if (!owner) co_return false;
        upload->uploaded += length;
        // Moves to the chunk's end, wherever the last progress report stood.
        upload->sent = upload->uploaded;
        sending.notify();
    }
    // A stop asked for during the last chunk still gives false, although that chunk has gone out.
    co_return !stops();
}

} // namespace chunked_upload

// ---- StoredUploadList --------------------------------------------------------------------------

struct StoredUploadList::State {
    std::shared_ptr<Store> store;
    QString key;
    QString setAsidePrefix;
    // Entries handed to keepUnreadable(); each save writes them back until dropUnreadable()
    // empties the list.
    Json unreadable = Json::array();
    // The last read failed: what the device holds is unknown.
    bool readFailed = false;
    // A stored value that is not a list waits to be set aside.
    bool settingAside = false;
    async::WriteChain saves;
};

QCoro::Task<> StoredUploadList::write(std::shared_ptr<State> state, QString text) {
    // Tested when the write runs, not when it is queued, so that a set-aside queued earlier can
    // clear its flag first.
    if (state->readFailed || state->settingAside) throw StateException(resumable_upload_queue::restoreFailedMessage());
    co_await state->store->write(state->key, text);
}

QCoro::Task<> StoredUploadList::setAside(std::shared_ptr<State> state, QString key, QString text) {
    co_await state->store->write(key, text);
    // Reached only when the write succeeded. After a failure the flag stays set and saves go on
    // failing, which leaves the original value in place.
    state->settingAside = false;
}

StoredUploadList::StoredUploadList(std::shared_ptr<Store> store, QString key, QString setAsidePrefix)
    : _state(std::make_shared<State>()) {
    _state->store = std::move(store);
    _state->key = std::move(key);
    _state->setAsidePrefix = std::move(setAsidePrefix);
}

QCoro::Task<StoredUploads> StoredUploadList::read() {
    const std::shared_ptr<State> state = _state;
    std::optional<QString> stored;
    StoredUploads outcome;
    bool readFailed = false;
    try {
        stored = co_await state->store->read(state->key);
    } catch (...) {
        readFailed = true;
    }
    // What the device holds is unknown: nothing writes over it until a read succeeds.
    state->readFailed = readFailed;
    if (readFailed) {
        outcome.complete = false;
        co_return outcome;
    }
    if (!stored) co_return outcome;
    std::optional<Json> decoded = json::decode(json::fromQString(*stored));
    if (decoded && decoded->is_array()) {
        outcome.entries = std::move(*decoded);
        co_return outcome;
    }
    // Kept under a key of its own before the first save replaces it.
    outcome.complete = false;
    state->settingAside = true;
    // The time in the key keeps this value apart from one set aside earlier.
    const QString aside = state->setAsidePrefix + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString text = *stored;
    // Goes through the same chain as the saves, so a save asked for later finds the flag already
    // cleared if the value was stored.
    async::spawn(state->saves.enqueue([state, aside, text] { return setAside(state, aside, text); }));
    co_return outcome;
}

bool StoredUploadList::readFailed() const { return _state->readFailed; }

void StoredUploadList::keepUnreadable(Json entry) { _state->unreadable.push_back(std::move(entry)); }

void StoredUploadList::dropUnreadable() { _state->unreadable = Json::array(); }

void StoredUploadList::addUnreadableIds(QSet<QString> &ids) const {
    for (const Json &entry : _state->unreadable) {
        if (entry.is_object()) ids.insert(JsonValues(entry).text("id"));
    }
}

QCoro::Task<> StoredUploadList::save(Json entries) {
    // Put back behind the readable entries, so that saving the list does not erase them from the
    // device.
    for (const Json &entry : _state->unreadable) entries.push_back(entry);
    // Turned into text now, so later changes to the entries do not reach a write that is still
    // queued.
    const QString text = json::toQString(json::dump(entries));
    const std::shared_ptr<State> state = _state;
    return _state->saves.enqueue([state, text] { return write(state, text); });
}
