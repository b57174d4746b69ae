#include "core/files/library_uploads.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/files/file_sources_io.h"
#include "core/files/upload_queue.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr auto kLibraryChunkTimeout = 30s;
constexpr auto kLibraryFinishTimeout = 3600s;
constexpr int kLibraryRunningLimit = 2;
// Where an unreadable stored queue is set aside (with the time), so that saving the queue does not
// write over uploads that might still be recovered.
constexpr auto kLibrarySetAsideKeyPart = "library-uploads-unreadable:";

Json optionalFolder(const std::optional<int64_t> &folderId) {
    return folderId ? Json(*folderId) : Json(nullptr);
}

bool refusedByWorkspace(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.status() >= 400 && error.status() <= 499;
    } catch (...) {
        return false;
    }
}

class LibraryUploadsPart final : public SessionComponent {
public:
    explicit LibraryUploadsPart(Session &session)
        : queue(session) {}

    QCoro::Task<> restored() override { return queue.restored(); }
    QCoro::Task<> flush() override { return queue.persist(); }
    QCoro::Task<> close() override { return queue.close(); }
    QCoro::Task<> purge() override { return queue.purge(); }
    bool busy() const override { return queue.busy(); }

    LibraryUploads queue;
};

} // namespace

// ---- LibraryUpload -----------------------------------------------------------------------------

int64_t LibraryUpload::total() const {
    return chunkCount(kChunkBytes, kMaxChunks);
}

int64_t LibraryUpload::chunkLength(int64_t index) const {
    return chunkLengthAt(index, kChunkBytes);
}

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

LibraryUpload LibraryUpload::restore(const Json &map) {
    if (!map.is_object()) throw FormatException(QStringLiteral("The saved upload is not a record."));
    const JsonValues values(map);
    LibraryUpload upload;
    upload.id = values.text("id");
    // The id names a file in the upload folder and travels unencoded in the requests' queries.
    if (!upload_queue::isUploadId(upload.id))
        throw FormatException(QStringLiteral("The saved upload has no valid id."));
    upload.path = values.text("path");
    upload.name = values.text("name");
    upload.destination = values.text("destination");
    upload.size = values.number("size");
    const Json &folder = values.value("folder_id");
    if (folder.is_number_integer()) {
        upload.folderId = folder.get<int64_t>();
    } else if (!folder.is_null()) {
        throw FormatException(QStringLiteral("The saved upload has an unreadable destination."));
    }
    const Json &document = values.value("document");
    if (!document.is_null()) upload.document = document.is_object() ? document : Json::object();
    upload.paused = true;
    upload.finalizing = values.flag("finalizing");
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
    auto *part = session.components().ensure<LibraryUploadsPart>(SessionSlot::LibraryUploads);
    if (!part) throw std::logic_error("the library uploads slot holds a stand-in");
    return part->queue;
}

void LibraryUploads::plugSessionStores() {
    session::plugByDefault({SessionSlot::LibraryUploads, [](Session &session) -> std::unique_ptr<SessionComponent> {
                                return std::make_unique<LibraryUploadsPart>(session);
                            }});
}

LibraryUploads::LibraryUploads(Session &session, CopyFunctions copies, QObject *parent)
    : Notifier(parent)
    , _session(&session)
    , _store(session.sharedStore())
    , _copies(std::move(copies))
    , _key(session.keyPrefix() + QLatin1String(kKey))
    , _stored(_store, _key, session.keyPrefix() + QLatin1String(kLibrarySetAsideKeyPart)) {
    if (!_copies.retain) _copies.retain = file_sources_io::retainFile;
    if (!_copies.release) _copies.release = file_sources_io::releaseFile;
    async::completeWith(_restored, _restore());
}

LibraryUploads::~LibraryUploads() {
    _closed = true;
}

bool LibraryUploads::busy() const {
    return std::any_of(_uploads.begin(), _uploads.end(), [](const Upload &upload) { return upload->running; });
}

QCoro::Task<> LibraryUploads::restored() const {
    return _restored.future();
}

int LibraryUploads::_runningCount() const {
    return static_cast<int>(
        std::count_if(_uploads.begin(), _uploads.end(), [](const Upload &upload) { return upload->running; }));
}

bool LibraryUploads::_ended() const {
    return _closed || _session->isClosed();
}

void LibraryUploads::_notify() {
    if (!_ended()) notifyChanged();
}

QSet<QString> LibraryUploads::heldCopyIds() const {
    QSet<QString> ids = _adding;
    for (const Upload &upload : _uploads)
        ids.insert(upload->id);
    _stored.addUnreadableIds(ids);
    return ids;
}

QList<LibraryUploads::Upload> LibraryUploads::_restoreEntries(const Json &entries) {
    QList<Upload> restored;
    for (const Json &entry : entries) {
        try {
            restored << std::make_shared<LibraryUpload>(LibraryUpload::restore(entry));
        } catch (const std::exception &) {
            // One bad entry costs that entry only; it stays stored as it was.
            _stored.keepUnreadable(entry);
        }
    }
    return restored;
}

