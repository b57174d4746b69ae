#include "core/files/upload_queue.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/files/file_sources_io.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QDateTime>
#include <QUuid>
#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr auto kChunkReplyTimeout = 30s;
constexpr auto kFinishTimeout = 3600s;
constexpr int kRunningLimit = 2;
constexpr int64_t kMebibyte = 1048576;
// Where an unreadable stored queue is set aside (with the time), so that saving the queue does not
// write over what might still be recovered by hand.
constexpr auto kSetAsideKeyPart = "uploads-unreadable:";

// A stored whole number or null; anything else makes the entry unreadable.
std::optional<int64_t> storedOptionalInteger(const Json &map, const char *key) {
    const auto found = map.find(key);
    if (found == map.end() || found->is_null()) return std::nullopt;
    if (found->is_number_integer()) return found->get<int64_t>();
    throw FormatException(QStringLiteral("The saved upload has an unreadable \"%1\".").arg(QLatin1String(key)));
}

class UploadQueuePart final : public SessionComponent {
public:
    UploadQueuePart(Session &session, UploadQueue::DraftJoin join) : queue(session, std::move(join)) {}

    QCoro::Task<> restored() override { return queue.restored(); }
    QCoro::Task<> flush() override { return queue.persist(); }
    QCoro::Task<> close() override { return queue.close(); }
    QCoro::Task<> purge() override { return queue.purge(); }
    bool busy() const override { return queue.busy(); }

    UploadQueue queue;
};

} // namespace

// ---- UploadJob ---------------------------------------------------------------------------------

int64_t UploadJob::total() const { return chunkCount(kChunkBytes, kMaxChunks); }

int64_t UploadJob::chunkLength(int64_t index) const { return chunkLengthAt(index, kChunkBytes); }

Json UploadJob::data() const {
    Json map = Json::object();
    map["id"] = json::fromQString(id);
    map["name"] = json::fromQString(name);
    map["path"] = json::fromQString(path);
    map["size"] = size;
    map["conversation"] = conversationId;
    map["parent"] = parentId ? Json(*parentId) : Json(nullptr);
    map["voice"] = voice;
    map["duration"] = durationMs ? Json(*durationMs) : Json(nullptr);
    map["attachment"] = attachment ? *attachment : Json(nullptr);
    return map;
}

UploadJob UploadJob::fromJson(const Json &map) {
    if (!map.is_object()) throw FormatException(QStringLiteral("The saved upload is not a record."));
    const JsonValues values(map);
    UploadJob job;
    job.id = values.text("id");
    // The id names a file in the upload folder and travels unencoded in the requests' queries.
    if (!upload_queue::isUploadId(job.id)) throw FormatException(QStringLiteral("The saved upload has no valid id."));
    job.name = values.text("name");
    job.path = values.text("path");
    job.size = values.number("size");
    job.conversationId = values.number("conversation");
    job.parentId = storedOptionalInteger(map, "parent");
    job.durationMs = storedOptionalInteger(map, "duration");
    job.voice = values.flag("voice");
    const Json attachment = values.obj("attachment");
    if (!attachment.empty()) job.attachment = attachment;
    job.paused = true;
    job.phase = UploadPhase::paused;
    return job;
}

// ---- UploadQueue -------------------------------------------------------------------------------

UploadQueue &UploadQueue::of(Session &session) {
    auto *part = session.components().ensure<UploadQueuePart>(SessionSlot::ChatUploads);
    if (!part) throw std::logic_error("the chat uploads slot holds a stand-in");
    return part->queue;
}

void UploadQueue::plugSessionStores(DraftJoin joinDraft) {
    session::plugByDefault({SessionSlot::ChatUploads, [joinDraft](Session &session) -> std::unique_ptr<SessionComponent> {
                                return std::make_unique<UploadQueuePart>(session, joinDraft);
                            }});
}

UploadQueue::UploadQueue(Session &session, DraftJoin joinDraft, CopyFunctions copies, QObject *parent)
    : Notifier(parent), _session(&session), _store(session.sharedStore()), _joinDraft(std::move(joinDraft)),
      _copies(std::move(copies)), _key(session.keyPrefix() + QLatin1String(kKey)),
      _stored(_store, _key, session.keyPrefix() + QLatin1String(kSetAsideKeyPart)) {
    if (!_copies.retain) _copies.retain = file_sources_io::retainFile;
    if (!_copies.release) _copies.release = file_sources_io::releaseFile;
    async::completeWith(_restored, _restore());
}

UploadQueue::~UploadQueue() {
    _closed = true;
}

bool UploadQueue::busy() const {
    return std::any_of(_jobs.begin(), _jobs.end(), [](const Job &job) { return job->running; });
}

QCoro::Task<> UploadQueue::restored() const { return _restored.future(); }

int UploadQueue::_runningCount() const {
    return static_cast<int>(std::count_if(_jobs.begin(), _jobs.end(), [](const Job &job) { return job->running; }));
}

