/*
 * Keeps one self-review form in step between the server's record, the edits in memory and a copy
 * on the device. load() writes unsaved edits to the device, reads the server, then either lays the
 * device copy over the form or sets it aside as a recovery. Edits change memory at once and spawn
 * a device write; save() writes the copy, sends the same snapshot and removes the copy once the
 * reply confirms it. The object or its session can go while a coroutine waits, so a QPointer is
 * tested before members are touched again.
 */
#include "core/employee_review/employee_review.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"

#include <QSet>
#include <utility>

namespace {

QString reviewText(const char *text) { return QString::fromUtf8(text); }

// A revision as the client compares it: its text form, for a text or a whole number only.
QString revisionOf(const Json &map) {
    const Json &revision = JsonValues(map).value("revision");
    // A revision of 3 and one of "3" compare equal, as both become the text 3. A real number, a
    // boolean, a list, a map or null gives an empty text, which confirms() takes as no revision.
    if (!revision.is_string() && !revision.is_number_integer() && !revision.is_number_unsigned()) return {};
    return json::toQString(json::textForm(revision));
}

// A record names the appraisal asked for and a revision.
bool confirms(const Json &record, int64_t appraisalId) {
    return JsonValues(record).number("id") == appraisalId && !revisionOf(record).isEmpty();
}

// A goal's id as the goal entries are keyed: its text read as a whole number, 0 when it is none.
std::string goalKey(const Json &goal) { return std::to_string(JsonValues(goal).number("id")); }

// Rethrows the stored failure to get at its type. -1 stands for a failure that is no ApiException,
// so it matches none of the statuses the callers test for.
int statusOf(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &refused) {
        return refused.status();
    } catch (...) {
    }
    return -1;
}

// The statuses on which load() and save() empty the form instead of leaving the review's content
// on screen.
bool refusesAccount(int status) { return status == 401 || status == 403 || status == 404; }