QCoro::Task<> LibraryUploads::_restore() {
    QPointer self(this);
    const std::shared_ptr<Store> store = _store;
    const StoredUploads stored = co_await _stored.read();
    if (!self) co_return;
    _uploads << _restoreEntries(stored.entries);
    _notify();
    async::spawn(retained_copies::sweep(store));
}

QCoro::Task<> LibraryUploads::_retryRestore() {
    QPointer self(this);
    const StoredUploads stored = co_await _stored.read();
    if (!self) co_return;
    if (_stored.readFailed()) {
        // Told once a run: the uploads go on, and each add tries the read again.
        if (!_toldUnreadable && !_ended()) {
            _toldUnreadable = true;
            Q_EMIT notice(upload_queue::restoreFailedMessage());
        }
        co_return;
    }
    // The stored uploads come first, as after a restore at start-up; the next save keeps both.
    _uploads = _restoreEntries(stored.entries) + _uploads;
    _notify();
}

QCoro::Task<> LibraryUploads::persist() {
    // While the stored list could not be read it is left as it is: writing now would replace
    // uploads that a later read may still bring back.
    if (_stored.readFailed()) return async::done();
    Json list = Json::array();
    for (const Upload &upload : _uploads)
        list.push_back(upload->data());
    return _stored.save(std::move(list));
}

QCoro::Task<> LibraryUploads::_preflight(QString name, int64_t size, std::optional<int64_t> folderId) {
    Json body = Json::object();
    body["filename"] = json::fromQString(name);
    body["size"] = size;
    body["folder_id"] = optionalFolder(folderId);
    RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    co_await _session->client().request(QLatin1String(kPreflightPath), std::move(options));
}

