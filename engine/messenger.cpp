/*
 * Carries byte messages by means of two tables: handlers by channel name, and sends awaiting an
 * answer by response id. A send is stored and queued, its delivery calls the handler, respond
 * stores the answer and queues it, and a last task removes the entry and calls the reply callback.
 * Queued tasks and the C interface hold the shared state only weakly, so neither keeps it alive.
 * Shutdown closes the state before it empties both tables.
 */
#include "messenger.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct Handler {
    OrvelMessageCallback callback = nullptr;
    void *userData = nullptr;
    OrvelReleaseCallback release = nullptr;
};

// A sent message from the moment it is accepted until its reply callback has run.
struct Pending {
    OrvelReplyCallback callback = nullptr;
    void *userData = nullptr;
    std::optional<std::vector<std::uint8_t>> reply; // set once answered, until delivered
};

// The empty reply is a non-null pointer with size 0; null means "shut down".
const std::uint8_t emptyBytes = 0;

// An empty vector's data() may be null, which a reply callback would read as a shutdown.
const std::uint8_t *bytesOf(const std::vector<std::uint8_t> &bytes) {
    return bytes.empty() ? &emptyBytes : bytes.data();
}

} // namespace

struct Messenger::State {
    Messenger::Post post;
    // Weak, because a shared pointer to itself would keep the state alive forever.
    std::weak_ptr<State> self;
    OrvelMessenger *api = nullptr;
    bool open = true;
    std::map<std::string, Handler> handlers;
    std::map<OrvelResponseId, Pending> pending;
    OrvelResponseId nextResponse = 1;
    // Handler user data is never freed while a handler runs: releases wait for the dispatch.
    int dispatching = 0;
    std::vector<Handler> deferredReleases;

    void release(const Handler &handler) {
        if (!handler.release) return;
        if (dispatching > 0) {
            deferredReleases.push_back(handler);
        } else {
            handler.release(handler.userData);
        }
    }

    // When one handler runs inside another, dispatching is 2: the inner return lowers it to 1 and
    // frees nothing, the outer one lowers it to 0 and frees the whole list.
    void flushReleases() {
        while (dispatching == 0 && !deferredReleases.empty()) {
            const auto releases = std::exchange(deferredReleases, {});
            for (const auto &handler : releases) handler.release(handler.userData);
        }
    }

    int send(const char *channel, const std::uint8_t *message, std::size_t size, OrvelReplyCallback reply,
             void *userData) {
        // A null message is accepted only with size 0. A refusal comes before anything is stored,
        // so the reply callback does not run and the user data stays with the caller.
        if (!open || !channel || (!message && size > 0)) return 0;
        const OrvelResponseId response = nextResponse++;
        pending.emplace(response, Pending{reply, userData, std::nullopt});
        std::vector<std::uint8_t> copy(message, message + size);
        post([weak = self, response, name = std::string(channel), copy = std::move(copy)] {
            if (const auto state = weak.lock()) state->deliver(response, name, copy);
        });
        return 1;
    }

    void deliver(OrvelResponseId response, const std::string &channel, const std::vector<std::uint8_t> &message) {
        if (!open || !pending.count(response)) return;
        const auto found = handlers.find(channel);
        if (found == handlers.end()) {
            respond(response, &emptyBytes, 0);
            return;
        }
        // A copy, because the handler may replace or remove itself and so erase the map entry
        // while it runs.
        const Handler handler = found->second;
        ++dispatching;
        handler.callback(channel.c_str(), bytesOf(message), message.size(), response, handler.userData);
        --dispatching;
        flushReleases();
    }

    int respond(OrvelResponseId response, const std::uint8_t *reply, std::size_t size) {
        if (!open || (!reply && size > 0)) return 0;
        const auto found = pending.find(response);
        // A stored reply marks the id as answered, so a second answer before delivery returns 0
        // and the first one stands; after delivery the id is gone from the table.
        if (found == pending.end() || found->second.reply) return 0;
        found->second.reply.emplace(reply, reply + size);
        post([weak = self, response] {
            if (const auto state = weak.lock()) state->deliverReply(response);
        });
        return 1;
    }

