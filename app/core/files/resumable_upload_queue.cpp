/*
 * Carries files from an add to a finished upload and keeps the list of jobs stored along the way.
 * addFiles waits for the restore, copies and saves each file as a job and spawns resume. That
 * takes a running slot, drives _run and _upload, records a failure in the job and then starts
 * waiting jobs. _jobs is the state they share, and persist writes it out whole. The queue may be
 * destroyed during a co_await, so the coroutines check a QPointer before touching members again
 * and copy out beforehand what they need afterwards.
 */
#include "core/files/resumable_upload_queue.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/files/file_sources_io.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <exception>
#include <set>

namespace {

constexpr int kRunningLimit = 2;

// Tells a definite refusal from an unknown outcome: status 409 gives true, while 503 or an
// exception of another type gives false, because the finish may still have taken effect.
bool refusedByWorkspace(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.status() >= 400 && error.status() <= 499;
    } catch (...) {
        return false;
    }
}

} // namespace

// Members are initialised in the order they are declared, so _key and _stored must stay declared
// after _use and _store, which they read. The use parameter has been moved from by then; only _use
// holds the settings.
ResumableUploadQueue::ResumableUploadQueue(Session &session, Use use, CopyFunctions copies, QObject *parent)
    : Notifier(parent), _session(&session), _store(session.sharedStore()), _use(std::move(use)),
      _copies(std::move(copies)), _key(session.keyPrefix() + _use.key),
      _stored(_store, _key, session.keyPrefix() + _use.setAsideKey) {
    if (!_copies.retain) _copies.retain = file_sources_io::retainFile;
    if (!_copies.release) _copies.release = file_sources_io::releaseFile;
    async::completeWith(_restored, _restore());
}

ResumableUploadQueue::~ResumableUploadQueue() {
    _closed = true;
}

bool ResumableUploadQueue::busy() const {
    return std::any_of(_jobs.begin(), _jobs.end(), [](const Queued &job) { return job->running; });
}

QCoro::Task<> ResumableUploadQueue::restored() const { return _restored.future(); }

int ResumableUploadQueue::_runningCount() const {
    return static_cast<int>(std::count_if(_jobs.begin(), _jobs.end(), [](const Queued &job) { return job->running; }));
}

bool ResumableUploadQueue::_ended() const { return _closed || _session->isClosed(); }

void ResumableUploadQueue::_notify() {
    if (!_ended()) notifyChanged();
}

// A finished job counts as settled only under Kept. Under HandedOn it may start again, so that
// _run can repeat the hand-over.
bool ResumableUploadQueue::_settled(const Queued &job) const {
    return job->cancelled || job->finalizing || (_use.finish == Finish::Kept && job->finished());
}

QSet<QString> ResumableUploadQueue::heldCopyIds() const {
    // Starts from the ids whose copies are still being made, since no job in _jobs names those
    // yet.
    QSet<QString> ids = _adding;
    for (const Queued &job : _jobs) ids.insert(job->id);
    _stored.addUnreadableIds(ids);
    return ids;
}

QCoro::Task<int> ResumableUploadQueue::sweepCopies(std::shared_ptr<Store> store) {
    return retained_copies::sweep(std::move(store));
}

// ---- restoring ---------------------------------------------------------------------------------

QList<ResumableUploadQueue::Queued> ResumableUploadQueue::_restoreEntries(const Json &entries) {
    QList<Queued> restored;
    for (const Json &entry : entries) {
        try {
            restored << _use.restore(entry);
        } catch (const std::exception &) {
            // One bad entry costs that entry only; it stays stored as it was.
            _stored.keepUnreadable(entry);
            _error = resumable_upload_queue::restoreFailedMessage();
        }
    }
    return restored;
}

QCoro::Task<> ResumableUploadQueue::_restore() {
    QPointer self(this);
    const std::shared_ptr<Store> store = _store;
    const StoredUploads stored = co_await _stored.read();
    if (!self) co_return;
    if (!stored.complete) _error = resumable_upload_queue::restoreFailedMessage();
    _jobs << _restoreEntries(stored.entries);
    _notify();
    // Spawned only after the restored jobs are in _jobs, so that heldCopyIds already names their
    // copies when the sweep asks.
    async::spawn(sweepCopies(store));
}

