/*
 * Holds one request while it is loaded, edited, saved and submitted, and keeps a copy of it on the
 * device. Edits go through update(), which changes the values and asks for a device write. JSON
 * writes go through mutate(), which stores the write as _pending before sendPending() sends it; a
 * profile change with a photo is held in _upload instead. While either is held, editing and other
 * writes are refused until retry() settles it. After every suspension the code checks that the
 * draft still exists and is open before it touches a member.
 */
#include "core/requester/requester_draft.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/device_drafts/coalesced_draft_write.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/device_drafts/pending_action.h"
#include "core/net/api_client.h"
#include "core/net/multipart_body.h"

#include <QCryptographicHash>
#include <QList>
#include <array>
#include <utility>

// The profile upload whose outcome is not known yet: sent again exactly as it was.
struct RequesterDraft::HeldUpload {
    // The method, path, fields, file name and photo digest as one text. Two uploads with equal
    // signatures count as the same change.
    QString signature;
    FormFields fields;
    RequesterPhoto photo;
};

namespace {

QString draftText(const char *text) { return QString::fromUtf8(text); }

// A value's text form, none as the empty text.
QString draftTextOf(const Json &value) { return json::toQString(json::textForm(value)); }

const Json &draftMember(const Json &map, const char *key) { return JsonValues(map).value(key); }

// The reply to a profile change names the change it filed.
void checkProfileReply(const Json &reply) {
    // Throws although the server answered: a reply without "ok" and a positive id proves nothing
    // was filed, so it must not pass as success.
    const JsonValues read(reply);
    if (!read.flag("ok") || read.number("id") < 1) {
        throw ApiException(200, QStringLiteral("invalid_response"), draftText(RequesterDraft::kProfileUnconfirmed));
    }
}

// The reply to a request write carries the request as saved.
void checkItemReply(const Json &reply) {
    const Json item = JsonValues(reply).obj("item");
    const JsonValues read(item);
    // All three are needed afterwards: the id addresses the next write, the revision goes with it,
    // and the status shows that the item was really read.
    if (read.number("id") <= 0 || read.text("revision").isEmpty() || read.text("status").isEmpty()) {
        throw ApiException(200, QStringLiteral("invalid_response"), draftText(RequesterDraft::kSavedUnreadable));
    }
}

// Everything but the client is taken by value, so the coroutine owns its copies while it is
// suspended. The client is a plain pointer and has to outlive the upload.
QCoro::Task<Json> uploadProfileChange(ApiClient *client, FormFields fields, RequesterPhoto photo, QString requestId) {
    QList<UploadFile> files;
    files.append(UploadFile{photo.fileName, photo.bytes});
    UploadOptions options{.requestId = std::move(requestId)};
    Json reply = co_await client->uploadFiles(QString::fromLatin1(requester::kProfilePath),
                                              QStringLiteral("profile_picture"), std::move(files), std::move(fields),
                                              std::move(options));
    // Checked inside the held write: a reply that does not confirm the change leaves it uncertain.
    checkProfileReply(reply);
    co_return reply;
}

} // namespace

// The device name is fixed here, such as "requester.increment.42" or "requester.bonus.new". A new
// request keeps its "new" name after the server gives it an id, so load() finds the stored id
// under that name and continues with the same request.
RequesterDraft::RequesterDraft(Session &session, RequesterArea area, std::optional<int64_t> recordId, QObject *parent)
    : Notifier(parent), _session(&session), _area(area), _keyId(recordId), _id(recordId),
      _name(QStringLiteral("requester.") + requester::segment(area) + QLatin1Char('.') +
            (recordId ? QString::number(*recordId) : QStringLiteral("new"))) {}

RequesterDraft::~RequesterDraft() {
    // An edit's device write still waiting takes the form as it was left.
    _deviceWrite.ownerGone();
}

// ---- State ----

bool RequesterDraft::closed() const { return _disposed || !_session || _session->isClosed(); }

void RequesterDraft::notify() {
    if (closed()) return;
    notifyChanged();
}

QString RequesterDraft::path() const { return requester::path(_area); }

QString RequesterDraft::deviceName() const { return _name; }