QCoro::Task<> LibraryUploads::add(QList<NamedFile> files, std::optional<int64_t> folderId, QString destination) {
    QPointer self(this);
    co_await restored();
    if (!self) co_return;
    if (_stored.readFailed()) {
        std::function<QCoro::Task<>()> retry = [self] { return self ? self->_retryRestore() : async::done(); };
        co_await _retrying.run(std::move(retry));
        if (!self) co_return;
    }
    for (const NamedFile &file : files) {
        if (_ended()) co_return;
        const qint64 length = file.length();
        if (length < 1 || length > LibraryUpload::kMaxBytes) {
            throw FormatException(library_uploads::sizeRefusedMessage());
        }
        co_await _preflight(file.name(), length, folderId);
        if (!self || _ended()) co_return;

        const QString id = upload_queue::newUploadId();
        _adding.insert(id);
        std::exception_ptr failure;
        std::optional<NamedFile> copy;
        try {
            copy = co_await _copies.retain(file, id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        _adding.remove(id);
        if (failure) std::rethrow_exception(failure);
        const auto release = _copies.release;
        if (_ended()) {
            co_await release(copy->path());
            co_return;
        }

        auto upload = std::make_shared<LibraryUpload>();
        upload->name = file.name();
        upload->size = length;
        upload->id = id;
        upload->path = copy->path();
        upload->folderId = folderId;
        upload->destination = destination;
        upload->source = *copy;
        _uploads << upload;
        try {
            co_await persist();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            _uploads.removeAll(upload);
            co_await release(upload->path);
            std::rethrow_exception(failure);
        }
        _notify();
        async::spawn(resume(upload));
    }
}

QCoro::Task<> LibraryUploads::resume(Upload upload) {
    if (!upload || _ended() || upload->running || upload->cancelled || upload->document || upload->finalizing)
        co_return;
    upload->paused = false;
    if (_runningCount() >= kLibraryRunningLimit) {
        upload->phase = UploadPhase::waiting;
        _notify();
        co_return;
    }
    // Nothing is awaited between the count above and this mark: two calls cannot both pass.
    upload->running = true;
    upload->error.clear();
    upload->phase = UploadPhase::preparing;
    _notify();

    QPointer self(this);
    std::exception_ptr failure;
    try {
        co_await _run(upload);
    } catch (...) {
        failure = std::current_exception();
    }
    bool refusedFinish = false;
    if (failure) {
        if (upload->finalizing && refusedByWorkspace(failure)) {
            // The workspace refused the finish: nothing was made, the upload can run again.
            upload->finalizing = false;
            upload->error = api::errorText(failure);
            refusedFinish = true;
        } else if (upload->finalizing) {
            upload->error = library_uploads::mayHaveCompletedMessage();
        } else {
            upload->error = api::errorText(failure);
        }
        upload->sent = upload->uploaded;
        upload->phase = UploadPhase::failed;
        upload->paused = true;
    }
    if (refusedFinish) {
        // The stored copy still says finalizing (saved before the finish went out): without this
        // save a restart would bring the refused upload back as one that may have completed.
        try {
            co_await persist();
        } catch (...) {
            // The upload shows the refusal now; a later save of the queue stores it.
        }
    }
    upload->running = false;
    if (upload->paused && upload->error.isEmpty()) upload->phase = UploadPhase::paused;
    if (!self) co_return;
    if (!_ended()) {
        int started = 0;
        for (const Upload &next : QList<Upload>(_uploads)) {
            if (started == kLibraryRunningLimit) break;
            if (next->running || next->paused || next->cancelled || next->document || next->finalizing) continue;
            ++started;
            async::spawn(resume(next));
        }
    }
    if (upload->cancelled) {
        const auto release = _copies.release;
        try {
            co_await release(upload->path);
        } catch (...) {
            // The sweep takes the copy later.
        }
        if (!self) co_return;
    }
    _notify();
}

QCoro::Task<> LibraryUploads::_run(Upload upload) {
    QPointer self(this);
    Session *session = _session;
    ApiClient &client = session->client();
    const NamedFile file = upload->file();
    qint64 length = -1;
    try {
        length = file.length();
    } catch (...) {
        length = -1;
    }
    if (length != upload->size) throw FormatException(library_uploads::sourceChangedMessage());

    co_await _preflight(upload->name, upload->size, upload->folderId);
    if (!self) co_return;
    if (_ended() || upload->cancelled || upload->paused) co_return;

    const int64_t total = upload->total();
    const Json reply = co_await client.request(chunked_upload::query(kStatusPath, upload->id));
    if (!self) co_return;
    std::set<int64_t> stored = chunked_upload::storedParts(reply, total);
    upload->uploaded = 0;
    for (const int64_t index : stored)
        upload->uploaded += upload->chunkLength(index);
    // The phase moves to uploading with the first progress report.
    upload->sent = upload->uploaded;

    chunked_upload::ChunkSending sending{.chunkQuery = chunked_upload::query(kChunkPath, upload->id),
                                         .chunkBytes = LibraryUpload::kChunkBytes,
                                         .total = total,
                                         .stored = std::move(stored),
                                         .timeout = kLibraryChunkTimeout,
                                         .shortReadMessage = library_uploads::shortReadMessage(),
                                         .ended = [self] { return !self || self->_ended(); },
                                         .notify = [self] {
                                             if (self) self->_notify();
                                         }};
    const QPointer<QObject> owner(this);
    const std::shared_ptr<ChunkedUpload> chunked = upload;
    const bool sent = co_await chunked_upload::sendChunks(owner, client, file, chunked, std::move(sending));
    if (!self || !sent) co_return;

    upload->finalizing = true;
    upload->phase = UploadPhase::processing;
    // Saved before the finish goes out, so that a restart knows the outcome is not confirmed.
    co_await persist();
    if (!self) co_return;
    _notify();
    Json body = Json::object();
    body["uploadId"] = json::fromQString(upload->id);
    body["total"] = total;
    body["filename"] = json::fromQString(upload->name);
    body["folder_id"] = optionalFolder(upload->folderId);
    RequestOptions finishing{
        .method = QStringLiteral("POST"), .body = std::move(body), .timeout = kLibraryFinishTimeout};
    const Json document = co_await client.request(QLatin1String(kFinishPath), std::move(finishing));
    if (!self) co_return;
    if (JsonValues(document).number("id") == 0) throw FormatException(library_uploads::mayHaveCompletedMessage());
    upload->document = document;
    upload->finalizing = false;
    upload->sent = upload->size;
    co_await persist();
    if (!self) co_return;
    if (!session->isClosed()) session->refresh();
    const auto release = _copies.release;
    co_await release(upload->path);
}

QCoro::Task<> LibraryUploads::pause(Upload upload) {
    if (!upload || upload->finalizing) co_return;
    upload->paused = true;
    if (!upload->running) upload->phase = UploadPhase::paused;
    _notify();
    co_await persist();
}

QCoro::Task<> LibraryUploads::remove(Upload upload) {
    if (!upload || (upload->running && upload->finalizing)) co_return;
    QPointer self(this);
    upload->cancelled = true;
    _uploads.removeAll(upload);
    const auto release = _copies.release;
    const bool running = upload->running;
    co_await persist();
    if (!running) co_await release(upload->path);
    if (self) _notify();
}

QCoro::Task<> LibraryUploads::close() {
    QPointer self(this);
    _closed = true;
    for (const Upload &upload : _uploads)
        upload->paused = true;
    co_await restored();
    if (!self) co_return;
    co_await persist();
}

QCoro::Task<> LibraryUploads::purge() {
    QPointer self(this);
    co_await restored();
    if (!self) co_return;
    const auto release = _copies.release;
    const QList<Upload> uploads = _uploads;
    for (const Upload &upload : uploads) {
        upload->cancelled = true;
        if (!upload->running) co_await release(upload->path);
    }
    if (!self) co_return;
    _uploads.clear();
    _stored.dropUnreadable();
    const std::shared_ptr<Store> store = _store;
    co_await persist();
    co_await retained_copies::sweep(store);
}

namespace library_uploads {

QString sizeRefusedMessage() {
    return QStringLiteral("Choose a non-empty file within the upload limit.");
}
QString sourceChangedMessage() {
    return QStringLiteral("The selected file changed. Remove it and choose the file again.");
}
QString shortReadMessage() {
    return QStringLiteral("The file could not be read completely.");
}
QString mayHaveCompletedMessage() {
    return QStringLiteral("The upload may have completed. Check the destination folder before uploading again.");
}

} // namespace library_uploads
