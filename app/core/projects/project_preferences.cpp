/*
 * Keeps an account's starred and recent projects in memory and writes them to the store as one
 * JSON record. Every change goes through change(), which first waits for load(), edits the lists,
 * notifies and then queues a save of both lists. The coroutines may resume after the object is
 * gone or its session closed, so they check for both before touching members or going on.
 */
#include "core/projects/project_preferences.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/json.h"
#include "core/store/storage.h"

#include <QPointer>
#include <cmath>

namespace {

// The ids of one list of the record: numbers only, cut to their whole part, above 0, each once,
// in order. Anything else than a list (or a missing key) is a fault of the record.
QList<int64_t> idsOf(const Json &record, const char *key) {
    if (!record.contains(key)) return {};
    const Json &list = record.at(key);
    if (!list.is_array()) throw std::invalid_argument("not a list");
    QList<int64_t> ids;
    for (const Json &value : list) {
        if (!value.is_number()) continue;
        // 2.9 counts as 2, and 0.5 becomes 0 and is skipped. The bound keeps the conversion to
        // int64_t in range, and the negated test also turns away NaN.
        const double whole = std::trunc(value.get<double>());
        if (!(whole > 0) || whole > 9.0e15) continue;
        const auto id = static_cast<int64_t>(value.is_number_integer() ? value.get<int64_t>() : int64_t(whole));
        if (id > 0 && !ids.contains(id)) ids.append(id);
    }
    return ids;
}

QString recordText(const QList<int64_t> &starred, const QList<int64_t> &recents) {
    Json record = {{"starred", Json::array()}, {"recents", Json::array()}};
    for (const int64_t id : starred) record["starred"].push_back(id);
    for (const int64_t id : recents) record["recents"].push_back(id);
    return json::toQString(json::dump(record));
}

// Takes everything by value, so the write needs nothing of the object that queued it.
QCoro::Task<> save(std::shared_ptr<Store> store, QString key, QString text) { co_await store->write(key, text); }

} // namespace

ProjectPreferences::ProjectPreferences(std::shared_ptr<Store> store, QString key, IsClosed isClosed,
                                       TrackWrite trackWrite, QObject *parent)
    : Notifier(parent), _store(std::move(store)), _key(std::move(key)), _isClosed(std::move(isClosed)),
      _trackWrite(std::move(trackWrite)) {}

ProjectPreferences *ProjectPreferences::of(Session &session, QObject *parent) {
    QPointer<Session> owner(&session);
    return new ProjectPreferences(
        session.sharedStore(), session.keyPrefix() + QLatin1String(kKey),
        [owner] { return !owner || owner->isClosed(); },
        [owner](QCoro::Task<> write) { return owner ? owner->trackLocalWrite(std::move(write)) : std::move(write); },
        parent);
}

bool ProjectPreferences::ended() const { return _disposed || (_isClosed && _isClosed()); }

QCoro::Task<bool> ProjectPreferences::readRecord() {
    QPointer self(this);
    std::optional<QString> stored;
    try {
        stored = co_await _store->read(_key);
    } catch (...) {
        co_return false;
    }
    // Tested before ended(), which reads members.
    if (!self) co_return false;
    if (!stored || ended()) co_return true;
    try {
        const std::optional<Json> record = json::decode(stored->toUtf8());
        if (!record || !record->is_object()) co_return true;
        // Both lists are parsed before either is assigned, so a fault in "recents" leaves the
        // starred list untouched too.
        QList<int64_t> starred = idsOf(*record, "starred");
        QList<int64_t> recents = idsOf(*record, "recents");
        if (recents.size() > kMaxRecents) recents.resize(kMaxRecents);
        _starred = std::move(starred);
        _recents = std::move(recents);
    } catch (...) {
        // A record that does not decode leaves the lists as they were.
    }
    co_return true;
}

QCoro::Task<> ProjectPreferences::load() {
    if (!_load) {
        // Set before the first wait, so that a call arriving during the read takes the other
        // branch and does not read again.
        _load.emplace();
        QPointer self(this);
        // A copy in the coroutine's frame: it can still be completed when the object went away
        // during the read.
        async::Completer<> done = *_load;
        const bool read = co_await readRecord();
        if (self) {
            _unread = !read;
            if (!ended()) notifyChanged();
        }
        done.complete();
        co_return;
    }
    co_await _load->future();
}

QCoro::Task<> ProjectPreferences::opened(int64_t projectId) { return change(Change::Opened, projectId); }

QCoro::Task<> ProjectPreferences::toggle(int64_t projectId) { return change(Change::Toggled, projectId); }

QCoro::Task<> ProjectPreferences::change(Change kind, int64_t projectId) {
    QPointer self(this);
    co_await load();
    if (!self || ended()) co_return;
    // The record could not be read: read it again, so that what is saved starts from what the
    // device holds and never from nothing.
    bool readable = !_unread;
    if (!readable) {
        readable = co_await readRecord();
        if (!self || ended()) co_return;
        _unread = !readable;
    }
    if (kind == Change::Opened) {
        // Removed first so that a project opened again moves to the front and is not listed twice.
        // A new one on top of 20 makes 21, and the resize drops the oldest.
        _recents.removeAll(projectId);
        _recents.prepend(projectId);
        if (_recents.size() > kMaxRecents) _recents.resize(kMaxRecents);
    } else if (_starred.contains(projectId)) {
        _starred.removeAll(projectId);
    } else {
        _starred.append(projectId);
    }
    _error = nullptr;
    notifyChanged();
    // The change stays visible in memory, but nothing is saved over a record whose content is
    // unknown.
    if (!readable) {
        _error = std::make_exception_ptr(StateException(QStringLiteral("Unable to read data on this device.")));
        notifyChanged();
        co_return;
    }

    const std::shared_ptr<Store> store = _store;
    const QString key = _key;
    // The text is fixed now, so changes made while this save waits in the queue do not alter it.
    const QString text = recordText(_starred, _recents);
    QCoro::Task<> saving = _writes.enqueue([store, key, text] { return save(store, key, text); });
    QCoro::Task<> tracked = _trackWrite ? _trackWrite(std::move(saving)) : std::move(saving);
    try {
        co_await std::move(tracked);
    } catch (...) {
        // The object may have gone during the save, and then there is nowhere to keep the failure.
        if (!self) co_return;
        _error = std::current_exception();
        if (!ended()) notifyChanged();
    }
}

void ProjectPreferences::dispose() {
    _disposed = true;
    // Cuts off the listeners connected so far, so work still under way no longer reaches them.
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}
