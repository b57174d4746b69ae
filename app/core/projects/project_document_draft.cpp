#include "core/projects/project_document_draft.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/request_id.h"

#include <QPointer>

namespace {

// The draft's state as the device record holds it, taken when a write is requested. It shares the
// draft's texts (the QStrings implicitly, the deltas and the pending save by pointer): taking it
// copies no text, and the record is made from it on the worker that encodes it.
struct DocumentDraftRecord {
    QString title;
    std::shared_ptr<const std::string> delta;
    std::shared_ptr<const std::string> content;
    QString savedTitle;
    std::shared_ptr<const std::string> savedDelta;
    QString version;
    std::shared_ptr<const Json> pending;
    bool dirty = false;

    Json json() const {
        Json record = Json::object();
        record["title"] = title.toStdString();
        record["delta"] = *delta;
        record["content"] = *content;
        record["saved_title"] = savedTitle.toStdString();
        record["saved_delta"] = *savedDelta;
        record["version"] = version.toStdString();
        record["pending"] = pending ? *pending : Json();
        record["dirty"] = dirty;
        return record;
    }
};

QCoro::Task<> documentDraftSettled(std::shared_ptr<async::Completer<>> tail) {
    if (!tail) co_return;
    try {
        co_await tail->future();
    } catch (...) {
        // Settled is all the caller asks; the outcome shows in the draft.
    }
}

// A string member of the record, or the fallback when it is missing, null or not text.
std::string documentDraftString(const Json &record, const char *key, const std::string &fallback) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

// Whether the workspace copy already holds what the body sends: the earlier attempt landed.
bool documentDraftCopyHolds(const Json &document, const Json &body) {
    const JsonValues copy(document);
    const JsonValues sent(body);
    if (copy.text("title") != sent.text("title")) return false;
    return !body.contains("content") || copy.text("content") == sent.text("content");
}

// What a refused or failed workspace call does to the pending save and to editing.
enum class DocumentDraftFailure { KeepPending, DropPending, DropPendingReadOnly };

DocumentDraftFailure documentDraftFailureOf(int status) {
    if (status == 401 || status == 403 || status == 404) return DocumentDraftFailure::DropPendingReadOnly;
    if (status >= 400 && status <= 499 && status != 408) return DocumentDraftFailure::DropPending;
    return DocumentDraftFailure::KeepPending;
}

} // namespace

ProjectDocumentDraft::ProjectDocumentDraft(ApiClient &client, int64_t projectId, int64_t documentId, IsClosed isClosed,
                                           DeviceDraftStore &drafts, TrackWrite trackWrite, QObject *parent, Clock &clock)
    : Notifier(parent), _client(&client), _drafts(&drafts),
      _deviceName(QLatin1String(kKeyPrefix) + QString::number(projectId) + QLatin1Char(':') + QString::number(documentId)),
      _deviceKey(drafts.key(_deviceName)), _path(documentPath(projectId, documentId)), _isClosed(std::move(isClosed)),
      _trackWrite(std::move(trackWrite)), _clock(&clock), _delta(shareText({})), _content(_delta), _savedDelta(_delta),
      _autosave(new async::Debouncer(kAutosaveDelay, [this] { async::spawn(save()); }, this, clock)) {}

ProjectDocumentDraft *ProjectDocumentDraft::of(Session &session, int64_t projectId, int64_t documentId, QObject *parent) {
    QPointer<Session> owner(&session);
    return new ProjectDocumentDraft(
        session.client(), projectId, documentId, [owner] { return !owner || owner->isClosed(); },
        DeviceDraftStore::of(session),
        [owner](QCoro::Task<> write) { return owner ? owner->trackLocalWrite(std::move(write)) : std::move(write); },
        parent, session.clock());
}

ProjectDocumentDraft::~ProjectDocumentDraft() = default;

