/*
 * Caches person cards by user id and lets callers who want the same card share one request. load
 * tries peek, then joins the running request or starts fetchCard, which stores a usable card and
 * completes the shared result. The data lives in a State that running fetches also hold, so a
 * fetch can end after the PersonCards object is gone. close releases the waiting callers and bars
 * later storing; the session component calls it on dispose.
 */
#include "core/people/person_cards.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/net/api_client.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

struct PersonCards::State {
    struct Entry {
        int64_t userId;
        qint64 storedAtMs;
        Json card;
    };

    ApiClient *client;
    Clock *clock;
    // In the order stored: the first is the one evicted. At most kCapacity, so a scan is cheap.
    std::vector<Entry> cache;
    // An entry lasts from the start of a request until fetchCard ends or close() empties the map.
    // The completer here and the copy given to fetchCard stand for one result.
    std::unordered_map<int64_t, async::Completer<std::optional<Json>>> inFlight;
    bool closed = false;

    std::vector<Entry>::iterator find(int64_t userId) {
        return std::find_if(cache.begin(), cache.end(), [&](const Entry &entry) { return entry.userId == userId; });
    }

    void store(int64_t userId, Json card) {
        const qint64 now = clock->nowMs();
        // Making room comes first: with 128 cards the oldest goes, leaving 127 before a new one is
        // added. It must also precede find, because erasing from the vector invalidates iterators.
        if (cache.size() >= static_cast<size_t>(kCapacity)) cache.erase(cache.begin());
        if (auto existing = find(userId); existing != cache.end()) {
            existing->storedAtMs = now;
            existing->card = std::move(card);
        } else {
            cache.push_back({userId, now, std::move(card)});
        }
    }
};

namespace {

// The state and completer are taken by value, so they live as long as the coroutine even if their
// owner is destroyed during the wait.
QCoro::Task<> fetchCard(std::shared_ptr<PersonCards::State> state, int64_t userId,
                        async::Completer<std::optional<Json>> result) {
    std::optional<Json> card;
    try {
        auto request = state->client->request(QStringLiteral("/api/v1/people/%1/card").arg(userId));
        const Json reply = co_await std::move(request);
        Json person = JsonValues(reply).obj("person");
        // closed is tested after the wait because close() may have run meanwhile. The id must
        // match the one asked for, or a card would be cached under the wrong person.
        if (!state->closed && !person.empty() && JsonValues(person).number("id") == userId) {
            state->store(userId, person);
            card = std::move(person);
        }
    } catch (...) {
        // A failed request gives none; the next load asks again.
    }
    // The entry goes before the result is completed, so a caller that then loads again does not
    // join a request that has ended.
    state->inFlight.erase(userId); // already gone when close() emptied the map
    result.complete(std::move(card));
}

} // namespace

PersonCards::PersonCards(ApiClient &client, Clock &clock) : _state(std::make_shared<State>()) {
    _state->client = &client;
    _state->clock = &clock;
}

// Closing here keeps callers from waiting on a result whose owner is gone.
PersonCards::~PersonCards() {
    close();
}

std::optional<Json> PersonCards::peek(int64_t userId) {
    auto &state = *_state;
    if (state.closed) return std::nullopt;
    const auto entry = state.find(userId);
    if (entry == state.cache.end()) return std::nullopt;
    const auto age = state.clock->nowMs() - entry->storedAtMs;
    // The limit is inclusive: a card 60000 ms old is returned, one of 60001 ms is dropped.
    if (age <= std::chrono::milliseconds(kFreshFor).count()) return entry->card;
    state.cache.erase(entry);
    return std::nullopt;
}

QCoro::Task<std::optional<Json>> PersonCards::load(int64_t userId) {
    if (_state->closed || userId < 1) {
        co_return std::nullopt;
    }
    if (auto card = peek(userId)) co_return card;
    // Two loads of user 5 before the reply: the first finds no entry and starts the request, the
    // second finds the entry and awaits the same result.
    auto running = _state->inFlight.find(userId);
    if (running == _state->inFlight.end()) {
        async::Completer<std::optional<Json>> result;
        running = _state->inFlight.emplace(userId, result).first;
        async::spawn(fetchCard(_state, userId, result));
    }
    // A copy: the map entry goes away when the request ends.
    const auto result = running->second;
    co_return co_await result.future();
}

void PersonCards::close() {
    auto &state = *_state;
    // Set before the callers are released, so one that calls load again at once gets none and
    // starts no request.
    state.closed = true;
    state.cache.clear();
    // The map is moved out first because completing a result can run code that touches inFlight
    // during the loop. A moved-from map has unspecified contents, hence the clear.
    auto waiting = std::move(state.inFlight);
    state.inFlight.clear();
    for (auto &[userId, result] : waiting) result.complete(std::nullopt);
}

bool PersonCards::isClosed() const {
    return _state->closed;
}

// Includes cards past their minute that no peek has dropped yet.
int PersonCards::size() const {
    return static_cast<int>(_state->cache.size());
}

namespace {

// The cards in their slot: closed at the very start of the session's close, so no hover request
// starts against a closing client.
class PersonCardsPart final : public SessionComponent {
public:
    explicit PersonCardsPart(Session &session) : cards(session.client(), session.clock()) {}

    // The object stays after closing, so later calls to load and peek still work and give none.
    void dispose() override { cards.close(); }

    PersonCards cards;
};

} // namespace

// The reference points into the session's component and must not be kept longer than that
// component lives.
PersonCards &PersonCards::of(Session &session) {
    auto *part = session.components().ensure<PersonCardsPart>(person_cards::kComponent);
    if (!part) throw std::logic_error("the person cards slot holds a stand-in");
    return part->cards;
}

namespace people {

// Uses the same component kind as PersonCards::of, so both refer to one slot in the session.
SessionPlug store() {
    return {person_cards::kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<PersonCardsPart>(session);
            }};
}

} // namespace people
