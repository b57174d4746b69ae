/*
 * Turns typed text into one server request per category, keeps the outcome by category, and
 * resolves a chosen hit to a conversation. setQuery() drops everything held for the old text and
 * starts the debounce, whose end calls load() for the current category; selectCategory() and
 * retry() call load() without waiting. load() stores hits or an error text, showCurrent() copies
 * the current category into the row model, and report() tells listeners. load() and open() note
 * the generation before they suspend and compare it afterwards, so state is touched only if the
 * object still lives and its query has not moved on.
 */
#include "core/chat/chat_search.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/base/text_rules.h"
#include "core/chat/chat_module.h"
#include "core/net/api_client.h"

#include <algorithm>
#include <exception>
#include <map>
#include <vector>

namespace chat_search {

QString tooLongMessage() { return QStringLiteral("Use 255 characters or fewer."); }

QString unavailableMessage() { return QStringLiteral("This conversation is no longer available."); }

// The first record of a repeated id wins and the order is kept: ids 5, 0, 5, 7 give 5, 7. Row keys
// are built from these ids, so a duplicate here would give two rows the same key.
Json usableHits(const Json &list) {
    Json hits = Json::array();
    if (!list.is_array()) return hits;
    QSet<int64_t> seen;
    for (const Json &hit : list) {
        if (!hit.is_object()) continue;
        const int64_t id = JsonValues(hit).number("id");
        if (id < 1 || seen.contains(id)) continue;
        seen.insert(id);
        hits.push_back(hit);
    }
    return hits;
}

// Merges both lists by id, then filters and ranks. The map sorts by id, so order separately
// remembers the sequence in which ids first appeared.
Json searchGroups(const Json &conversations, const Json &openChannels, const QString &query) {
    std::vector<int64_t> order;
    std::map<int64_t, Json> byId;
    const auto idOf = [](const Json &record) { return JsonValues(record).number("id"); };
    for (const Json &channel : api::rows(openChannels)) {
        const int64_t id = idOf(channel);
        if (id < 1) continue;
        Json group = channel;
        // The rest of the function reads "title", while an open channel brings "name"; a name that
        // is not a string becomes an empty title.
        group["title"] = JsonValues(channel).value("name").is_string() ? channel["name"] : Json("");
        group["type"] = "channel";
        group["visibility"] = "open";
        // Must come before byId[id], which would itself create the entry. A repeated channel
        // replaces the record but keeps its first place.
        if (!byId.contains(id)) order.push_back(id);
        byId[id] = std::move(group);
    }
    for (const Json &conversation : api::rows(conversations)) {
        const int64_t id = idOf(conversation);
        if (id < 1 || JsonValues(conversation).text("type") != QLatin1String("channel")) continue;
        // For a new id the lookup creates a null value, so "not an object" means that no open
        // channel had this id.
        Json &group = byId[id];
        if (!group.is_object()) {
            group = Json::object();
            order.push_back(id);
        }
        // The account's own fields win over those of the open channel; fields only the channel has
        // survive. is_member is set afterwards so that no copied value can replace it.
        for (const auto &[key, value] : conversation.items()) group[key] = value;
        group["is_member"] = true;
    }
    const QString needle = text_rules::lower(query);
    struct Ranked {
        int rank;
        QString title;
        Json group;
    };
    std::vector<Ranked> kept;
    for (const int64_t id : order) {
        const Json &group = byId[id];
        const JsonValues values(group);
        const QString title = text_rules::lower(values.text("title"));
        if (!(title + QLatin1Char(' ') + text_rules::lower(values.text("topic"))).contains(needle)) continue;
        // For "dev": title "dev" ranks 0, "dev ops" 1, "web dev" 2, and "general" with the topic
        // "dev talk" 3.
        const int rank = title == needle ? 0 : title.startsWith(needle) ? 1 : title.contains(needle) ? 2 : 3;
        kept.push_back({rank, title, group});
    }
    // Stable, so groups with the same rank and lowercased title stay in the order they were
    // collected, open channels first.
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked &a, const Ranked &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.title < b.title;
    });
    Json out = Json::array();
    for (auto &entry : kept) out.push_back(std::move(entry.group));
    return out;
}

} // namespace chat_search

ChatSearchController::ChatSearchController(Session &session, std::optional<int64_t> conversationId, QObject *parent)
    : Notifier(parent), _session(&session), _conversationId(conversationId),
      _debounce(new async::Debouncer(chat_search::kDebounce, [this] { debounced(); }, this, session.clock())) {}

ChatSearchController::~ChatSearchController() { _disposed = true; }

Json ChatSearchController::results() const { return _results.value(_category, Json::array()); }

