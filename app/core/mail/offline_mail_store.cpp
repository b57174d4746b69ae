/*
 * Keeps JSON maps by path in a key-value store, together with an index of paths and sizes that
 * bounds the total. The public methods only check and encode; the work is done by coroutines that
 * share one State and hold it by shared_ptr, so queued work can outlast the OfflineMailStore
 * object. Changes go through the write chain and first await the one-time start-up; reads await
 * the start-up and then an idle chain. Index order is age: a changed path moves to the end and
 * eviction starts at the front. Steps order their store writes so that the next start can clear up
 * after an interrupted one.
 */
#include "core/mail/offline_mail_store.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/base/worker_task.h"
#include "core/mail/mail_records.h"
#include "core/store/storage.h"

#include <QStringList>
#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace offline_mail_store {

QString tooLargeMessage() { return QStringLiteral("This item is too large to keep offline."); }
QString migrationFailedMessage() { return QStringLiteral("Unable to verify downloaded mail migration."); }
QString indexFailedMessage() { return QStringLiteral("Unable to verify downloaded mail index."); }

} // namespace offline_mail_store

namespace {

using Index = std::vector<std::pair<QString, int64_t>>;

// The entry of a path, when the index lists it.
Index::const_iterator findPath(const Index &index, const QString &path) {
    return std::find_if(index.begin(), index.end(), [&path](const auto &item) { return item.first == path; });
}

// One object with a member for each entry, such as {"mail/inbox":120}, where the number is the
// entry's size in UTF-8 bytes.
QString indexText(const Index &index) {
    Json object = Json::object();
    for (const auto &[path, size] : index) object[json::fromQString(path)] = size;
    return json::toQString(json::dump(object));
}

// The map as it is kept: without the markers, and its message without the signed body addresses,
// which expire.
Json keptData(Json map) {
    // Anything but an object is kept as an empty map, so "data" is an object in every entry saved
    // here.
    if (!map.is_object()) map = Json::object();
    // readNow puts "_offline" and "_saved_at" on what it returns. Taking them off lets a map that
    // was read be saved again and still compare equal to the stored data.
    map.erase("_offline");
    map.erase("_saved_at");
    map.erase("_saved_search");
    const auto message = map.find("message");
    if (message != map.end() && message->is_object() && !message->empty()) {
        // Without these, a message fetched again with nothing but new addresses has the same text
        // as before, and saveStep can skip the write.
        message->erase("body_url");
        message->erase("body_url_with_images");
    }
    return map;
}

// The entry text: {"saved_at":...,"data":...}, built around data already encoded.
std::string entryText(const QString &savedAt, const std::string &dataText) {
    // The data text is spliced in as it is, which saves encoding a large map a second time; it
    // must therefore be valid JSON already.
    std::string text = "{\"saved_at\":";
    text += json::dump(Json(json::fromQString(savedAt)));
    text += ",\"data\":";
    text += dataText;
    text += '}';
    return text;
}

// A stored entry decoded; none when it is not a JSON map (it is then left out, never fatal).
std::optional<Json> decodedEntry(const std::optional<QString> &text) {
    // A missing text and an unreadable one give the same result. A caller that must tell them
    // apart, as retainStep does, tests the text itself first.
    if (!text) return std::nullopt;
    auto decoded = json::decode(text->toUtf8());
    if (!decoded || !decoded->is_object()) return std::nullopt;
    return decoded;
}

bool amongIds(const Json &value, const QSet<int64_t> &ids) {
    return ids.contains(api::numberOf(value));
}

} // namespace

struct OfflineMailStore::State {
    // Null for the store made by the protected constructor; the public operations test it before
    // they start any work.
    std::shared_ptr<Store> store;
    QString prefix;
    QString base;
    // Not owned: the clock must live as long as any queued save can still run.
    Clock *clock = nullptr;
    async::WriteChain chain;
    // Empty until the first operation. It then keeps the result of the start-up, so a failure is
    // met again by every later operation.
    std::optional<async::Completer<>> ready;
    bool closed = false;
    // The sorted mailbox ids of the last completed retainStep, such as "3,7"; none before the
    // first one and after a clear.
    std::optional<QString> retainedSignature;
    // The index as last written; this store is its only writer.
    Index index;