bool isFormatError(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FormatException &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// The appraisal's id is part of the device name, so that the copies of two appraisals do not
// replace each other: 7 gives "employee.self-review.7".
EmployeeReview::EmployeeReview(Session &session, int64_t appraisalId, QObject *parent)
    : Notifier(parent), _session(&session), _appraisalId(appraisalId),
      _name(QStringLiteral("employee.self-review.") + QString::number(appraisalId)) {}

EmployeeReview::~EmployeeReview() = default;

// ---- State ----

bool EmployeeReview::closed() const { return _disposed || !_session || _session->isClosed(); }

// Stays silent once closed, so a coroutine that ends late may call it without a test of its own.
void EmployeeReview::notify() {
    if (closed()) return;
    notifyChanged();
}

QString EmployeeReview::key() const { return _session ? _session->keyPrefix() + _name : _name; }

QString EmployeeReview::path() const {
    return QStringLiteral("/api/v1/me/appraisals/") + QString::number(_appraisalId) + QStringLiteral("/self-review");
}

bool EmployeeReview::editable() const {
    // A save in doubt keeps this false until load() takes a server record; otherwise a second save
    // could go out while the outcome of the first is unknown.
    if (closed() || _loading || _saving || _unconfirmed) return false;
    return JsonValues(_review).flag("can_edit");
}

void EmployeeReview::dispose() {
    _disposed = true;
    // A load() still waiting for a reply finds its generation stale and applies nothing.
    _generation.invalidate();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

void EmployeeReview::clearForm() {
    // Counts like a record taken, so that a view rebuilds and lets go of the old fields.
    ++_records;
    _review = Json::object();
    _answers = Json::object();
    _goals = Json::object();
    _recovery.reset();
}

Json EmployeeReview::snapshot() const {
    Json record = Json::object();
    // The revision of the server record the edits were made on; load() later compares it to tell
    // whether the copy still fits.
    record["revision"] = JsonValues(_review).value("revision");
    record["answers"] = _answers;
    record["goals"] = _goals;
    return record;
}

// Replaces the answers and goal updates whole, so edits the record lacks are lost from memory.
// load() therefore has its copy in hand before the call, and save() has sent its own.
void EmployeeReview::accept(const Json &record) {
    ++_records;
    _review = api::object(record);
    const JsonValues read(_review);
    _answers = read.obj("answers");
    _goals = Json::object();
    for (const Json &goal : read.list("goals")) {
        const JsonValues entry(goal);
        Json update = Json::object();
        update["self_status"] = entry.value("self_status");
        update["self_comment"] = entry.value("self_comment");
        // Keyed by the id as text, the form updateGoal() looks up: goal 12 sits under "12".
        _goals[goalKey(goal)] = std::move(update);
    }
}

// ---- Device copy ----

QCoro::Task<> EmployeeReview::persist() {
    if (closed()) return async::done();
    // The record is taken now; the store runs the writes of the name in the order asked, a newer
    // one replacing a write that has not started.
    return _session->trackLocalWrite(DeviceDraftStore::of(*_session).write(_name, snapshot()));
}

// Runs detached from the edit that asked for it, so a failed device write is caught here and shown
// through _error instead of being passed on.
QCoro::Task<> EmployeeReview::persistShown(bool prefixed) {
    QPointer self(this);
    try {
        co_await persist();
    } catch (...) {
        if (!self || closed()) co_return;
        const QString text = api::errorText(std::current_exception());
        _error = prefixed ? reviewText(kDeviceWriteFailed) + text : text;
        notify();
    }
}

// ---- Loading ----

QCoro::Task<> EmployeeReview::load() {
    if (closed() || _saving) co_return;
    QPointer self(this);
    // A second load may start while one still waits. It makes the earlier one stale, so only the
    // latest applies its record or resets _loading.
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    notify();
    const QString name = _name;
    QString warning;
    // The answers the device could not take: they stand in for its copy below.
    std::optional<Json> unsaved;
    try {
        if (_dirty) {
            // The device first holds the latest answers, so that they come back after the reload.
            try {
                co_await persist();
            } catch (...) {
                if (!self) co_return;
                warning = reviewText(kDeviceWriteFailed) + api::errorText(std::current_exception());
                // Taken while the edits are still in memory, since accept() replaces them further
                // down.
                unsaved = snapshot();
            }
            if (!self) co_return;
        }
        if (closed()) {
            // When a newer load has started, the flag is that one's to reset.
            if (_generation.isCurrent(generation)) _loading = false;
            co_return;
        }
        if (!_session->can(QString::fromLatin1(kPermission))) {
            // Emptied before the throw, so that a review shown earlier goes too, although no
            // request is sent.
            clearForm();
            throw FormatException(reviewText(kUnavailable));
        }
        const Json reply = co_await _session->client().request(path());
        if (!self) co_return;
        DeviceDraftRecord found;
        bool unreadable = false;
        // After a failed write the device holds at best older answers than those in memory, so it
        // is not read.
        if (!unsaved && !closed()) {
            try {
                found = co_await DeviceDraftStore::of(*_session).read(name);
            } catch (...) {
                // A store that cannot be read offers nothing, like a copy that cannot be: the
                // server's form is shown all the same.
                unreadable = true;
            }
            if (!self) co_return;
        }
        if (closed() || !_generation.isCurrent(generation)) {
            if (_generation.isCurrent(generation)) _loading = false;
            co_return;
        }

        const Json record = JsonValues(reply).obj("review");
        // Tested before accept(), so that a reply without a usable form does not replace the one
        // on screen.
        if (!confirms(record, _appraisalId) || !JsonValues(record).value("fields").is_array()) {
            throw FormatException(reviewText(kNoForm));
        }
        accept(record);
        _dirty = false;
        // The record shows what the server holds, which settles a save in doubt and unlocks the
        // form.
        _unconfirmed = false;
        _recovery.reset();

        std::optional<Json> copy = std::move(unsaved);
        if (!copy && (unreadable || found.state == DeviceDraftRecord::State::Unreadable)) {
            _error = reviewText(kUnreadableDraft);
        } else if (!copy && found.readable()) {
            copy = api::object(found.value);
        }
        if (copy) {
            // A copy made on revision 4 goes over the form while the server still has 4 and the
            // review can be edited. With the server at 5, or the review no longer editable, the
            // server's answers stay and the copy waits as a recovery.
            const bool sameRevision = revisionOf(*copy) == revisionOf(_review);
            if (sameRevision && JsonValues(_review).flag("can_edit")) {
                const JsonValues kept(*copy);
                _answers = kept.obj("answers");
                _goals = kept.obj("goals");
                _dirty = true;
                // Only a copy read back from the device was restored from it; answers kept in
                // memory simply stay on screen.
                if (warning.isEmpty()) _message = reviewText(kRestored);
            } else {
                _recovery = std::move(*copy);
            }
        }
        if (!warning.isEmpty()) _error = warning;
    } catch (...) {
        if (!self) co_return;
        if (!closed() && _generation.isCurrent(generation)) {
            const std::exception_ptr failure = std::current_exception();
            _error = api::errorText(failure);
            // A malformed reply clears the form only when no review is held; with one on screen,
            // its answers stay in place.
            if (refusesAccount(statusOf(failure)) || (isFormatError(failure) && _review.empty())) clearForm();
        }
    }
    if (!self) co_return;
    if (_generation.isCurrent(generation)) _loading = false;
    notify();
}

// ---- Editing ----

void EmployeeReview::updateAnswer(const QString &fieldKey, Json value) {
    if (!editable()) return;
    _answers[fieldKey.toStdString()] = std::move(value);
    _dirty = true;
    _message.clear();
    notify();
    // Memory is changed before the spawn, so the snapshot this write takes includes the new value.
    async::spawn(persistShown(true));
}

void EmployeeReview::updateGoal(int64_t goalId, const QString &key, Json value) {
    if (!editable()) return;
    const std::string id = std::to_string(goalId);
    // Starts from the goal's current entry, so that a new "self_comment" does not drop its
    // "self_status".
    Json entry = JsonValues(_goals).obj(id);
    entry[key.toStdString()] = std::move(value);
    _goals[id] = std::move(entry);
    _dirty = true;
    _message.clear();
    notify();
    async::spawn(persistShown(true));
}

void EmployeeReview::restoreRecovery() {
    if (!editable() || !_recovery) return;
    const JsonValues read(_review);
    QSet<std::string> fieldKeys;
    for (const Json &field : read.list("fields")) fieldKeys.insert(JsonValues(field).textUtf8("key"));
    QSet<std::string> goalIds;
    for (const Json &goal : read.list("goals")) goalIds.insert(goalKey(goal));

    // Merges key by key into the current answers, and drops keys the form no longer has, since a
    // save would send them. With fields a and b in the form and a and c in the recovery, a is
    // taken over, b keeps its present answer and c is left out.
    const JsonValues saved(*_recovery);
    Json answers = _answers.is_object() ? _answers : Json::object();
    const Json savedAnswers = saved.obj("answers");
    for (auto it = savedAnswers.begin(); it != savedAnswers.end(); ++it) {
        if (fieldKeys.contains(it.key())) answers[it.key()] = it.value();
    }
    Json goals = _goals.is_object() ? _goals : Json::object();
    const Json savedGoals = saved.obj("goals");
    for (auto it = savedGoals.begin(); it != savedGoals.end(); ++it) {
        if (goalIds.contains(it.key())) goals[it.key()] = it.value();
    }
    _answers = std::move(answers);
    _goals = std::move(goals);
    _recovery.reset();
    _dirty = true;
    _message = reviewText(kRecoveryRestored);
    notify();
    // Stores the merged answers under the current revision, so a later load() applies them
    // directly while the server stays at that revision.
    async::spawn(persistShown(false));
}

// ---- Saving ----

QCoro::Task<> EmployeeReview::save(bool submit) {
    if (!editable()) co_return;
    QPointer self(this);
    // Set before the first wait: editable() turns false and load() returns at once, so no edit,
    // second save or reload comes between the snapshot and its reply.
    _saving = true;
    _error.clear();
    _message.clear();
    notify();
    Json body = snapshot();
    body["submit"] = submit;
    const QString name = _name;

    // The device copy goes first. When it cannot be written nothing has gone out and the answers
    // are on screen: the save goes ahead, and only a failed save keeps the warning.
    QString warning;
    try {
        co_await persist();
    } catch (...) {
        if (!self) co_return;
        warning = reviewText(kDeviceWriteFailed) + api::errorText(std::current_exception());
    }
    if (!self) co_return;
    if (closed()) {
        _saving = false;
        co_return;
    }

    try {
        ApiClient &client = _session->client();
        // A write of its own per attempt: a fresh request id every time, never resent.
        BusinessWrite write;
        BusinessWriteOptions options{.body = std::move(body)};
        const Json reply = co_await write.run(client, path(), std::move(options));
        if (!self) co_return;
        if (closed()) {
            _saving = false;
            co_return;
        }
        const Json record = JsonValues(reply).obj("review");
        // Thrown inside the try, so an unconfirmed success is handled by the same branch as a
        // failed request.
        if (!confirms(record, _appraisalId)) {
            throw ApiException(200, QString::fromLatin1(api::kInvalidResponseCode), reviewText(kSaveUnconfirmed));
        }
        // Brings in the revision of the saved record, so that the next edit's device copy is tied
        // to it.
        accept(record);
        _dirty = false;
        _recovery.reset();
    } catch (...) {
        if (!self) co_return;
        if (!closed()) {
            const std::exception_ptr failure = std::current_exception();
            const int status = statusOf(failure);
            const bool inDoubt = status == 409 || business::isUncertainBusinessWrite(failure);
            // Only the lock is added here. _dirty and the device copy stay as they are, so a
            // reload can restore the answers or offer them as a recovery.
            if (inDoubt) _unconfirmed = true;
            QString text = api::errorText(failure);
            if (inDoubt) text += reviewText(kReloadToCheck);
            _error = warning.isEmpty() ? text : warning + QLatin1Char(' ') + text;
            if (refusesAccount(status)) clearForm();
        }
        _saving = false;
        notify();
        // Leaves ahead of the removal below, so a failed save keeps its device copy.
        co_return;
    }

    _message = reviewText(submit ? kSubmitted : kSaved);
    // The store runs this after every write of the name asked before it.
    try {
        // _saving stays set until the removal ends, so no edit can queue a newer copy in the
        // meantime.
        co_await _session->trackLocalWrite(DeviceDraftStore::of(*_session).remove(name));
    } catch (...) {
        if (!self) co_return;
        // The save itself stands and its message stays. The copy left behind carries the revision
        // from before the save, so once the server has moved on a load offers it as a recovery
        // instead of applying it.
        _error = reviewText(kDraftNotRemoved);
    }
    if (!self) co_return;
    _saving = false;
    notify();
}