QString ChatSearchController::error() const { return _errors.value(_category); }

bool ChatSearchController::loading() const { return _pending || _loading.contains(_category); }

bool ChatSearchController::limited() const {
    const auto limit = chat_search::limit(_category);
    return limit && static_cast<int>(results().size()) >= *limit;
}

QString ChatSearchController::resultKey(const Json &result) const {
    return chat_search::name(_category) + QLatin1Char(':') + QString::number(JsonValues(result).number("id"));
}

void ChatSearchController::report() {
    if (!_disposed) notifyChanged();
}

// Without a session the user id is 0, which matches no person row, since usable ids start at 1.
void ChatSearchController::showCurrent() {
    const int64_t userId = _session ? _session->userId() : 0;
    _model.setResults(_category, _query, scoped(), userId, results());
    _model.setOpening(_opening);
    _model.setOpened(_opened);
}

// Compares the trimmed text, so typing a trailing space neither restarts the wait nor discards
// hits.
void ChatSearchController::setQuery(const QString &text) {
    const QString query = text.trimmed();
    if (_disposed || query == _query) return;
    _debounce->cancel();
    _generation.next();
    _query = query;
    _results.clear();
    _errors.clear();
    // A load for the old query returns without removing its own mark, so the marks have to be
    // cleared here or the category would stay loading. _opening is left alone because a running
    // open() resets it itself.
    _loading.clear();
    _openError.clear();
    _opened.reset();
    _pending = !_query.isEmpty();
    // The error is stored for the current category only; load() repeats the check when another one
    // is selected.
    if (text_rules::codePoints(_query) > chat_search::kMaxQueryLength) {
        _pending = false;
        _errors.insert(_category, chat_search::tooLongMessage());
    } else if (!_query.isEmpty()) {
        _debounce->trigger();
    }
    showCurrent();
    report();
}

// The task runs at once up to its first suspension, so the category is already marked as loading
// when report() fires and loading() does not drop to false in between.
void ChatSearchController::debounced() {
    _pending = false;
    async::spawn(load(_category));
    report();
}

void ChatSearchController::selectCategory(ChatSearchCategory category) {
    if (_disposed || category == _category) return;
    if (scoped() && category != ChatSearchCategory::messages) return;
    _category = category;
    _openError.clear();
    // The load below uses the latest query immediately, so a waiting debounce has nothing left to
    // do. _opened is kept: its key names the category, so the mark shows again on return.
    _debounce->cancel();
    _pending = false;
    if (!_query.isEmpty()) async::spawn(load(category));
    showCurrent();
    report();
}

QCoro::Task<> ChatSearchController::retry() {
    // load() returns early for a category that has hits, so they must go first.
    _results.remove(_category);
    showCurrent();
    return load(_category);
}

// A stored error does not block a load, so selecting a failed category again tries again. Hits do
// block it and serve as the cache until the query changes.
QCoro::Task<> ChatSearchController::load(ChatSearchCategory category) {
    if (_disposed || _query.isEmpty() || _loading.contains(category) || _results.contains(category)) co_return;
    QPointer self(this);
    if (text_rules::codePoints(_query) > chat_search::kMaxQueryLength) {
        _errors.insert(category, chat_search::tooLongMessage());
        report();
        co_return;
    }
    const uint64_t generation = _generation.current();
    _loading.insert(category);
    _errors.remove(category);
    report();
    std::optional<Json> hits;
    QString failure;
    try {
        const QString query = _query;
        auto requesting = request(category, query);
        hits = co_await std::move(requesting);
    } catch (...) {
        failure = api::errorText(std::current_exception());
    }
    // self is tested first because members may not be read once the object is destroyed. An
    // outdated load leaves _loading untouched, as the mark may by now belong to a newer load of
    // the same category.
    if (!self || _disposed || !_generation.isCurrent(generation)) co_return;
    if (hits) _results.insert(category, std::move(*hits));
    else _errors.insert(category, failure);
    _loading.remove(category);
    // Hits of a category that is no longer selected are only stored; selectCategory() shows them
    // later.
    if (category == _category) showCurrent();
    report();
}