QString RequesterDraft::key() const {
    return _session ? _session->keyPrefix() + _name : _name;
}

// An existing request asks its item for permission, a new one its options. Both are empty until
// something is loaded, and load() empties them again after a refusal, which closes editing.
bool RequesterDraft::editable() const {
    if (closed() || _loading || _sending || _stale || _pending || _upload) return false;
    return _id ? JsonValues(_item).flag("can_edit") : JsonValues(_options).flag("can_create");
}

Json RequesterDraft::preparation() const {
    return _id ? JsonValues(_item).obj("preparation") : JsonValues(_options).obj("preparation");
}

// Throws, so callers run it inside their try block, where the refusal turns into the shown error.
void RequesterDraft::access() const {
    if (closed() || !_session->can(requester::permission(_area))) throw FormatException(draftText(kUnavailable));
}

void RequesterDraft::dispose() {
    _disposed = true;
    // Replies still on their way compare their generation with the current one, so this makes them
    // all outdated.
    _generation.invalidate();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

// The shape written here is the one load() and restore() read back. The photo is not part of it,
// so a picked image is not kept on the device.
Json RequesterDraft::snapshot() const {
    Json record = Json::object();
    record["id"] = _id ? Json(*_id) : Json();
    const Json &revision = draftMember(_item, "revision");
    // A new request has no item yet, so the revision of its options stands in. restore() compares
    // this value to see whether the record still fits.
    record["revision"] = revision.is_null() ? draftMember(_options, "revision") : revision;
    record["values"] = _values;
    record["answers"] = _answers;
    if (_pending) record["pending"] = *_pending;
    return record;
}

// ---- Device copy ----

QCoro::Task<> RequesterDraft::persist(RequesterPersist options) {
    if (closed()) return async::done();
    DeviceDraftStore &drafts = DeviceDraftStore::of(*_session);
    // This write replaces an edit's write that has not started: it carries the same state or newer.
    _deviceWrite.superseded();
    // The record is taken now; the store runs the writes of the name in the order asked.
    QCoro::Task<> write = options.clear ? drafts.remove(_name) : drafts.write(_name, snapshot());
    return _session->trackLocalWrite(std::move(write));
}

// For callers that have no use for the failure themselves: it becomes the shown error and is not
// thrown on.
QCoro::Task<> RequesterDraft::persistShown() {
    QPointer self(this);
    try {
        co_await persist();
    } catch (...) {
        if (self) showDeviceFailure(std::current_exception());
    }
}

void RequesterDraft::persistSoon() {
    // A write waiting for its start takes this edit too.
    if (closed() || _deviceWrite.waiting()) return;
    async::spawn(persistTaken());
}

QCoro::Task<> RequesterDraft::persistTaken() {
    QPointer self(this);
    // Catches everything because persistSoon() starts this without awaiting it, so no caller could
    // receive the failure.
    try {
        const DeviceDraftWrite options{.pause = kDevicePause};
        std::optional<QCoro::Task<>> write = _deviceWrite.ask(DeviceDraftStore::of(*_session), _name, options);
        if (write) co_await _session->trackLocalWrite(std::move(*write));
    } catch (...) {
        if (!self) co_return;
        showDeviceFailure(std::current_exception());
    }
}

void RequesterDraft::showDeviceFailure(std::exception_ptr failure) {
    if (closed()) return;
    _error = draftText(kDeviceWriteFailed) + api::errorText(failure);
    notify();
}

// ---- Loading ----

QCoro::Task<> RequesterDraft::load() {
    if (closed() || _sending) co_return;
    QPointer self(this);
    // load() and contextOptions() draw from the same counter, so the one started last wins. An
    // outdated run returns without clearing _loading, which by then belongs to the newer run.
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    notify();
    const QString base = path();
    try {
        access();
        ApiClient &client = _session->client();
        Json record = Json::object();
        // An unreadable record is logged by the store and offers nothing to recover.
        const DeviceDraftRecord found = co_await DeviceDraftStore::of(*_session).read(_name);
        if (!self) co_return;
        if (found.readable()) record = api::object(found.value);

        const JsonValues stored(record);
        const Json held = stored.obj("pending");
        // A held write comes back with the values and answers it was made from. retry() can then
        // send it under its old key.
        if (!held.empty()) {
            // The write's outcome is unknown: the server is not read until it is settled.
            if (closed()) {
                _loading = false;
                co_return;
            }
            if (!_generation.isCurrent(generation)) co_return;
            _pending = held;
            _values = stored.obj("values");
            _answers = stored.obj("answers");
            if (stored.number("id") >= 1) _id = stored.number("id");
            _message = draftText(kNeedsConfirmation);
            _loading = false;
            notify();
            co_return;
        }
        // A new request that was created earlier continues as that request.
        if (!_id && stored.number("id") > 0) _id = stored.number("id");

        // A bonus request with id 42 is read from "/api/v1/me/requests/bonus/42", a new one from
        // ".../bonus/options", and a new profile change from "/api/v1/me/info-changes/fields".
        QString address = base;
        if (_id) address += QLatin1Char('/') + QString::number(*_id);
        else address += isProfile() ? QStringLiteral("/fields") : QStringLiteral("/options");
        const Json reply = co_await client.request(address);
        if (!self) co_return;
        if (closed()) {
            _loading = false;
            co_return;
        }
        if (!_generation.isCurrent(generation)) co_return;

        if (_id) {
            accept(JsonValues(reply).obj("item"));
            // A request that can no longer be edited needs no choices, so the second read is
            // skipped.
            if (JsonValues(_item).flag("can_edit")) {
                const Json options = co_await client.request(base + QStringLiteral("/options"));
                if (!self) co_return;
                if (closed()) {
                    _loading = false;
                    co_return;
                }
                if (!_generation.isCurrent(generation)) co_return;
                _options = api::object(options);
            }
        } else if (isProfile()) {
            Json options = api::object(reply);
            // The profile reply is reshaped to look like the other areas' options: can_create
            // opens editing, and each field's "kind" and "current" are copied to "type" and
            // "value".
            options["can_create"] = true;
            Json fields = Json::array();
            Json answers = Json::object();
            for (const Json &field : JsonValues(reply).list("fields")) {
                const JsonValues read(field);
                Json copy = field;
                copy["type"] = read.textUtf8("kind");
                copy["value"] = read.value("current");
                fields.push_back(std::move(copy));
                // Answers start out equal to the current values, so save() finds a difference only
                // where the user changed something.
                answers[read.textUtf8("key")] = read.value("current");
            }
            Json preparation = Json::object();
            preparation["fields"] = std::move(fields);
            options["preparation"] = std::move(preparation);
            _options = std::move(options);
            _answers = std::move(answers);
        } else {
            _options = api::object(reply);
            _values = JsonValues(reply).obj("defaults");
            _answers = Json::object();
        }
        // The stored copy is only offered: the form shows the server's state until restore() or
        // discardRecovery() is called.
        if (!record.empty()) _recovery = record;
    } catch (...) {
        if (!self) co_return;
        if (closed()) {
            _loading = false;
            co_return;
        }
        if (!_generation.isCurrent(generation)) co_return;
        const std::exception_ptr failure = std::current_exception();
        _error = api::errorText(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &refused) {
            // After one of these answers the loaded data must not stay on show or editable. Other
            // failures, such as a lost connection, keep what was there.
            if (refused.status() == 401 || refused.status() == 403 || refused.status() == 404) {
                _item = Json::object();
                _options = Json::object();
            }
        } catch (...) {
        }
    }
    if (_generation.isCurrent(generation)) _loading = false;
    notify();
}

// Replaces values and answers with the server's, including anything typed since, so it belongs
// after a confirmed reply. Clearing _stale opens editing again after a conflict.
void RequesterDraft::accept(const Json &item) {
    _item = api::object(item);
    const JsonValues read(_item);
    if (read.number("id") >= 1) _id = read.number("id");
    _values = read.obj("data");
    _answers = JsonValues(read.obj("preparation")).obj("values");
    _changed = false;
    _stale = false;
}

// ---- Recovery ----

QCoro::Task<> RequesterDraft::restore() {
    if (!editable() || !_recovery) co_return;
    QPointer self(this);
    // A copy, because _recovery is reset below while the recovered answers and values are still
    // being used across a suspension.
    const Json recovered = *_recovery;
    const QString revision = draftTextOf(draftMember(recovered, "revision"));
    // A new request outside the profile area has no revision to meet, so its record always fits. A
    // profile change is compared with the revision of its options.
    const bool fitsItem = !_id || revision == draftTextOf(draftMember(_item, "revision"));
    const bool fitsProfile = !isProfile() || revision == draftTextOf(draftMember(_options, "revision"));
    if (!fitsItem || !fitsProfile) {
        // Kept, so that its text can still be read and copied.
        _message = draftText(kChangedSince);
        notify();
        co_return;
    }
    _values = JsonValues(recovered).obj("values");
    if (!_id && !isProfile()) {
        // The choices depend on the recovered employee, form or type, so they are read again.
        // preserve keeps the defaults in the reply from overwriting recovered values.
        RequesterContextOptions options{.preserve = true};
        co_await contextOptions(_values, options);
        if (!self || closed()) co_return;
    }
    _answers = JsonValues(recovered).obj("answers");
    _recovery.reset();
    _changed = true;
    _message = draftText(kRestored);
    notify();
    co_await persistShown();
}

void RequesterDraft::discardRecovery() {
    _recovery.reset();
    // Removes the stored record as well, otherwise the next load would offer it again. The removal
    // is not awaited.
    if (!closed()) async::spawn(persist(RequesterPersist{.clear = true}));
    notify();
}

// ---- Editing ----

void RequesterDraft::update(const Change &change) {
    // A change that arrives while loading, sending or holding a write is dropped without a
    // message.
    if (!editable()) return;
    change(_values, _answers);
    _changed = true;
    // Errors and messages belong to the state before this edit.
    _fieldErrors = Json::object();
    _message.clear();
    notify();
    persistSoon();
}

void RequesterDraft::setImage(QString fileName, QByteArray bytes) {
    _photo = RequesterPhoto{std::move(fileName), std::move(bytes)};
    notify();
}

void RequesterDraft::clearImage() {
    _photo.reset();
    notify();
}

// An editable field without an answer is sent as null and not left out. With a answered "x", b
// unanswered and c read-only, the answers are {"a": "x", "b": null}. File fields are skipped.
Json RequesterDraft::body() const {
    Json body = _values.is_object() ? _values : Json::object();
    Json answers = Json::object();
    for (const Json &field : JsonValues(preparation()).list("fields")) {
        const JsonValues read(field);
        if (!read.flag("editable") || read.text("type") == QLatin1String("file")) continue;
        const std::string key = read.textUtf8("key");
        const auto answer = _answers.find(key);
        answers[key] = answer == _answers.end() ? Json() : *answer;
    }
    body["answers"] = std::move(answers);
    // The revision tells the server which state was edited. A request that is not created yet has
    // none.
    if (_id) body["revision"] = draftMember(_item, "revision");
    return body;
}

// ---- Writes ----

QCoro::Task<bool> RequesterDraft::save() {
    if (!editable()) co_return false;
    const QString base = path();
    if (!isProfile()) {
        // The first save creates the request on the collection path with POST; later ones replace
        // it under its id with PUT.
        const QString address = _id ? base + QLatin1Char('/') + QString::number(*_id) : base;
        RequesterMutate options{.method = _id ? QStringLiteral("PUT") : QStringLiteral("POST")};
        Json saveBody = body();
        co_return co_await mutate(address, std::move(saveBody), QStringLiteral("save"), std::move(options));
    }
    Json changes = Json::object();
    for (const Json &field : JsonValues(preparation()).list("fields")) {
        const JsonValues read(field);
        if (!read.flag("editable") || read.text("kind") == QLatin1String("image")) continue;
        const std::string key = read.textUtf8("key");
        const Json &answer = draftMember(_answers, key.c_str());
        // Compared as text, so the number 5 and the text "5" count as unchanged. Only real
        // differences are sent.
        if (draftTextOf(answer) != read.text("current")) changes[key] = answer;
    }
    // A picked photo is enough on its own: this path is taken even when no field changed.
    if (_photo) {
        RequesterPhoto photo = *_photo;
        co_return co_await submitWithImage(std::move(changes), std::move(photo));
    }
    if (changes.empty()) {
        _error = draftText(kNoProfileChange);
        notify();
        co_return false;
    }
    Json profileBody = Json::object();
    profileBody["fields"] = std::move(changes);
    profileBody["revision"] = draftMember(_options, "revision");
    co_return co_await mutate(base, std::move(profileBody), QStringLiteral("profile"));
}

QCoro::Task<bool> RequesterDraft::transition(QString action) {
    // Unsaved edits block the action, since the server would otherwise act on the last saved state
    // and not on what the form shows.
    if (closed() || _sending || _pending || _upload || _changed || !_id) co_return false;
    // The action names its own permission flag: "submit" needs "can_submit" on the item.
    if (!JsonValues(_item).flag("can_" + action.toStdString())) co_return false;
    Json transitionBody = Json::object();
    transitionBody["revision"] = draftMember(_item, "revision");
    const QString address = path() + QLatin1Char('/') + QString::number(*_id) + QLatin1Char('/') + action;
    co_return co_await mutate(address, std::move(transitionBody), std::move(action));
}

QCoro::Task<bool> RequesterDraft::mutate(QString path, Json body, QString action, RequesterMutate options) {
    // One write at a time: a new one would overwrite the held one and lose the key needed to
    // confirm it.
    if (closed() || _sending || _pending || _upload) co_return false;
    // Made once: every send of this write, also after a restart, goes under this key.
    _pending = PendingAction::make(std::move(path), std::move(body), std::move(action), std::move(options.method)).toJson();
    co_return co_await sendPending();
}

QCoro::Task<bool> RequesterDraft::sendPending() {
    if (!_pending) co_return false;
    QPointer self(this);
    _sending = true;
    _error.clear();
    _fieldErrors = Json::object();
    notify();

    // Rebuilt from the stored form and kept apart from _pending, which is reset below while the
    // action's name is still needed.
    const PendingAction action = PendingAction::fromJson(*_pending);
    const QString base = path();
    // Separates failures before the send from those after it. Before it, nothing can have reached
    // the server, so the write may be dropped whatever the error is.
    bool mayHaveGone = false;
    try {
        access();
        const PendingActionPaths paths{.collection = base,
                                       .recordActions = {QStringLiteral("submit"), QStringLiteral("cancel")},
                                       .fieldFiles = true};
        // The action may come from a device record, so its path and kind are checked before it is
        // sent.
        if (!action.acceptedBy(paths)) throw FormatException(draftText(kNotRecovered));
        // On the device before it goes out: a crash in between leaves the same write to retry.
        co_await persist();
        if (!self) co_return false;
        if (closed()) {
            _sending = false;
            co_return false;
        }
        ApiClient &client = _session->client();
        mayHaveGone = true;
        PendingAction::ReplyCheck check = isProfile() ? PendingAction::ReplyCheck(checkProfileReply)
                                                      : PendingAction::ReplyCheck(checkItemReply);
        const Json reply = co_await action.send(client, _write, std::move(check));
        if (!self) co_return false;
        if (closed()) {
            // The write stays in the device record, to be confirmed by a retry.
            _sending = false;
            co_return false;
        }
        // Dropped only now that the reply confirmed it: a reply that does not keeps its key.
        _pending.reset();
        // The reply to a profile change names only its id and carries no item, so there is nothing
        // to accept.
        if (isProfile()) {
            _changed = false;
            _message = draftText(kProfileSubmitted);
        } else {
            accept(JsonValues(reply).obj("item"));
            if (action.action == QLatin1String("save") || action.action == QLatin1String("file")) {
                _message = draftText(kSaved);
            } else {
                _message = QStringLiteral("Request ") +
                           (action.action == QLatin1String("submit") ? QStringLiteral("submitted")
                                                                     : QStringLiteral("cancelled")) +
                           QLatin1Char('.');
            }
        }
        try {
            const RequesterPersist removal{.clear = true};
            co_await persist(removal);
        } catch (...) {
            // The write is confirmed; a record left behind only repeats it under the same key,
            // which the server answers with its first reply.
        }
        if (!self) co_return false;
        // Options are empty here when the draft was opened with a held write, because load() then
        // returned before reading the server. An editable form needs them now.
        if (!isProfile() && JsonValues(_item).flag("can_edit") && _options.empty() && !closed()) {
            try {
                const Json options = co_await client.request(base + QStringLiteral("/options"));
                if (!self) co_return false;
                if (!closed()) _options = api::object(options);
            } catch (...) {
                // The form still works from the item; the options come with the next load.
            }
            if (!self) co_return false;
        }
        _sending = false;
        notify();
        co_return true;
    } catch (...) {
        if (!self) co_return false;
        if (closed()) {
            _sending = false;
            co_return false;
        }
        const std::exception_ptr failure = std::current_exception();
        // Uncertain keeps _pending, so retry() repeats the same write. A definite refusal drops
        // it, and the form can be edited and saved as a new write.
        if (mayHaveGone && business::isUncertainBusinessWrite(failure)) {
            _error = draftText(kUnconfirmed);
        } else {
            _pending.reset();
            _error = api::errorText(failure);
        }
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &refused) {
            _fieldErrors = refused.fields().is_object() ? refused.fields() : Json::object();
            // A conflict means the request changed on the server. Editing stays closed until
            // accept() takes in a fresh item.
            if (refused.status() == 409) _stale = true;
        } catch (...) {
        }
    }
    try {
        // Brings the device in line with the outcome: the record still holds the pending write if
        // it is unconfirmed, and just the values and answers if it was refused.
        co_await persist();
    } catch (...) {
        // What the device holds is the record before this attempt; the error shown is the write's.
    }
    if (!self) co_return false;
    _sending = false;
    notify();
    co_return false;
}