    QString entryKey(const QString &path) const {
        // The encoding leaves only letters, digits, "-", "_" and "=", so a colon or slash in the
        // path cannot disturb the key's own parts: "a:b" becomes "YTpi".
        return base + QStringLiteral(":entry:") +
               QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
    }
    QString indexKey() const { return base + QStringLiteral(":index"); }

    // Starts the initialisation once; every operation awaits it.
    QCoro::Task<> started(std::shared_ptr<State> self) {
        // The completer is set before initialise runs, so an operation arriving while the start-up
        // is suspended finds it and waits for the same future instead of starting a second one.
        if (!ready) {
            ready.emplace();
            async::completeWith(*ready, initialise(std::move(self)));
        }
        return ready->future();
    }

    static QCoro::Task<> initialise(std::shared_ptr<State> state);
    static QCoro::Task<> writeIndex(std::shared_ptr<State> state, Index index);
};

// Works in three stages that depend on each other: move the former single key over, load the
// index, then delete the entries the index does not name.
QCoro::Task<> OfflineMailStore::State::initialise(std::shared_ptr<State> state) {
    Store &store = *state->store;
    const QString formerKey = state->prefix + QLatin1String(offline_mail_store::kFormerKey);
    const std::optional<QString> former = co_await store.read(formerKey);
    if (former) {
        const std::optional<QString> existing = co_await store.read(state->indexKey());
        // When an index is already there, an earlier start got past the copying but not the
        // removal of the former key. Copying again would put old data over newer entries, so the
        // former key is only removed.
        if (!existing) {
            const auto decoded = json::decode(former->toUtf8());
            Index index;
            if (decoded && decoded->is_object()) {
                for (const auto &item : decoded->items()) {
                    const QString path = json::toQString(item.key());
                    const QString text = json::toQString(json::dump(item.value()));
                    co_await store.write(state->entryKey(path), text);
                    // Each entry is read back because the former key, the only other copy, is
                    // removed afterwards. A mismatch throws before any index is written, so the
                    // next start repeats the whole migration.
                    const std::optional<QString> back = co_await store.read(state->entryKey(path));
                    if (back != text) throw FormatException(offline_mail_store::migrationFailedMessage());
                    index.emplace_back(path, static_cast<int64_t>(text.toUtf8().size()));
                }
            }
            const QString written = indexText(index);
            co_await store.write(state->indexKey(), written);
            const std::optional<QString> back = co_await store.read(state->indexKey());
            if (back != written) throw FormatException(offline_mail_store::indexFailedMessage());
        }
        // Comes last, after entries and index are verified. A former value that is not a JSON
        // object also ends here, with an empty index written.
        co_await store.remove(formerKey);
    }

    // An index that cannot be read counts as empty: its entries are then strays, removed below.
    const std::optional<QString> stored = co_await store.read(state->indexKey());
    const auto decoded = stored ? json::decode(stored->toUtf8()) : std::nullopt;
    Index index;
    if (decoded && decoded->is_object()) {
        for (const auto &item : decoded->items()) {
            // A negative size would lower the total in saveStep and let the entries outgrow the
            // budget, so it counts as 0.
            index.emplace_back(json::toQString(item.key()), std::max<int64_t>(0, api::numberOf(item.value())));
        }
    }
    state->index = std::move(index);

    // An entry written just before a crash, whose index write never happened, is counted nowhere:
    // it would hold its bytes for good. Such strays go now.
    QSet<QString> listed;
    // The listed paths are encoded, rather than the found keys decoded, so a key that is no valid
    // encoding is simply not listed and goes too.
    for (const auto &item : state->index) listed.insert(state->entryKey(item.first));
    const QStringList keys = co_await store.keys(state->base + QStringLiteral(":entry:"));
    for (const QString &key : keys) {
        if (!listed.contains(key)) co_await store.remove(key);
    }
}

// The index in memory is replaced only once the write has succeeded. When it throws, memory still
// holds the previous index, and for that reason the steps work on a copy.
QCoro::Task<> OfflineMailStore::State::writeIndex(std::shared_ptr<State> state, Index index) {
    co_await state->store->write(state->indexKey(), indexText(index));
    state->index = std::move(index);
}

