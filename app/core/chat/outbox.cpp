/*
 * Keeps unsent messages as one JSON list in the store, posts them one at a time, and holds the
 * delivered ones until the view acknowledges them. Each change to the list is a read, transform
 * and write step on the shared chain; a flush pass waits for that chain to be idle before it
 * reads. Steps and passes work on the shared State, not on the object, and stop when they find
 * closed set. An entry leaves the list only after its reply, so an interruption in between leads
 * to a second post under the same reference.
 */
#include "core/chat/outbox.h"

#include "core/account/chat_paths.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

struct Outbox::State {
    ApiClient *client;
    Store *store;
    QString key;
    // Null once the outbox is destroyed, while a step may still hold the State; tested before each
    // signal.
    QPointer<Outbox> owner;

    bool closed = false;
    // Set from the choice of an entry until its removal or marking has ended, not just during the
    // request, so remove() is refused for that whole time.
    std::optional<QString> sending;
    async::WriteChain chain;
    async::SingleFlight<> flight;
    // Server messages by client reference, in the order they were delivered.
    Json delivered = Json::object();
};

namespace {

QString refOf(const Json &entry) { return JsonValues(entry).text("ref"); }

// A missing key is an empty queue, so is a value that is not a list; elements that are not maps
// count as empty entries. Text that is not JSON at all is an error, never silently an empty
// queue: writing that back would throw the user's unsent messages away.
Json parseQueue(const std::optional<QString> &stored) {
    if (!stored) return Json::array();
    const auto decoded = json::decode(stored->toUtf8());
    if (!decoded) throw FormatException(outbox::unreadableQueueMessage());
    return api::rows(*decoded);
}

// Drops every entry with the reference and keeps the order of the rest. The queue is taken by
// value so that its entries can be moved out.
Json withoutRef(Json queue, const QString &ref) {
    Json kept = Json::array();
    for (auto &entry : queue) {
        if (refOf(entry) != ref) kept.push_back(std::move(entry));
    }
    return kept;
}

// Statuses at which the server has settled the message's fate: it will never take this request.
// No connection, 401 (the account is going away), 429 and server errors leave the outcome open,
// so the entry waits for the next flush.
bool isRefusal(int status) { return status != 0 && status < 500 && status != 401 && status != 429; }

} // namespace

namespace outbox {

QString sendingRemovalMessage() {
    return QStringLiteral("This message is being sent. Wait for delivery before removing it.");
}

QString unreadableQueueMessage() {
    return QStringLiteral("Queued messages could not be read from this device.");
}

// An entry with parent_id 7 goes to the replies of message 7; one with conversation_id 12 and a
// parent_id below 1 goes to the messages of conversation 12.
QString postPath(const Json &entry) {
    const JsonValues values(entry);
    const int64_t parent = values.number("parent_id");
    if (parent < 1) {
        return chat_paths::conversation(values.number("conversation_id"), u"messages");
    }
    return chat_paths::message(parent, u"replies");
}

Json postBody(const Json &entry) {
    const JsonValues values(entry);
    const bool thread = values.number("parent_id") >= 1;
    Json body = Json::object();
    body["client_ref"] = json::fromQString(refOf(entry));
    body["body"] = values.textUtf8("body");
    const Json &picked = values.value("picked");
    // "picked" is sent even when there is none, as an empty list, whereas "quoted_id" and
    // "attachments" are left out when the entry lacks them.
    body["picked"] = picked.is_null() ? Json::array() : picked;
    if (entry.contains("quoted_id")) body["quoted_id"] = entry["quoted_id"];
    if (entry.contains("attachments")) body["attachments"] = entry["attachments"];
    if (thread) {
        body["broadcast"] = values.flag("broadcast");
    } else {
        body["urgent"] = values.flag("urgent");
    }
    return body;
}

} // namespace outbox

Outbox::Outbox(ApiClient &client, Store &store, QString key, QObject *parent)
    : QObject(parent), _state(std::make_shared<State>()) {
    _state->client = &client;
    _state->store = &store;
    _state->key = std::move(key);
    _state->owner = this;
}

Outbox::~Outbox() {
    // Running coroutines share the State and outlive this object, so the flag is what stops them.
    _state->closed = true;
    _state->delivered = Json::object();
}