QCoro::Task<> ResumableUploadQueue::_retryRestore() {
    QPointer self(this);
    const StoredUploads stored = co_await _stored.read();
    if (!self) co_return;
    if (_stored.readFailed()) {
        // Told once a run: the jobs go on, and each add tries the read again.
        if (!_toldUnreadable && !_ended()) {
            _toldUnreadable = true;
            Q_EMIT notice(resumable_upload_queue::restoreFailedMessage());
        }
        co_return;
    }
    // Cleared before the entries are restored, because _restoreEntries sets the message again when
    // one of them is bad.
    if (stored.complete) _error.clear();
    // The stored jobs come first, as after a restore at start-up; the next save keeps both.
    _jobs = _restoreEntries(stored.entries) + _jobs;
    _notify();
}

QCoro::Task<> ResumableUploadQueue::persist() {
    // While the stored list could not be read it is left as it is: writing now would replace jobs
    // that a later read may still bring back.
    if (_stored.readFailed()) return async::done();
    // This is a plain function, not a coroutine: the list is built during the call, so a change
    // made to a job afterwards belongs to the next save.
    Json list = Json::array();
    for (const Queued &job : _jobs) list.push_back(job->data());
    return _stored.save(std::move(list));
}

// ---- adding ------------------------------------------------------------------------------------