namespace {

using StatePtr = std::shared_ptr<OfflineMailStore::State>;

// Awaits the start-up (whose failure every operation shares), then the writes queued so far.
QCoro::Task<> settled(StatePtr state) {
    co_await state->started(state);
    co_await state->chain.idle();
}

QCoro::Task<> saveStep(StatePtr state, QString path, std::string dataText) {
    co_await state->started(state);
    Store &store = *state->store;
    // Unchanged data ends the step without a write. The entry then keeps its "saved_at" and its
    // place in the eviction order, so both tell of the last change, not of the last save call.
    if (findPath(state->index, path) != state->index.end()) {
        const auto entry = decodedEntry(co_await store.read(state->entryKey(path)));
        if (entry && entry->contains("data") && json::dump((*entry)["data"]) == dataText) co_return;
    }
    const std::string text = entryText(mail::utcText(state->clock->now()), dataText);
    const auto size = static_cast<int64_t>(text.size());
    // An entry over the budget by itself is refused before anything is evicted for it. The size
    // counts the whole entry text, not only the data.
    if (size > OfflineMailStore::kByteBudget) throw FormatException(offline_mail_store::tooLargeMessage());

    Index index = state->index;
    // Taking the old item out first moves the path to the newest end and keeps its former size
    // from being counted beside the new one.
    if (const auto found = findPath(index, path); found != index.end()) index.erase(found);
    index.emplace_back(path, size);
    int64_t total = 0;
    for (const auto &item : index) total += item.second;
    QStringList evicted;
    const QString rail = QLatin1String(mail::kRailPath);
    // With a total of 8,500,000 bytes and oldest entries of 100,000 and 50,000, the first removal
    // leaves 8,400,000, still above 8,388,608; the second leaves 8,350,000 and the loop ends.
    while (static_cast<int>(index.size()) > OfflineMailStore::kEntryLimit || total > OfflineMailStore::kByteBudget) {
        const auto oldest = std::find_if(index.begin(), index.end(), [&](const auto &item) {
            return item.first != rail && item.first != path;
        });
        // Only the rail and the new entry are left, and together they do not fit, for example
        // 3,000,000 and 6,000,000 bytes. Nothing has been written yet, so the stored entries and
        // the index stay as they were.
        if (oldest == index.end()) throw FormatException(offline_mail_store::tooLargeMessage());
        total -= oldest->second;
        evicted << oldest->first;
        index.erase(oldest);
    }
    // The order matters: entry, index, then the evicted entries. Interrupted after the first
    // write, a new path is an unlisted stray; interrupted after the second, the evicted entries
    // are. The next start deletes either kind.
    co_await store.write(state->entryKey(path), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    co_await OfflineMailStore::State::writeIndex(state, std::move(index));
    for (const QString &gone : evicted) co_await store.remove(state->entryKey(gone));
}

// The index goes first: an interruption then leaves an unlisted entry, which the next start
// deletes, rather than a listed path without a text.
QCoro::Task<> removeStep(StatePtr state, QString path) {
    co_await state->started(state);
    Index index = state->index;
    if (const auto found = findPath(index, path); found != index.end()) index.erase(found);
    co_await OfflineMailStore::State::writeIndex(state, std::move(index));
    co_await state->store->remove(state->entryKey(path));
}

QCoro::Task<> clearStep(StatePtr state) {
    co_await state->started(state);
    // The colon after the base begins the rest of both the entry keys and the index key, so one
    // scope names them all.
    co_await state->store->clearScope(state->base + QLatin1Char(':'));
    state->index.clear();
    state->retainedSignature.reset();
}

// Rebuilds the index while walking the old one. Entries that are kept hold their order, so
// filtering does not make an old entry look new to the eviction.
QCoro::Task<> retainStep(StatePtr state, QSet<int64_t> ids) {
    co_await state->started(state);
    std::vector<int64_t> sorted(ids.begin(), ids.end());
    // A QSet has no fixed order; sorting makes {7, 3} and {3, 7} the same signature, "3,7".
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (const int64_t id : sorted) parts << QString::number(id);
    const QString signature = parts.join(QLatin1Char(','));
    // The signature is an optional so that a first call with an empty set, whose signature is an
    // empty text, still does its work.
    if (state->retainedSignature == signature) co_return;

    Store &store = *state->store;
    Index index;
    for (const auto &[path, size] : state->index) {
        const QString key = state->entryKey(path);
        const std::optional<QString> text = co_await store.read(key);
        // A listed path without a text is left out of the new index.
        if (!text) continue;
        auto entry = decodedEntry(text);
        if (!entry) {
            index.emplace_back(path, size); // unreadable: left as it is, never read as mail
            continue;
        }
        // On a missing "data" the operator adds a null to this decoded copy, which the next test
        // treats like any other value that is not an object; the stored text is not touched.
        Json &data = (*entry)["data"];
        if (!data.is_object()) {
            index.emplace_back(path, size);
            continue;
        }
        // saveAttachment writes this field, so an attachment is dropped by its owner. An entry
        // without a positive owner is judged by its message and rows alone.
        const int64_t owner = api::numberOf(data.value("mailbox_id", Json()));
        const Json &message = data.contains("message") ? data["message"] : Json();
        // A message without an integer mailbox_id counts as belonging to mailbox 0, so its entry
        // is removed unless 0 is among the ids.
        const bool foreignMessage = message.is_object() && !message.empty() &&
                                    !ids.contains(message.contains("mailbox_id") &&
                                                          message["mailbox_id"].is_number_integer()
                                                      ? message["mailbox_id"].get<int64_t>()
                                                      : 0);
        if ((owner > 0 && !ids.contains(owner)) || foreignMessage) {
            co_await store.remove(key);
            continue;
        }
        bool filtered = false;
        for (const char *list : {"messages", "drafts", "outbox"}) {
            const auto found = data.find(list);
            if (found == data.end() || !found->is_array()) continue;
            Json kept = Json::array();
            for (const Json &row : *found) {
                // A row that is not an object is dropped along with the foreign ones.
                if (row.is_object() && amongIds(row.value("mailbox_id", Json()), ids)) kept.push_back(row);
            }
            // With ids {3}, rows of mailboxes 3, 9 and 3 shrink from three to two and the entry is
            // rewritten; a list that keeps its length causes no write.
            if (kept.size() < found->size()) {
                *found = std::move(kept);
                filtered = true;
            }
        }
        if (!filtered) {
            index.emplace_back(path, size);
            continue;
        }
        // Only rows inside "data" have changed, so "saved_at" survives the rewrite; the size is
        // taken anew for the index.
        const std::string rewritten = json::dump(*entry);
        co_await store.write(key, QString::fromUtf8(rewritten.data(), static_cast<qsizetype>(rewritten.size())));
        index.emplace_back(path, static_cast<int64_t>(rewritten.size()));
    }
    co_await OfflineMailStore::State::writeIndex(state, std::move(index));
    // Set last: a run that throws earlier leaves the old signature, and the next call with these
    // ids does the work again.
    state->retainedSignature = signature;
}

QCoro::Task<std::optional<Json>> readNow(StatePtr state, QString path) {
    co_await settled(state);
    // Tested after the wait, because close() may have been called in the meantime.
    if (state->closed || findPath(state->index, path) == state->index.end()) co_return std::nullopt;
    const auto entry = decodedEntry(co_await state->store->read(state->entryKey(path)));
    if (!entry) co_return std::nullopt;
    Json data = api::object(entry->value("data", Json()));
    data["_offline"] = true;
    data["_saved_at"] = entry->value("saved_at", Json(""));
    co_return data;
}

// Every saved message of the entries' texts, added in index order: list rows, a later row of an id
// in place of an earlier one, merged with the full messages of the same id; newest date first.
// The entries are megabytes of JSON, so each is decoded on a worker thread as its read answers and
// its text dropped at once: the call never holds more than a few entries' texts beside the rows.
// One entry is added at a time, so the worker never shares the collected rows with another.
class SavedMessages {
public:
    void add(std::optional<QString> text) {
        auto entry = decodedEntry(text);
        text.reset(); // decoded: its text is not needed any more
        if (!entry) return;
        const auto data = entry->find("data");
        if (data == entry->end() || !data->is_object()) return;
        if (const auto rows = data->find("messages"); rows != data->end() && rows->is_array()) {
            for (Json &row : *rows) {
                Json record = row.is_object() ? std::move(row) : Json::object();
                const int64_t id = JsonValues(record).number("id");
                // A repeated id keeps its first place in _order while the record itself is
                // replaced.
                const auto [at, added] = _records.try_emplace(id);
                if (added) _order.push_back(id);
                at->second = std::move(record);
            }
        }
        const auto message = data->find("message");
        // Full messages are held back until finish(), since a list row of the same id in a later
        // entry would otherwise replace the whole record.
        if (message != data->end() && message->is_object() && !message->empty()) _full.push_back(std::move(*message));
    }

    // The list, each date read once rather than in every comparison of the sort; the rows move
    // out of the collection.
    Json finish() {
        for (Json &message : _full) {
            const int64_t id = JsonValues(message).number("id");
            const auto [at, added] = _records.try_emplace(id, Json::object());
            if (added) _order.push_back(id);
            // Fields are laid over the row one by one: {"id":5,"snippet":"Hi"} and a full
            // {"id":5,"body_text":"Hi all"} give a record with all three fields, and the full
            // message wins where both have one.
            for (auto &item : message.items()) at->second[item.key()] = std::move(item.value());
        }
        _full.clear();
        std::vector<std::pair<std::string, int64_t>> dated;
        dated.reserve(_order.size());
        for (const int64_t id : _order) dated.emplace_back(JsonValues(_records[id]).textUtf8("date"), id);
        // Dates are compared as text, so newest first depends on their being written in one
        // sortable form. Equal dates keep the order in which their ids were first seen.
        std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        Json result = Json::array();
        for (const auto &item : dated) result.push_back(std::move(_records[item.second]));
        _records.clear();
        return result;
    }

private:
    std::map<int64_t, Json> _records;
    std::vector<int64_t> _order;
    std::vector<Json> _full;
};

QCoro::Task<Json> messagesNow(StatePtr state) {
    co_await settled(state);
    if (state->closed) co_return Json::array();
    QStringList keys;
    // The keys are collected before the first read, so a change to the index during a later await
    // cannot disturb this loop. Attachments hold no messages and would only cost reading and
    // decoding.
    for (const auto &[path, size] : state->index) {
        if (!path.startsWith(QLatin1String("attachment:"))) keys.push_back(state->entryKey(path));
    }
    // A few reads are asked ahead, so the cache worker answers the next ones while an entry is
    // decoded, without every entry's text waiting in memory at once.
    constexpr qsizetype kReadsAhead = 4;
    // Shared with the worker's closures, so the collection lives on while one of them still runs.
    auto collected = std::make_shared<SavedMessages>();
    std::deque<QCoro::Task<std::optional<QString>>> reads;
    qsizetype asked = 0;
    std::optional<QCoro::Task<>> decoding;
    while (asked < keys.size() || !reads.empty()) {
        while (asked < keys.size() && static_cast<qsizetype>(reads.size()) < kReadsAhead) {
            reads.push_back(state->store->read(keys[asked++]));
        }
        // Texts are taken from the front in the order they were asked for, which keeps the index
        // order that decides between rows of one id.
        std::optional<QString> text = co_await std::move(reads.front());
        reads.pop_front();
        // The decoding of the previous entry runs while this one's text is awaited and must end
        // before the next starts, as both write to the same collection.
        if (decoding) co_await std::move(*decoding);
        decoding = worker::run([collected, text = std::move(text)]() mutable { collected->add(std::move(text)); });
    }
    // The last entry is still being decoded when the loop ends; finish() must not start before it
    // is in.
    if (decoding) co_await std::move(*decoding);
    // Named, not a temporary of the co_await: GCC 12 destroys such a temporary's captures twice.
    auto finishing = worker::run([collected] { return collected->finish(); });
    co_return co_await std::move(finishing);
}

QCoro::Task<> closeNow(StatePtr state) {
    // Closing a store that was never used does not start it. A failed start-up is swallowed here,
    // as it belongs to the operations that awaited it.
    if (state->ready) {
        try {
            co_await state->ready->future();
        } catch (...) {
        }
    }
    co_await state->chain.idle();
}

} // namespace

// Touches no stored data; the start-up waits for the first operation. The clock is kept by address
// and is not owned.
OfflineMailStore::OfflineMailStore(std::shared_ptr<Store> store, QString keyPrefix, Clock &clock)
    : _state(std::make_shared<State>()) {
    _state->store = std::move(store);
    _state->prefix = std::move(keyPrefix);
    _state->base = _state->prefix + QLatin1String(offline_mail_store::kVersionKey);
    _state->clock = &clock;
}

OfflineMailStore::OfflineMailStore() : _state(std::make_shared<State>()) { _state->closed = true; }

OfflineMailStore::~OfflineMailStore() = default;

OfflineMailStore *OfflineMailStore::of(Session &session) {
    return session.components().ensure<OfflineMailStore>(offline_mail_store::kComponent);
}

QString OfflineMailStore::attachmentKey(int64_t messageId, const QString &partId) {
    // Message 42 with an empty part id gives "attachment:42:original". messagesNow recognises
    // attachments by this prefix, so the two must change together.
    return QStringLiteral("attachment:") + QString::number(messageId) + QLatin1Char(':') +
           (partId.isEmpty() ? QStringLiteral("original") : partId);
}

QString OfflineMailStore::entryKey(const QString &path) const { return _state->entryKey(path); }

QString OfflineMailStore::indexKey() const { return _state->indexKey(); }

QCoro::Task<std::optional<Json>> OfflineMailStore::read(QString path) {
    // The lambda captures nothing, so its coroutine needs nothing from the closure, which is gone
    // at the end of this statement.
    if (!_state->store) return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
    return readNow(_state, std::move(path));
}

QCoro::Task<> OfflineMailStore::save(QString path, Json map) {
    // The flag is tested when save is called, not when the step runs, so saves queued before
    // close() are still written.
    if (_state->closed || !_state->store) return async::done();
    // Encoded now, once: the step compares and writes this text.
    std::string dataText = json::dump(keptData(std::move(map)));
    auto state = _state;
    // The closure owns the state and the texts, and saveStep takes its own copies as parameters,
    // so neither depends on this object or on the closure staying alive.
    return _state->chain.enqueue([state, path = std::move(path), dataText = std::move(dataText)] {
        return saveStep(state, path, dataText);
    });
}

QCoro::Task<> OfflineMailStore::remove(QString path) {
    if (!_state->store) return async::done();
    auto state = _state;
    return _state->chain.enqueue([state, path = std::move(path)] { return removeStep(state, path); });
}

QCoro::Task<> OfflineMailStore::clear() {
    if (!_state->store) return async::done();
    auto state = _state;
    return _state->chain.enqueue([state] { return clearStep(state); });
}

QCoro::Task<> OfflineMailStore::retainMailboxes(QSet<int64_t> mailboxIds) {
    if (!_state->store) return async::done();
    auto state = _state;
    return _state->chain.enqueue([state, ids = std::move(mailboxIds)] { return retainStep(state, ids); });
}

QCoro::Task<Json> OfflineMailStore::messages() {
    if (!_state->store) return []() -> QCoro::Task<Json> { co_return Json::array(); }();
    return messagesNow(_state);
}

QCoro::Task<std::optional<QByteArray>> OfflineMailStore::attachment(int64_t messageId, QString partId) {
    auto reading = read(attachmentKey(messageId, partId));
    const std::optional<Json> saved = co_await std::move(reading);
    if (!saved) co_return std::nullopt;
    const auto content = saved->find("content");
    if (content == saved->end() || !content->is_string()) co_return std::nullopt;
    // Strict decoding: one invalid character gives none, where the lenient form would skip it and
    // return altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(content->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) co_return std::nullopt;
    co_return *decoded;
}

QCoro::Task<> OfflineMailStore::saveAttachment(int64_t messageId, int64_t mailboxId, QString partId, QByteArray bytes) {
    // Base64 turns 3 bytes into 4, so the budget of 8,388,608 bytes holds at most about 6,291,000
    // bytes of attachment. The mailbox id lets retainStep drop the entry with its mailbox.
    Json data{{"content", bytes.toBase64().toStdString()}, {"mailbox_id", mailboxId}};
    return save(attachmentKey(messageId, partId), std::move(data));
}

QCoro::Task<> OfflineMailStore::close() {
    // Set before the wait, so new saves are refused at once and reads still waiting give none.
    _state->closed = true;
    if (!_state->store) return async::done();
    return closeNow(_state);
}