bool Outbox::isClosed() const { return _state->closed; }

std::optional<QString> Outbox::sending() const { return _state->sending; }

QCoro::Task<Json> Outbox::list() {
    auto state = _state;
    // Reads past the chain, so an edit still waiting for its turn is not in the result.
    const auto stored = co_await state->store->read(state->key);
    co_return parseQueue(stored);
}

QCoro::Task<> Outbox::_edit(std::shared_ptr<State> state, Transform transform, WhenClosed whenClosed) {
    auto write = [state, transform = std::move(transform), whenClosed] { return _editNow(state, transform, whenClosed); };
    return state->chain.enqueue(std::move(write));
}

QCoro::Task<> Outbox::_editNow(std::shared_ptr<State> state, Transform transform, WhenClosed whenClosed) {
    // With Fail a closed outbox raises an error for the caller; with Skip the step completes
    // without writing.
    const auto stopIfClosed = [&] {
        if (!state->closed) return false;
        if (whenClosed == WhenClosed::Fail) throw StateException(api::cancelledMessage());
        return true;
    };
    if (stopIfClosed()) co_return;
    const auto stored = co_await state->store->read(state->key);
    Json queue = parseQueue(stored);
    // Tested again because close() may have run during the read. Nothing suspends between here and
    // the start of the write, so a step that passes goes on to write.
    if (stopIfClosed()) co_return;
    // A transform may throw, as remove() does for the entry being sent; that happens before the
    // write, so the stored queue stays as it was.
    const QString text = json::toQString(json::dump(transform(std::move(queue))));
    co_await state->store->write(state->key, text);
    if (!state->closed && state->owner) Q_EMIT state->owner->changes();
}

QCoro::Task<> Outbox::enqueue(Json entry) {
    if (!entry.is_object() || refOf(entry).isEmpty()) {
        throw std::invalid_argument("A queued message needs a client reference.");
    }
    auto step = _edit(_state, [entry = std::move(entry)](Json queue) {
        const QString ref = refOf(entry);
        for (const auto &queued : queue) {
            // The first entry wins: a second one with the same reference is dropped even if its
            // body differs.
            if (refOf(queued) == ref) return queue;
        }
        queue.push_back(entry);
        return queue;
    }, WhenClosed::Fail);
    co_await std::move(step);
}

QCoro::Task<> Outbox::remove(QString ref) {
    // Checked inside the step: the pass may have taken the entry since the call was made.
    std::weak_ptr<State> weak = _state;
    return _edit(_state, [weak, ref](Json queue) {
        const auto state = weak.lock();
        // With no post under way sending is empty and equals no reference, so the removal goes
        // ahead.
        if (state && state->sending == ref) throw StateException(outbox::sendingRemovalMessage());
        return withoutRef(std::move(queue), ref);
    });
}

QCoro::Task<> Outbox::retry(QString ref) {
    return _edit(_state, [ref](Json queue) {
        for (auto &entry : queue) {
            // The entry keeps its place: with A failed before B and C, clearing the mark makes A
            // the next to be posted.
            if (refOf(entry) == ref) entry.erase("failed");
        }
        return queue;
    });
}

QCoro::Task<> Outbox::flush() {
    auto state = _state;
    return state->flight.run([state]() { return _run(state); });
}