// The query is taken by value so that the coroutine owns it across suspensions. Errors are thrown,
// and load() turns them into text.
QCoro::Task<Json> ChatSearchController::request(ChatSearchCategory category, QString query) {
    const QPointer<Session> session = _session;
    if (!session || session->isClosed()) throw api::networkError();
    ApiClient &client = session->client();
    const QString encoded = query::formComponent(query);
    switch (category) {
    case ChatSearchCategory::messages: {
        QString path = QLatin1String(chat_search::kSearchPath) + QStringLiteral("?q=") + encoded;
        if (_conversationId) path += QStringLiteral("&conversation_id=") + QString::number(*_conversationId);
        const Json reply = co_await client.request(path);
        co_return chat_search::usableHits(JsonValues(reply).value("results"));
    }
    case ChatSearchCategory::people: {
        const QString path = QLatin1String(chat_search::kPeoplePath) + QStringLiteral("?include_self=1&q=") + encoded;
        const Json reply = co_await client.request(path);
        co_return chat_search::usableHits(JsonValues(reply).value("people"));
    }
    // The query is not sent here: both lists are fetched and searchGroups() filters them locally.
    case ChatSearchCategory::groups: {
        // Both at once; the second is awaited even when the first failed, so neither outlives us.
        auto conversations = client.request(QLatin1String(chat::kConversationsPath));
        auto channels = client.request(QLatin1String(chat_search::kOpenChannelsPath));
        std::exception_ptr failure;
        Json mine, open;
        try {
            mine = co_await std::move(conversations);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            open = co_await std::move(channels);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        // Either failure fails the whole search; if both failed, the one from the conversations is
        // reported.
        if (failure) std::rethrow_exception(failure);
        co_return chat_search::usableHits(chat_search::searchGroups(JsonValues(mine).value("conversations"),
                                                                    JsonValues(open).value("channels"), query));
    }
    }
    co_return Json::array();
}

// A person is resolved by posting the user id, the others by fetching a conversation. A group's id
// is the conversation's own, but a message hit {id: 90, conversation_id: 7} must fetch 7.
QCoro::Task<Json> ChatSearchController::openRequest(ChatSearchCategory category, Json result) {
    const QPointer<Session> session = _session;
    if (!session || session->isClosed()) throw api::networkError();
    ApiClient &client = session->client();
    const JsonValues values(result);
    if (category == ChatSearchCategory::people) {
        RequestOptions options{.method = QStringLiteral("POST"), .body = Json{{"user_id", values.number("id")}}};
        const QString direct = QLatin1String(chat_paths::kDirectPath);
        const Json reply = co_await client.request(direct, std::move(options));
        co_return JsonValues(reply).obj("conversation");
    }
    const int64_t id = values.number(category == ChatSearchCategory::groups ? "id" : "conversation_id");
    const QString path = chat_paths::conversation(id);
    const Json reply = co_await client.request(path);
    co_return JsonValues(reply).obj("conversation");
}

// One open runs at a time. Category and key are noted up front because the selection can change
// while the request runs.
QCoro::Task<std::optional<ChatSearchDestination>> ChatSearchController::open(Json result) {
    if (_disposed || _opening) co_return std::nullopt;
    QPointer self(this);
    const uint64_t generation = _generation.current();
    const ChatSearchCategory category = _category;
    const QString key = resultKey(result);
    _opening = key;
    _openError.clear();
    _model.setOpening(_opening);
    report();
    std::optional<Json> conversation;
    QString failure;
    try {
        auto opening = openRequest(category, result);
        Json found = co_await std::move(opening);
        // A reply without a usable conversation id takes the same path as a failed request.
        if (JsonValues(found).number("id") < 1) throw StateException(chat_search::unavailableMessage());
        conversation = std::move(found);
    } catch (...) {
        failure = api::errorText(std::current_exception());
    }
    if (!self || _disposed) co_return std::nullopt;
    const bool current = _generation.isCurrent(generation) && _category == category;
    // Reset even when the result is outdated, since a key left here would make every later open()
    // return at once.
    _opening.reset();
    _model.setOpening(_opening);
    // The user has moved on, so neither an error nor an opened mark is recorded.
    if (!current) {
        report();
        co_return std::nullopt;
    }
    if (!conversation) {
        _openError = failure;
        report();
        co_return std::nullopt;
    }
    _opened = key;
    _model.setOpened(_opened);
    report();
    ChatSearchDestination destination{.conversation = std::move(*conversation)};
    if (category == ChatSearchCategory::messages) {
        const JsonValues values(result);
        destination.messageId = values.number("id");
        // A hit {id: 90, parent_message_id: 80} leads to message 90 in thread 80; without a parent
        // of at least 1 the field stays unset.
        if (const int64_t parent = values.number("parent_message_id"); parent >= 1) destination.parentMessageId = parent;
    }
    co_return destination;
}

// Invalidating the generation makes a running load() drop its reply, and cancelling the debounce
// keeps a new one from starting.
void ChatSearchController::dispose() {
    _disposed = true;
    _generation.invalidate();
    _debounce->cancel();
}