// The single way to settle a held write, whether it is the photo upload or a JSON write.
QCoro::Task<bool> RequesterDraft::retry() {
    if (_sending || closed()) co_return false;
    if (_upload) co_return co_await sendUpload();
    if (!_pending) co_return false;
    co_return co_await sendPending();
}

QCoro::Task<bool> RequesterDraft::submitWithImage(Json changes, RequesterPhoto photo) {
    if (_sending) co_return false;
    FormFields fields;
    for (auto it = changes.begin(); changes.is_object() && it != changes.end(); ++it) {
        // Form fields are flat, so each change is named with its key in brackets: "phone" is sent
        // as "fields[phone]".
        fields.emplace_back(QStringLiteral("fields[") + json::toQString(it.key()) + QLatin1Char(']'),
                            draftTextOf(it.value()));
    }
    const Json &revision = draftMember(_options, "revision");
    if (!revision.is_null()) fields.emplace_back(QStringLiteral("revision"), draftTextOf(revision));
    // What makes a resend the same upload: its fields and its photo.
    Json named = Json::array();
    for (const auto &[name, value] : fields) named.push_back(Json::array({name.toStdString(), value.toStdString()}));
    // A digest stands for the photo, so the signature stays short and still differs when the bytes
    // do.
    const QByteArray digest = QCryptographicHash::hash(photo.bytes, QCryptographicHash::Sha256).toHex();
    const Json signature =
        Json::array({"POST", requester::kProfilePath, named, photo.fileName.toStdString(), digest.toStdString()});
    auto upload = std::make_shared<const HeldUpload>(
        HeldUpload{json::toQString(json::dump(signature)), std::move(fields), std::move(photo)});
    if (_upload && _upload->signature != upload->signature) {
        // Another change while the last one may have been filed: that one is settled first.
        _error = business::retryFirstMessage();
        notify();
        co_return false;
    }
    // If the same upload is already held, that one is sent again and the new copy is dropped.
    if (!_upload) _upload = std::move(upload);
    co_return co_await sendUpload();
}