bool UploadQueue::_ended() const { return _closed || _session->isClosed(); }

void UploadQueue::_notify() {
    if (!_ended()) notifyChanged();
}

QList<UploadQueue::Job> UploadQueue::forChat(int64_t conversationId, std::optional<int64_t> parentId) const {
    QList<Job> found;
    for (const Job &job : _jobs) {
        if (job->conversationId == conversationId && job->parentId == parentId) found << job;
    }
    return found;
}

QCoro::Task<> UploadQueue::_restore() {
    QPointer self(this);
    const std::shared_ptr<Store> store = _store;
    const StoredUploads stored = co_await _stored.read();
    if (!self) co_return;
    if (!stored.complete) _error = upload_queue::restoreFailedMessage();
    for (const Json &entry : stored.entries) {
        try {
            _jobs << std::make_shared<UploadJob>(UploadJob::fromJson(entry));
        } catch (const std::exception &) {
            // One bad entry costs that entry only; it stays stored as it was.
            _stored.keepUnreadable(entry);
            _error = upload_queue::restoreFailedMessage();
        }
    }
    _notify();
    async::spawn(sweepCopies(store));
}

QCoro::Task<> UploadQueue::persist() {
    Json list = Json::array();
    for (const Job &job : _jobs) list.push_back(job->data());
    return _stored.save(std::move(list));
}

QCoro::Task<> UploadQueue::add(QList<NamedFile> files, int64_t conversationId, std::optional<int64_t> parentId,
                               bool voice, std::optional<int64_t> durationMs) {
    QPointer self(this);
    co_await restored();
    if (!self) co_return;
    for (const NamedFile &file : files) {
        if (_ended()) co_return;
        const qint64 length = file.length();
        if (length == 0) throw FormatException(upload_queue::emptyFileMessage());
        const Json settings = JsonValues(_session->me()).obj("settings");
        const int64_t limit = JsonValues(JsonValues(settings).obj("files")).number("max_upload_mb");
        if (limit > 0 && length > limit * kMebibyte) throw FormatException(upload_queue::limitMessage(file.name(), limit));
        if ((length + UploadJob::kChunkBytes - 1) / UploadJob::kChunkBytes > UploadJob::kMaxChunks) {
            throw FormatException(upload_queue::tooLargeMessage());
        }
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

        auto job = std::make_shared<UploadJob>();
        job->name = file.name();
        job->size = length;
        job->id = id;
        job->path = copy->path();
        job->conversationId = conversationId;
        job->parentId = parentId;
        job->voice = voice;
        job->durationMs = durationMs;
        job->source = *copy;
        _jobs << job;
        try {
            co_await persist();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            _jobs.removeAll(job);
            const auto release = _copies.release;
            co_await release(job->path);
            std::rethrow_exception(failure);
        }
        _notify();
        async::spawn(resume(job));
    }
}