    void deliverReply(OrvelResponseId response) {
        const auto found = pending.find(response);
        if (found == pending.end() || !found->second.reply) return;
        // Taken out of the table before the callback runs, so the callback may send again or shut
        // the messenger down without this entry being ended twice.
        const Pending done = std::move(found->second);
        pending.erase(found);
        if (done.callback) done.callback(bytesOf(*done.reply), done.reply->size(), done.userData);
    }

    void setHandler(const char *channel, OrvelMessageCallback callback, void *userData,
                    OrvelReleaseCallback releaseData) {
        const Handler replacement{callback, userData, releaseData};
        if (!channel || !open) {
            // Nobody will ever call it, so its data goes back at once.
            release(replacement);
            return;
        }
        // The old handler is released last, once the table holds its new content, so a release
        // that calls back in does not find the old entry.
        std::optional<Handler> previous;
        if (const auto found = handlers.find(channel); found != handlers.end()) {
            previous = found->second;
            handlers.erase(found);
        }
        if (callback) {
            handlers.emplace(channel, replacement);
        } else {
            // A removal can still bring user data, which no message will ever reach.
            release(replacement);
        }
        if (previous) release(*previous);
    }

    void shutdown() {
        if (!open) return;
        // Closed first, so release and reply callbacks that send, answer or set a handler during
        // the loops are refused and cannot refill the tables.
        open = false;
        for (const auto &[name, handler] : std::exchange(handlers, {})) release(handler);
        for (auto &[response, waiting] : std::exchange(pending, {})) {
            if (waiting.callback) waiting.callback(nullptr, 0, waiting.userData);
        }
    }
};

namespace {

using State = Messenger::State;

// The C face of a messenger outlives it: a caller that still holds it after the engine is gone
// (an operating-system call answering late, a widget going at exit) finds it closed instead of
// freed. One small block per messenger, kept reachable until the process ends.
struct Gateway {
    OrvelMessenger api{};
    std::weak_ptr<State> state;
};

std::vector<std::unique_ptr<Gateway>> &gateways() {
    // Held by pointer so that each block keeps its address while the vector grows: the context and
    // the interface handed to callers both point into it.
    static std::vector<std::unique_ptr<Gateway>> all;
    return all;
}

std::shared_ptr<State> stateOf(void *context) { return static_cast<Gateway *>(context)->state.lock(); }

int sendCallback(void *context, const char *channel, const std::uint8_t *message, std::size_t size,
                 OrvelReplyCallback reply, void *userData) {
    const auto state = stateOf(context);
    return state ? state->send(channel, message, size, reply, userData) : 0;
}

int respondCallback(void *context, OrvelResponseId response, const std::uint8_t *reply, std::size_t size) {
    const auto state = stateOf(context);
    return state ? state->respond(response, reply, size) : 0;
}

void setHandlerCallback(void *context, const char *channel, OrvelMessageCallback handler, void *userData,
                        OrvelReleaseCallback release) {
    if (const auto state = stateOf(context)) {
        state->setHandler(channel, handler, userData, release);
    } else if (release) {
        // With the state gone no table can hold the data, so it is released here, just as a closed
        // messenger does.
        release(userData);
    }
}

} // namespace

Messenger::Messenger(Post post) : _state(std::make_shared<State>()) {
    _state->post = std::move(post);
    _state->self = _state;
    auto gateway = std::make_unique<Gateway>();
    gateway->state = _state;
    gateway->api = OrvelMessenger{gateway.get(), &sendCallback, &respondCallback, &setHandlerCallback};
    _state->api = &gateway->api;
    gateways().push_back(std::move(gateway));
}

Messenger::~Messenger() { shutdown(); }

OrvelMessenger *Messenger::api() { return _state->api; }

void Messenger::shutdown() { _state->shutdown(); }

bool Messenger::isOpen() const { return _state->open; }

} // namespace engine