ProjectDocumentDraft::SharedText ProjectDocumentDraft::shareText(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

void ProjectDocumentDraft::dropPending() {
    _pending.reset();
    _pendingDelta.reset();
}

QString ProjectDocumentDraft::documentPath(int64_t projectId, int64_t documentId) {
    return QStringLiteral("/api/v1/projects/") + QString::number(projectId) + QStringLiteral("/documents/") +
           QString::number(documentId);
}

// ---- State ----

bool ProjectDocumentDraft::closed() const { return _disposed || (_isClosed && _isClosed()); }

bool ProjectDocumentDraft::editable() const { return _ready && _canEdit && !closed(); }

bool ProjectDocumentDraft::dirty() const {
    // One shared text is equal to itself without reading its megabytes.
    return _title != _savedTitle || (_delta != _savedDelta && *_delta != *_savedDelta);
}

QString ProjectDocumentDraft::status() const {
    if (_saving) return QString::fromUtf8(kStatusSaving);
    if (_conflict) return QString::fromUtf8(kStatusConflict);
    if (hasError()) return QString::fromUtf8(_deviceAvailable ? kStatusKeptOnDevice : kStatusDeviceUnavailable);
    if (dirty()) return QString::fromUtf8(kStatusUnsaved);
    return QString::fromUtf8(kStatusSaved);
}

bool ProjectDocumentDraft::editsAtRisk() const { return (dirty() || _pending) && !_deviceCurrent; }

Json ProjectDocumentDraft::snapshot() const {
    return DocumentDraftRecord{_title, _delta, _content, _savedTitle, _savedDelta, _version, _pending, dirty()}.json();
}

void ProjectDocumentDraft::setCanEdit(bool canEdit) {
    if (_canEdit == canEdit) return;
    _canEdit = canEdit;
    if (!canEdit) cancelTimer();
    notify();
}

void ProjectDocumentDraft::notify() {
    if (closed()) return;
    notifyChanged();
}

void ProjectDocumentDraft::setError(QString text, std::exception_ptr failure) {
    _error = std::move(text);
    _failure = std::move(failure);
}

// ---- Opening ----

void ProjectDocumentDraft::initialize(const Json &document, bool canEdit, std::string serverDelta,
                                      const std::optional<Json> &record) {
    dropPending();
    _conflict = false;
    _restored = false;
    setError({});

    const JsonValues copy(document);
    _title = copy.text("title");
    _savedTitle = _title;
    _delta = shareText(std::move(serverDelta));
    _savedDelta = _delta;
    _version = copy.text("updated_at");
    _content = shareText(copy.textUtf8("content"));
    _canEdit = canEdit;

    if (record && record->is_object()) {
        const JsonValues stored(*record);
        const Json &pending = stored.value("pending");
        const bool holdsPending = pending.is_object() && !pending.empty();
        if (stored.flag("dirty") || holdsPending) {
            _title = stored.text("title");
            _delta = shareText(documentDraftString(*record, "delta", *_delta));
            _content = shareText(documentDraftString(*record, "content", *_content));
            _savedTitle = QString::fromStdString(documentDraftString(*record, "saved_title", _savedTitle.toStdString()));
            _savedDelta = shareText(documentDraftString(*record, "saved_delta", *_savedDelta));
            const QString storedVersion = stored.text("version");
            if (holdsPending) {
                Json held = pending;
                // A save from before its base was kept was based on the record's version.
                if (JsonValues(held).text("base").isEmpty()) held["base"] = storedVersion.toStdString();
                _pendingDelta = shareText(JsonValues(held).textUtf8("delta"));
                _pending = std::make_shared<const Json>(std::move(held));
            }
            if (!holdsPending && !_version.isEmpty() && !storedVersion.isEmpty() && storedVersion != _version) {
                _conflict = true;
            } else if (!storedVersion.isEmpty()) {
                _version = storedVersion;
            }
            _restored = true;
        }
    }
    _ready = true;
    _deviceCurrent = true;
    notify();
}

QCoro::Task<std::optional<Json>> ProjectDocumentDraft::recovery() {
    // The device drafts live as long as the session: once it has closed there is nothing to read.
    if (_isClosed && _isClosed()) co_return std::nullopt;
    DeviceDraftRecord record;
    try {
        record = co_await _drafts->read(_deviceName);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!record.readable()) co_return std::nullopt;
    co_return std::move(record.value);
}

// ---- Editing ----

void ProjectDocumentDraft::update(QString title, std::string delta, std::string content) {
    if (!editable()) return;
    if (title == _title && delta == *_delta) return;
    _title = std::move(title);
    _delta = shareText(std::move(delta));
    _content = shareText(std::move(content));
    setError({});
    async::spawn(persistQuietly());
    schedule();
    notify();
}

void ProjectDocumentDraft::suspend(bool on) {
    _suspended = on;
    if (on) cancelTimer();
    else schedule();
}

void ProjectDocumentDraft::keepLocal(const Json &reply) {
    if (closed()) return;
    const JsonValues fresh(reply);
    _canEdit = fresh.flag("can_edit");
    _version = JsonValues(fresh.obj("document")).text("updated_at");
    // The held save was based on a copy that is gone; the edits it carried are still the draft's
    // (it was prepared from them, and later edits only added to them), so the next save prepares
    // a new one on the fresh version.
    dropPending();
    _conflict = false;
    setError({});
    async::spawn(persistQuietly());
    notify();
    schedule();
}

void ProjectDocumentDraft::dispose() {
    _disposed = true;
    cancelTimer();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

// ---- Autosave ----

void ProjectDocumentDraft::cancelTimer() { _autosave->cancel(); }

void ProjectDocumentDraft::schedule() {
    cancelTimer();
    if (!editable() || !dirty() || _conflict || _suspended || _pending) return;
    _autosave->trigger();
}

// ---- Saving ----

QCoro::Task<> ProjectDocumentDraft::save() {
    cancelTimer();
    if (_saveFlight.running()) return _saveFlight.run({});
    if (!editable() || _conflict || _suspended || !(dirty() || _pending)) return async::done();
    QPointer self(this);
    return _saveFlight.run([self] { return self ? self->performSave() : async::done(); });
}

void ProjectDocumentDraft::confirm(const Json &reply) {
    const JsonValues held(*_pending);
    _savedTitle = held.text("title");
    _savedDelta = _pendingDelta ? _pendingDelta : shareText(held.textUtf8("delta"));
    const Json document = JsonValues(reply).obj("document");
    const Json &updated = JsonValues(document).value("updated_at");
    if (!updated.is_null()) _version = QString::fromStdString(json::textForm(updated));
    dropPending();
    _restored = false;
    if (reply.contains("can_edit")) _canEdit = JsonValues(reply).flag("can_edit");
}

QCoro::Task<> ProjectDocumentDraft::performSave() {
    QPointer self(this);
    if (_title.trimmed().isEmpty() && !_pending) {
        setError(QString::fromUtf8(kBlankTitle));
        notify();
        co_return;
    }
    _saving = true;
    setError({});
    notify();

    ApiClient *client = _client;
    const QString path = _path;
    bool failed = false;
    try {
        // The workspace copy is read again before every attempt, a held save's too: a save sent
        // blindly would overwrite whatever another editor saved since it was prepared.
        const Json current = co_await client->request(path);
        if (!self) co_return;
        if (closed()) {
            _saving = false;
            co_return;
        }
        const JsonValues read(current);
        const Json document = read.obj("document");
        const QString remoteVersion = JsonValues(document).text("updated_at");
        _canEdit = read.flag("can_edit");
        if (!_canEdit) throw FormatException(QString::fromUtf8(kNoPermission));

        bool landed = false;
        if (!_pending) {
            if (!_version.isEmpty() && !remoteVersion.isEmpty() && _version != remoteVersion) {
                _conflict = true;
                throw FormatException(QString::fromUtf8(kChanged));
            }
            Json body = Json::object();
            body["title"] = _title.trimmed().toStdString();
            if (*_delta != *_savedDelta) body["content"] = *_content;
            Json pending = Json::object();
            pending["key"] = net::newRequestId().toStdString();
            pending["title"] = _title.toStdString();
            pending["delta"] = *_delta;
            pending["body"] = std::move(body);
            pending["base"] = _version.toStdString();
            _pending = std::make_shared<const Json>(std::move(pending));
            _pendingDelta = _delta;
        } else {
            const QString base = JsonValues(*_pending).text("base");
            if (!base.isEmpty() && !remoteVersion.isEmpty() && base != remoteVersion) {
                if (!documentDraftCopyHolds(document, JsonValues(*_pending).obj("body"))) {
                    _conflict = true;
                    throw FormatException(QString::fromUtf8(kChanged));
                }
                // The earlier attempt landed and only its reply was lost.
                confirm(current);
                landed = true;
            }
        }

        if (!landed) {
            // Kept on the device before it is sent, so a crash in between leaves the same save
            // held. When the device refuses, the workspace is still the edits' best chance: the
            // PUT goes out anyway and the device failure stays reported.
            try {
                co_await persist();
            } catch (...) {
                // persist() recorded the device failure.
            }
            if (!self) co_return;
            if (closed()) {
                _saving = false;
                co_return;
            }
            const JsonValues held(*_pending);
            RequestOptions options{.method = QStringLiteral("PUT"), .body = held.obj("body"),
                                   .requestId = held.text("key")};
            const Json reply = co_await client->request(path, std::move(options));
            if (!self) co_return;
            if (closed()) {
                _saving = false;
                co_return;
            }
            const JsonValues answer(reply);
            const Json &saved = answer.value("saved");
            const bool confirmed = JsonValues(answer.obj("document")).number("id") >= 1 && saved.is_boolean() &&
                                   saved.get<bool>();
            if (!confirmed) throw FormatException(QString::fromUtf8(kNotConfirmed));
            confirm(reply);
        }
        co_await persistQuietly();
        if (!self) co_return;
    } catch (const ApiException &error) {
        if (!self) co_return;
        failed = true;
        switch (documentDraftFailureOf(error.status())) {
        case DocumentDraftFailure::DropPendingReadOnly:
            dropPending();
            _canEdit = false;
            break;
        case DocumentDraftFailure::DropPending:
            dropPending();
            break;
        case DocumentDraftFailure::KeepPending:
            break;
        }
        setError(error.message(), std::current_exception());
    } catch (...) {
        if (!self) co_return;
        failed = true;
        setError(api::errorText(std::current_exception()), std::current_exception());
    }
    if (failed && !closed()) {
        co_await persistQuietly();
        if (!self) co_return;
    }
    _saving = false;
    if (closed()) co_return;
    notify();
    if (!hasError()) schedule();
}

// ---- Device writes ----

QCoro::Task<> ProjectDocumentDraft::persist() {
    if (closed()) co_return;
    QPointer self(this);
    // The state is taken now, sharing the texts; its encoding (megabytes for a long document) runs
    // on a worker, so a keystroke waits for neither. The chain still stores the records in the
    // order requested.
    DocumentDraftRecord state{_title, _delta, _content, _savedTitle, _savedDelta, _version, _pending, dirty()};
    DeviceDraftStore::Encoder encode = [state = std::move(state)] { return json::toQString(json::dump(state.json())); };
    const uint64_t serial = ++_writeSerial;
    _deviceCurrent = false;
    auto next = std::make_shared<async::Completer<>>();
    _writeTail = next;
    QCoro::Task<> write = _drafts->writeEncoded(_deviceName, std::move(encode));
    async::completeWith(*next, _trackWrite ? _trackWrite(std::move(write)) : std::move(write));
    try {
        co_await next->future();
    } catch (...) {
        if (self) {
            _deviceAvailable = false;
            _deviceCurrent = false;
            setError(QString::fromUtf8(kDeviceFailed));
            notify();
        }
        throw;
    }
    if (!self) co_return;
    _deviceAvailable = true;
    if (serial == _writeSerial) {
        _deviceCurrent = true;
        // The device holds the latest state now: an earlier device failure no longer applies.
        if (_error == QLatin1String(kDeviceFailed)) {
            setError({});
            notify();
        }
    }
}

QCoro::Task<> ProjectDocumentDraft::persistQuietly() {
    try {
        co_await persist();
    } catch (...) {
        // Recorded in the draft (error, device storage available).
    }
}

QCoro::Task<> ProjectDocumentDraft::writesSettled() const { return documentDraftSettled(_writeTail); }

QCoro::Task<> ProjectDocumentDraft::discard() {
    QPointer self(this);
    cancelTimer();
    if (closed()) {
        co_await documentDraftSettled(_writeTail);
        co_return;
    }
    // The removal replaces a snapshot not written yet and runs after the one being written, so no
    // earlier snapshot lands after it.
    ++_writeSerial;
    auto next = std::make_shared<async::Completer<>>();
    _writeTail = next;
    QCoro::Task<> removal = _drafts->remove(_deviceName);
    async::completeWith(*next, _trackWrite ? _trackWrite(std::move(removal)) : std::move(removal));
    co_await next->future();
    if (self) _deviceCurrent = true;
}