QCoro::Task<> UploadQueue::resume(Job job) {
    if (!job || _ended() || job->running || job->cancelled) co_return;
    job->paused = false;
    if (_runningCount() >= kRunningLimit) {
        job->phase = UploadPhase::waiting;
        _notify();
        co_return;
    }
    // Nothing is awaited between the count above and this mark: two calls cannot both pass.
    job->running = true;
    job->error.clear();
    job->phase = UploadPhase::preparing;
    _notify();

    QPointer self(this);
    std::exception_ptr failure;
    try {
        co_await _run(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        job->sent = job->uploaded;
        job->phase = UploadPhase::failed;
        job->error = api::errorText(failure);
        job->paused = true;
    }
    job->running = false;
    if (job->paused && job->error.isEmpty()) job->phase = UploadPhase::paused;
    if (!self) co_return;
    if (!_ended()) {
        int started = 0;
        for (const Job &next : QList<Job>(_jobs)) {
            if (started == kRunningLimit) break;
            if (next->running || next->paused || next->cancelled) continue;
            ++started;
            async::spawn(resume(next));
        }
    }
    if (job->cancelled) {
        const auto release = _copies.release;
        try {
            co_await release(job->path);
        } catch (...) {
            // The sweep takes the copy later.
        }
        if (!self) co_return;
    }
    _notify();
}

QCoro::Task<> UploadQueue::_run(Job job) {
    QPointer self(this);
    ApiClient &client = _session->client();
    if (!job->attachment) {
        const NamedFile file = job->file();
        qint64 length = -1;
        try {
            length = file.length();
        } catch (...) {
            length = -1;
        }
        if (length != job->size) throw FormatException(upload_queue::sourceChangedMessage());

        const int64_t total = job->total();
        // The status request keeps the client's default limit of 30 s.
        const Json reply = co_await client.request(chunked_upload::query(kStatusPath, job->id));
        if (!self) co_return;
        std::set<int64_t> stored = chunked_upload::storedParts(reply, total);
        job->uploaded = 0;
        for (const int64_t index : stored) job->uploaded += job->chunkLength(index);
        job->sent = job->uploaded;
        job->phase = UploadPhase::uploading;
        _notify();

        chunked_upload::ChunkSending sending{.chunkQuery = chunked_upload::query(kChunkPath, job->id),
                                             .chunkBytes = UploadJob::kChunkBytes,
                                             .total = total,
                                             .stored = std::move(stored),
                                             .timeout = kChunkReplyTimeout,
                                             .shortReadMessage = upload_queue::shortReadMessage(),
                                             .ended = [self] { return !self || self->_ended(); },
                                             .notify = [self] { if (self) self->_notify(); }};
        const QPointer<QObject> owner(this);
        const std::shared_ptr<ChunkedUpload> upload = job;
        const bool sent = co_await chunked_upload::sendChunks(owner, client, file, upload, std::move(sending));
        if (!self || !sent) co_return;

        job->phase = UploadPhase::processing;
        _notify();
        Json body = Json::object();
        body["uploadId"] = json::fromQString(job->id);
        body["total"] = total;
        body["filename"] = json::fromQString(job->name);
        body["conversationId"] = job->conversationId;
        body["is_voice"] = job->voice;
        if (job->durationMs) body["duration_ms"] = *job->durationMs;
        RequestOptions finishing{.method = QStringLiteral("POST"), .body = std::move(body), .timeout = kFinishTimeout};
        const Json finished = co_await client.request(QLatin1String(kFinishPath), std::move(finishing));
        if (!self) co_return;
        const Json attachment = JsonValues(finished).obj("attachment");
        if (JsonValues(attachment).text("path").isEmpty()) throw FormatException(upload_queue::noAttachmentMessage());
        job->attachment = attachment;
        co_await persist();
        if (!self) co_return;
    }

    // A pause from here on does not stop the attachment from reaching the draft.
    if (_ended() || job->cancelled) co_return;
    job->sent = job->size;
    job->phase = UploadPhase::processing;
    _notify();
    const DraftJoin join = _joinDraft;
    if (!join) throw StateException(QStringLiteral("Chat drafts are not available."));
    // Returns only once the draft is stored: until then the job (and its attachment) stays queued.
    co_await join(*_session, job->conversationId, job->parentId, *job->attachment);
    if (!self) co_return;
    co_await remove(job);
}

QCoro::Task<> UploadQueue::pause(Job job) {
    if (!job) co_return;
    job->paused = true;
    if (!job->running) job->phase = UploadPhase::paused;
    _notify();
    co_await persist();
}

QCoro::Task<> UploadQueue::remove(Job job) {
    if (!job) co_return;
    QPointer self(this);
    job->cancelled = true;
    _jobs.removeAll(job);
    const auto release = _copies.release;
    co_await persist();
    if (!job->running) co_await release(job->path);
    if (self) _notify();
}

QCoro::Task<> UploadQueue::close() {
    QPointer self(this);
    _closed = true;
    for (const Job &job : _jobs) job->paused = true;
    co_await restored();
    if (!self) co_return;
    co_await persist();
}

QCoro::Task<> UploadQueue::purge() {
    QPointer self(this);
    co_await restored();
    if (!self) co_return;
    const auto release = _copies.release;
    const QList<Job> jobs = _jobs;
    for (const Job &job : jobs) {
        job->cancelled = true;
        if (!job->running) co_await release(job->path);
    }
    if (!self) co_return;
    _jobs.clear();
    _stored.dropUnreadable();
    const std::shared_ptr<Store> store = _store;
    co_await persist();
    co_await sweepCopies(store);
}

QSet<QString> UploadQueue::heldCopyIds() const {
    QSet<QString> ids = _adding;
    for (const Job &job : _jobs) ids.insert(job->id);
    _stored.addUnreadableIds(ids);
    return ids;
}

QCoro::Task<int> UploadQueue::sweepCopies(std::shared_ptr<Store> store) { return retained_copies::sweep(std::move(store)); }

namespace upload_queue {

QString emptyFileMessage() { return QStringLiteral("Empty files cannot be attached."); }
QString tooLargeMessage() { return QStringLiteral("This file is too large."); }
QString sourceChangedMessage() {
    return QStringLiteral("The source file changed or is no longer available. Remove it and attach the file again.");
}
QString shortReadMessage() { return QStringLiteral("This file could not be read completely."); }
QString noAttachmentMessage() { return QStringLiteral("The workspace did not return an attachment."); }
QString restoreFailedMessage() { return QStringLiteral("Pending uploads could not be restored."); }
QString limitMessage(const QString &name, int64_t limitMb) {
    return name + QStringLiteral(" exceeds the workspace limit of ") + QString::number(limitMb) + QStringLiteral(" MB.");
}

QString newUploadId() { return QUuid::createUuid().toString(QUuid::Id128); }

bool isUploadId(const QString &id) {
    if (id.size() != 32) return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

} // namespace upload_queue