QCoro::Task<bool> RequesterDraft::sendUpload() {
    QPointer self(this);
    // A share of its own keeps the fields and bytes alive for this attempt, even after _upload is
    // reset.
    const std::shared_ptr<const HeldUpload> upload = _upload;
    _sending = true;
    _error.clear();
    _fieldErrors = Json::object();
    notify();
    bool mayHaveGone = false;
    try {
        access();
        ApiClient *client = &_session->client();
        // mayHaveGone is captured by reference. That holds because send() is awaited in this same
        // coroutine, whose frame keeps the variable. It turns true only when the upload is really
        // started.
        BusinessWrite::Start start = [client, upload, &mayHaveGone](const QString &requestId) {
            mayHaveGone = true;
            return uploadProfileChange(client, upload->fields, upload->photo, requestId);
        };
        co_await _uploadWrite.send(upload->signature, std::move(start));
        if (!self) co_return false;
        if (closed()) {
            _sending = false;
            co_return false;
        }
        _upload.reset();
        _photo.reset();
        _changed = false;
        _message = draftText(kProfileSubmitted);
        // Filed: the device copy must not come back as a recovery.
        try {
            const RequesterPersist removal{.clear = true};
            co_await persist(removal);
        } catch (...) {
            // A copy left behind is offered for restoring at worst.
        }
        if (!self) co_return false;
        _sending = false;
        notify();
        co_return true;
    } catch (...) {
        if (!self) co_return false;
        if (closed()) {
            _sending = false;
            co_return false;
        }
        // Held while an attempt may have filed it; an upload refused before it went out, or
        // answered with a refusal, is over.
        const bool inDoubt = _uploadWrite.uncertain();
        if (!inDoubt) _upload.reset();
        // The two flags answer different questions. If a retry fails in access(), an earlier
        // attempt may still be in doubt, so the upload stays held, but the message shown is the
        // reason this attempt did not start.
        _error = mayHaveGone && inDoubt ? draftText(kUnconfirmed) : api::errorText(std::current_exception());
    }
    _sending = false;
    notify();
    co_return false;
}

