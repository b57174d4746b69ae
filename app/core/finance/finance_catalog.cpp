/*
 * Loads the finance pages from the workspace and keeps the pinned and recent page ids on the
 * device. load() fetches the catalog, reads the stored ids if no load has done so yet, and applies
 * both only while it is still the newest load. remember() and pin() change the lists in memory,
 * then save() announces the change and queues the write. Code after a wait must check that the
 * catalog still exists before it touches a member.
 */
#include "core/finance/finance_catalog.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/finance/finance_address.h"
#include "core/finance/finance_module.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <exception>
#include <limits>
#include <memory>

namespace {

// The text entries of a stored list, each once (the first kept); anything else in it is skipped.
QStringList textEntries(const Json &list, qsizetype limit) {
    QStringList ids;
    if (!list.is_array()) return ids;
    for (const Json &value : list) {
        if (ids.size() >= limit) break;
        if (!value.is_string()) continue;
        const QString id = json::toQString(value.get<std::string>());
        if (!ids.contains(id)) ids.append(id);
    }
    return ids;
}

// A free coroutine with parameters by value: its frame owns the store, key and text, so the write
// needs nothing from the catalog while it runs.
QCoro::Task<> writeRecord(std::shared_ptr<Store> store, QString key, QString text) {
    co_await store->write(std::move(key), std::move(text));
}

} // namespace

FinanceCatalog::FinanceCatalog(Session &session, QObject *parent) : Notifier(parent), _session(&session) {}

FinanceCatalog::~FinanceCatalog() = default;

QString FinanceCatalog::key() const {
    return (_session ? _session->keyPrefix() : QString()) + QLatin1String(finance::kNavigationKey);
}

std::optional<QString> FinanceCatalog::groupTitle(const QString &key) const {
    for (const auto &[groupKey, title] : _groups)
        if (groupKey == key) return title;
    return std::nullopt;
}

// The session pointer turns null when the session is destroyed, so that case counts as ended too.
bool FinanceCatalog::ended() const { return _disposed || !_session || _session->isClosed(); }

void FinanceCatalog::readNavigation(const QString &stored) {
    const std::optional<Json> record = json::decode(stored.toUtf8());
    if (!record) return; // not JSON: the lists stay as they are
    const Json empty = Json::array();
    // JSON that is not an object, or lacks a key, gives an empty list, unlike text that does not
    // decode.
    const Json &pins = record->is_object() && record->contains("pins") ? record->at("pins") : empty;
    const Json &recent = record->is_object() && record->contains("recent") ? record->at("recent") : empty;
    _pins = textEntries(pins, std::numeric_limits<qsizetype>::max());
    // The first 8 entries of the stored list, as stored (a repeated id there counts once).
    QStringList newest;
    if (recent.is_array()) {
        for (const Json &value : recent) {
            if (newest.size() >= kMaxRecent) break;
            if (value.is_string()) newest.append(json::toQString(value.get<std::string>()));
        }
    }
    // Runs after the cut to 8, so a, a, b, c, d, e, f, g, h gives the seven ids a to g, and h is
    // not moved up.
    newest.removeDuplicates();
    _recent = newest;
}

QCoro::Task<> FinanceCatalog::load() {
    if (ended()) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    // Taking a new number makes any load still running stale.
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    notifyChanged();
    // Tests self first, because the catalog may have been deleted during a wait and its members
    // could not be read then.
    const auto current = [&] { return self && !self->ended() && self->_generation.isCurrent(generation); };

    const std::shared_ptr<Store> store = session->sharedStore();
    const QString key = this->key();
    const bool readStored = !_navigationRead;
    std::exception_ptr failure;
    Json reply;
    std::optional<QString> stored;
    try {
        auto request = session->client().request(QLatin1String(finance::kCatalogPath));
        reply = co_await std::move(request);
        // A failed device read is handled like a failed request: the pages stay as they were, and
        // the next load reads the stored ids again.
        if (readStored && current()) stored = co_await store->read(key);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale load leaves without clearing the loading flag, which may by now belong to a newer
    // load.
    if (!current()) co_return;

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &error) {
            _error = error.status() == 404 ? QString::fromLatin1(kNeedsUpdate) : api::errorText(failure);
            // Other failures keep the pages of the last successful load.
            if (error.status() == 401 || error.status() == 403) _pages.clear();
        } catch (...) {
            _error = api::errorText(failure);
        }
        _loading = false;
        notifyChanged();
        co_return;
    }

    const QString base = session->client().base();
    const JsonValues values(reply);
    QList<FinancePage> pages;
    for (const Json &record : values.list("items")) {
        FinancePage page = FinancePage::fromJson(record);
        if (page.id.isEmpty() || page.title.isEmpty() || !finance::financeUri(base, page.path)) continue;
        pages.append(std::move(page));
    }
    _pages = std::move(pages);
    _groups.clear();
    // Held in a local because items() refers into the object while the loop runs.
    const Json groups = values.obj("groups");
    for (const auto &[groupKey, title] : groups.items())
        _groups.append({json::toQString(groupKey), json::toQString(json::textForm(title))});
    if (!_navigationRead && stored) readNavigation(*stored);
    // Set even when nothing was stored, so later loads do not replace the lists in memory.
    _navigationRead = true;
    _loading = false;
    notifyChanged();
}

QCoro::Task<> FinanceCatalog::remember(FinancePage page) {
    // Removing the id first keeps it unique: opening b with a, b, c listed gives b, a, c.
    _recent.removeAll(page.id);
    _recent.prepend(page.id);
    if (_recent.size() > kMaxRecent) _recent.resize(kMaxRecent);
    co_await save();
}

QCoro::Task<> FinanceCatalog::pin(FinancePage page) {
    if (_pins.contains(page.id))
        _pins.removeAll(page.id);
    else
        _pins.append(page.id);
    co_await save();
}

QCoro::Task<> FinanceCatalog::save() {
    if (ended()) co_return;
    // Listeners hear of the change before the write starts, so the display does not wait for the
    // device.
    notifyChanged();
    Json record = {{"pins", Json::array()}, {"recent", Json::array()}};
    for (const QString &id : std::as_const(_pins)) record["pins"].push_back(id.toStdString());
    for (const QString &id : std::as_const(_recent)) record["recent"].push_back(id.toStdString());
    // The text is fixed before the write is queued, so each queued write carries the lists as they
    // were at its own save().
    const QString text = json::toQString(json::dump(record));
    const std::shared_ptr<Store> store = _session->sharedStore();
    const QString key = this->key();
    QCoro::Task<> writing = _writes.enqueue([store, key, text] { return writeRecord(store, key, text); });
    co_await _session->trackLocalWrite(std::move(writing));
}

void FinanceCatalog::dispose() {
    _disposed = true;
    _generation.invalidate();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}