QCoro::Task<> Outbox::_run(std::shared_ptr<State> state) {
    while (true) {
        // Edits queued so far must be written first, or the read below would miss them. Reading
        // afresh in each round also picks up messages added while the previous one was being
        // posted.
        co_await state->chain.idle();
        if (state->closed) co_return;

        const auto stored = co_await state->store->read(state->key);
        const Json queue = parseQueue(stored);
        const Json *next = nullptr;
        for (const auto &entry : queue) {
            // Failed entries stay in the list but are passed over: with A failed, B and C waiting,
            // B is posted next.
            if (!entry.contains("failed")) {
                next = &entry;
                break;
            }
        }
        if (!next || state->closed) co_return;
        const Json entry = *next;
        const QString ref = refOf(entry);
        state->sending = ref;

        std::optional<Json> reply;
        std::optional<ApiException> refusal;
        std::exception_ptr failure;
        try {
            const QString path = outbox::postPath(entry);
            RequestOptions options{.method = QStringLiteral("POST"), .body = outbox::postBody(entry), .requestId = ref};
            reply = co_await state->client->request(path, std::move(options));
        } catch (const ApiException &error) {
            // Status 422 sets refusal and the entry gets marked; 503 sets nothing, and having
            // neither reply nor refusal is what ends the pass below.
            if (isRefusal(error.status())) refusal = error;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure || (!reply && !refusal)) {
            // Unsettled (no connection, 401, 429, 5xx) ends the pass quietly; anything else fails it.
            state->sending.reset();
            if (failure) std::rethrow_exception(failure);
            co_return;
        }

        // Both outcomes change the stored queue, which can fail. The error then ends the pass,
        // with sending cleared so that the entry can be removed again.
        try {
            if (refusal) {
                const QString reason = refusal->message();
                auto marking = _edit(state, [ref, reason](Json queue) {
                    for (auto &queued : queue) {
                        if (refOf(queued) == ref) queued["failed"] = json::fromQString(reason);
                    }
                    return queue;
                });
                co_await std::move(marking);
            } else {
                const JsonValues entryValues(entry);
                const int64_t conversationId = entryValues.number("conversation_id");
                const int64_t parentId = entryValues.number("parent_id");
                const bool thread = parentId >= 1;
                const Json message = JsonValues(*reply).obj("message");
                std::optional<Json> record;
                // A reply without a usable message id still counts as delivered: the entry is
                // removed, but nothing is recorded or signalled.
                if (!state->closed && JsonValues(message).number("id") >= 1) {
                    record = message;
                    (*record)["client_ref"] = json::fromQString(ref);
                    (*record)["conversation_id"] = conversationId;
                    (*record)["parent_message_id"] = thread ? Json(parentId) : Json(nullptr);
                    if (!message.contains("broadcast")) {
                        (*record)["broadcast"] = thread && entryValues.flag("broadcast");
                    }
                    // Recorded before the entry leaves the queue, so when changes() reports the
                    // removal, deliveredFor() already has the message.
                    state->delivered[json::fromQString(ref)] = *record;
                }
                auto removing = _edit(state, [ref](Json queue) { return withoutRef(std::move(queue), ref); });
                co_await std::move(removing);
                // Tested once more because the outbox may have been closed or destroyed while the
                // removal was awaited.
                if (record && !state->closed && state->owner) Q_EMIT state->owner->delivered(*record);
            }
        } catch (...) {
            state->sending.reset();
            throw;
        }
        state->sending.reset();
    }
}

Json Outbox::deliveredFor(int64_t conversationId, std::optional<int64_t> parentId) const {
    const bool thread = parentId && *parentId >= 1;
    Json found = Json::array();
    for (const auto &item : _state->delivered.items()) {
        const Json &message = item.value();
        const JsonValues values(message);
        if (values.number("conversation_id") != conversationId) continue;
        const int64_t parent = values.number("parent_message_id");
        // A reply to message 7 is found for parentId 7, and on the main timeline only if it was
        // broadcast.
        const bool shown = thread ? parent == *parentId : parent == 0 || values.flag("broadcast");
        if (shown) found.push_back(message);
    }
    return found;
}

void Outbox::acknowledge(const Json &messages) {
    if (!messages.is_array() || _state->delivered.empty()) return;
    std::vector<int64_t> loaded;
    for (const auto &message : messages) loaded.push_back(JsonValues(message).number("id"));
    Json kept = Json::object();
    for (const auto &item : _state->delivered.items()) {
        const int64_t id = JsonValues(item.value()).number("id");
        if (std::find(loaded.begin(), loaded.end(), id) == loaded.end()) kept[item.key()] = item.value();
    }
    _state->delivered = std::move(kept);
}

QCoro::Task<> Outbox::close() {
    // The local copy keeps the State alive if the outbox is destroyed during the wait. The flag is
    // set before waiting, so steps whose turn comes later write nothing. Only the chain is
    // awaited, not a request in flight.
    auto state = _state;
    state->closed = true;
    co_await state->chain.idle();
    state->delivered = Json::object();
}
