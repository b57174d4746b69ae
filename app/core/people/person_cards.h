#pragma once
// The person cards of one signed-in account (the small card shown when hovering a name or an
// avatar, and the head of a person's profile), kept for a minute so repeated hovers do not repeat
// requests. One request per person runs at a time; every caller meanwhile shares its result.
// Nothing fails: an unusable reply or a failed request gives none, and the next load asks again.

#include "core/account/session_components.h"
#include "core/base/clock.h"
#include "core/base/json.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

class PersonCards {
public:
    static constexpr int kCapacity = 128;
    static constexpr auto kFreshFor = std::chrono::seconds(60);

    // The client must outlive the requests started through it (its session closes it first).
    explicit PersonCards(ApiClient &client, Clock &clock = Clock::system());
    ~PersonCards();
    // The account's cards, made on first use and closed when the session starts closing.
    static PersonCards &of(Session &session);
    PersonCards(const PersonCards &) = delete;
    PersonCards &operator=(const PersonCards &) = delete;

    // The card of the user ("person" of GET "/api/v1/people/<id>/card"), or none: at once for ids
    // below 1 and after close, from the cache when fresh, else from the one request for that user.
    QCoro::Task<std::optional<Json>> load(int64_t userId);
    // The cached card when stored at most 60 s ago; an older one is dropped. None after close.
    std::optional<Json> peek(int64_t userId);
    // Final: forgets every card; callers waiting for a request receive none.
    void close();

    bool isClosed() const;
    int size() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

namespace people {
// The account's person cards as a store of the people module.
SessionPlug store();
} // namespace people

namespace person_cards {

// Disposed of when the session starts closing.
inline constexpr SessionComponentKind kComponent{.name = "person cards", .close = ClosePhase::Disposed};

} // namespace person_cards