// ---- Options of a new request ----

QCoro::Task<> RequesterDraft::contextOptions(Json values, RequesterContextOptions options) {
    // Only for a request without an id. Once it exists, its context comes from the item.
    if (closed() || _sending || _pending || _upload || _id) co_return;
    QPointer self(this);
    const uint64_t generation = _generation.next();
    _loading = true;
    notify();
    query::Pairs pairs;
    for (const char *name : {"user_id", "increment_form_id", "bonus_request_type_id"}) {
        // Choices not made yet are left out: user_id 7 with no form gives "user_id=7" and no empty
        // parameter.
        const Json &value = draftMember(values, name);
        if (!value.is_null()) pairs.emplace_back(QString::fromLatin1(name), draftTextOf(value));
    }
    const QString address = path() + QStringLiteral("/options?") + query::form(pairs);
    const bool preserve = options.preserve;
    try {
        const Json reply = co_await _session->client().request(address);
        if (!self) co_return;
        if (!closed() && _generation.isCurrent(generation)) {
            _options = api::object(reply);
            // Starts from the caller's values and lays the defaults over them. With notes "a" and
            // a default of "", preserve keeps "a", while a plain context change ends with "".
            Json merged = api::object(values);
            const Json defaults = JsonValues(reply).obj("defaults");
            for (auto it = defaults.begin(); it != defaults.end(); ++it) {
                // A restore keeps what it restores; the defaults only fill what it lacks.
                if (preserve && merged.contains(it.key())) continue;
                merged[it.key()] = it.value();
            }
            _values = std::move(merged);
            // The fields may differ under the new context, so old answers are dropped unless a
            // restore is under way.
            if (!preserve) _answers = Json::object();
            _changed = true;
            _error.clear();
            // Awaited inside the try block, so a failed device write also ends up as the shown
            // error.
            co_await persist();
            if (!self) co_return;
        }
    } catch (...) {
        if (!self) co_return;
        if (!closed() && _generation.isCurrent(generation)) _error = api::errorText(std::current_exception());
    }
    // An outdated run leaves the flag to the newer one.
    if (_generation.isCurrent(generation)) _loading = false;
    notify();
}