QCoro::Task<> ResumableUploadQueue::addFiles(QList<NamedFile> files, std::function<Queued()> makeJob) {
    QPointer self(this);
    co_await restored();
    if (!self) co_return;
    if (_stored.readFailed()) {
        std::function<QCoro::Task<>()> retry = [self] { return self ? self->_retryRestore() : async::done(); };
        co_await _retrying.run(std::move(retry));
        if (!self) co_return;
    }
    Session *session = _session;
    for (const NamedFile &file : files) {
        if (_ended()) co_return;
        const Queued job = makeJob();
        job->name = file.name();
        job->size = file.length();
        co_await _use.admit(*session, job);
        if (!self || _ended()) co_return;

        const QString id = resumable_upload_queue::newUploadId();
        // Marks the copy as held while it is being made; otherwise a sweep running meanwhile could
        // take it for one that nothing refers to.
        _adding.insert(id);
        // C++ does not allow co_await in a catch block. The failure is kept here, so that the
        // cleanup can await the release before rethrowing.
        std::exception_ptr failure;
        std::optional<NamedFile> copy;
        try {
            copy = co_await _copies.retain(file, id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        // On the path that goes on, nothing is awaited between this and the append to _jobs, so
        // heldCopyIds names the id throughout.
        _adding.remove(id);
        if (failure) std::rethrow_exception(failure);
        const auto release = _copies.release;
        if (_ended()) {
            co_await release(copy->path());
            co_return;
        }

        job->id = id;
        // From here the job points at the retained copy, not at the file the user picked, which
        // may change or go away.
        job->path = copy->path();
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
            co_await release(job->path);
            std::rethrow_exception(failure);
        }
        _notify();
        // Spawned rather than awaited, so the next file is added without waiting for this upload.
        async::spawn(resume(job));
    }
}

// ---- running -----------------------------------------------------------------------------------

QCoro::Task<> ResumableUploadQueue::resume(Queued job) {
    if (!job || _ended() || job->running || _settled(job)) co_return;
    // Cleared before the limit is checked: the loop at the end of a run skips paused jobs. With
    // two jobs running, a third becomes waiting here and is picked up by that loop later.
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
    bool refusedFinish = false;
    if (failure) {
        if (job->finalizing && refusedByWorkspace(failure)) {
            // The workspace refused the finish: nothing was made, the job can run again.
            job->finalizing = false;
            job->error = api::errorText(failure);
            refusedFinish = true;
        } else if (job->finalizing) {
            // finalizing stays set, so _settled keeps this job from running again and perhaps
            // finishing twice.
            job->error = _use.unconfirmedMessage;
        } else {
            job->error = api::errorText(failure);
        }
        // Progress falls back to the bytes counted as uploaded, dropping whatever part of a chunk
        // was under way.
        job->sent = job->uploaded;
        job->phase = UploadPhase::failed;
        // Keeps the loop below from restarting a failed job at once; it takes a new resume call.
        job->paused = true;
    }
    if (refusedFinish && self) {
        // The stored copy still says the finish is unconfirmed (saved before it went out): without
        // this save a restart would bring the refused job back as one that may have completed.
        try {
            co_await persist();
        } catch (...) {
            // The job shows the refusal now; a later save of the queue stores it.
        }
    }
    job->running = false;
    // pause only sets the flag on a running job, so the phase changes here. A failed job has an
    // error text and keeps its failed phase.
    if (job->paused && job->error.isEmpty()) job->phase = UploadPhase::paused;
    if (!self) co_return;
    if (!_ended()) {
        int started = 0;
        // Walks a copy, as the spawned calls may lead to changes in _jobs. resume enforces the
        // limit itself: with one slot free and two jobs waiting, both are tried and the second
        // goes back to waiting.
        for (const Queued &next : QList<Queued>(_jobs)) {
            if (started == kRunningLimit) break;
            if (next->running || next->paused || _settled(next)) continue;
            ++started;
            async::spawn(resume(next));
        }
    }
    // remove and purge leave a running job's copy alone, because the run may still be reading it.
    // It is released here, also after _run has removed a job whose result was handed on.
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

QCoro::Task<> ResumableUploadQueue::_run(Queued job) {
    QPointer self(this);
    Session *session = _session;
    if (!job->finished()) {
        co_await _upload(job);
        // A job without a result here was paused, cancelled or ended midway. That is no failure,
        // so the run returns quietly.
        if (!self || !job->finished()) co_return;
    }
    // Copied out so that the function outlives a queue destroyed while it runs.
    const auto finished = _use.finished;
    if (_use.finish == Finish::Kept) {
        co_await finished(*session, job);
        if (!self) co_return;
        const auto release = _copies.release;
        co_await release(job->path);
        co_return;
    }
    // A pause from here on does not stop the result from being handed on.
    if (_ended() || job->cancelled) co_return;
    job->sent = job->size;
    job->phase = UploadPhase::processing;
    _notify();
    // Returns only once the result is safe where it goes: until then the job (and its result) stays.
    co_await finished(*session, job);
    if (!self) co_return;
    co_await remove(job);
}

QCoro::Task<> ResumableUploadQueue::_upload(Queued job) {
    QPointer self(this);
    Session *session = _session;
    ApiClient &client = session->client();
    const NamedFile file = job->file();
    // A copy that cannot be measured counts as -1, which matches no real size. A missing copy and
    // one that went from 500 to 480 bytes thus fail with the same message, before anything is
    // sent.
    qint64 length = -1;
    try {
        length = file.length();
    } catch (...) {
        length = -1;
    }
    if (length != job->size) throw FormatException(_use.sourceChangedMessage);
    if (_use.beforeRun) {
        co_await _use.beforeRun(*session, job);
        if (!self) co_return;
        if (_ended() || job->cancelled || job->paused) co_return;
    }

    const int64_t total = job->total();
    // The status request keeps the client's default limit of 30 s.
    const Json reply = co_await client.request(chunked_upload::query(_use.statusPath, job->id));
    if (!self) co_return;
    std::set<int64_t> stored = chunked_upload::storedParts(reply, total);
    // Counted afresh from the parts the workspace reports, so bytes from an earlier run are not
    // added twice.
    job->uploaded = 0;
    for (const int64_t index : stored) job->uploaded += job->chunkLengthAt(index, _use.chunkBytes);
    job->sent = job->uploaded;
    job->phase = UploadPhase::uploading;
    _notify();

    // The callbacks hold the QPointer instead of the bare object: a queue destroyed during sending
    // reads as ended and is not notified.
    chunked_upload::ChunkSending sending{.chunkQuery = chunked_upload::query(_use.chunkPath, job->id),
                                         .chunkBytes = _use.chunkBytes,
                                         .total = total,
                                         .stored = std::move(stored),
                                         .timeout = _use.chunkTimeout,
                                         .shortReadMessage = _use.shortReadMessage,
                                         .ended = [self] { return !self || self->_ended(); },
                                         .notify = [self] { if (self) self->_notify(); }};
    const QPointer<QObject> owner(this);
    const std::shared_ptr<ChunkedUpload> chunked = job;
    const bool sent = co_await chunked_upload::sendChunks(owner, client, file, chunked, std::move(sending));
    if (!self || !sent) co_return;

    job->phase = UploadPhase::processing;
    if (_use.confirmsFinish) {
        job->finalizing = true;
        // Saved before the finish goes out, so that a restart knows the outcome is not confirmed.
        co_await persist();
        if (!self) co_return;
    }
    _notify();
    Json body = Json::object();
    body["uploadId"] = json::fromQString(job->id);
    body["total"] = total;
    body["filename"] = json::fromQString(job->name);
    _use.finishFields(*job, body);
    RequestOptions finishing{.method = QStringLiteral("POST"), .body = std::move(body), .timeout = _use.finishTimeout};
    const Json answer = co_await client.request(QLatin1String(_use.finishPath), std::move(finishing));
    if (!self) co_return;
    // Taken before finalizing is cleared. If the reply carries no result this throws with the mark
    // still set, and resume reports the finish as unconfirmed.
    _use.takeFinish(*job, answer);
    job->finalizing = false;
    job->sent = job->size;
    // Stores the result before _run passes it to finished, so a restart in between does not lose
    // it.
    co_await persist();
}

QCoro::Task<> ResumableUploadQueue::pause(Queued job) {
    if (!job || job->finalizing) co_return;
    job->paused = true;
    if (!job->running) job->phase = UploadPhase::paused;
    _notify();
    co_await persist();
}

QCoro::Task<> ResumableUploadQueue::remove(Queued job) {
    if (!job || (job->running && job->finalizing)) co_return;
    QPointer self(this);
    job->cancelled = true;
    _jobs.removeAll(job);
    const auto release = _copies.release;
    // Noted before the save is awaited, since the run may end meanwhile. resume then releases the
    // copy itself, and reading the flag later would release it a second time.
    const bool running = job->running;
    co_await persist();
    if (!running) co_await release(job->path);
    if (self) _notify();
}

QCoro::Task<> ResumableUploadQueue::close() {
    QPointer self(this);
    // Set before the first wait, so no job can start while the restore is still going on. Saving
    // waits for the restore, as the list would otherwise lack the stored jobs.
    _closed = true;
    for (const Queued &job : _jobs) job->paused = true;
    co_await restored();
    if (!self) co_return;
    co_await persist();
}

QCoro::Task<> ResumableUploadQueue::purge() {
    QPointer self(this);
    co_await restored();
    if (!self) co_return;
    const auto release = _copies.release;
    // A snapshot, because _jobs may change while the copies are being released.
    const QList<Queued> jobs = _jobs;
    for (const Queued &job : jobs) {
        job->cancelled = true;
        if (!job->running) co_await release(job->path);
    }
    if (!self) co_return;
    // The order matters: the sweep spares copies named by a holder or by a stored value, so the
    // jobs and unreadable entries go first, then the emptied list is saved, and only then does the
    // sweep run.
    _jobs.clear();
    _stored.dropUnreadable();
    const std::shared_ptr<Store> store = _store;
    co_await persist();
    co_await sweepCopies(store);
}

namespace resumable_upload_queue {

QString restoreFailedMessage() { return QStringLiteral("Pending uploads could not be restored."); }

QString newUploadId() { return QUuid::createUuid().toString(QUuid::Id128); }

// Accepts exactly the form newUploadId makes, 32 lower-case hex digits. The sweep uses it to pick
// candidates, so a file named otherwise, such as a UUID with dashes (36 characters), is left
// alone.
bool isUploadId(const QString &id) {
    if (id.size() != 32) return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

} // namespace resumable_upload_queue
