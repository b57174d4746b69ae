/*
 * Answers requests about chat messages and polls by splitting what a message holds into a shared
 * part and a per-user part. The message store keeps what is the same for everyone, while
 * ActionState keeps who saved, acknowledged, reacted and voted. A typical route resolves the user
 * and the message, changes the state or the store, then reads the message back through seenBy for
 * the asking user. The install function hooks ActionState::personalise into the store to produce
 * that view. Seeded flags and counts must be taken over before a route changes them, because they
 * are read from the message just once.
 */
#include "action_routes.h"

#include "fake_workspace_server.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace action_routes {

namespace {

// "/api/v1/chat/<kind>/<id>/…" → the id, or 0.
int64_t actionPathId(const QString &path) {
    // The leading slash makes the first part empty, so "/api/v1/chat/messages/12/save" splits into
    // seven parts with "12" at index 5. A path that ends in the id has six parts and still passes.
    // A number too large for 64 bits counts as no id.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 6) return 0;
    bool ok = false;
    const qint64 id = parts.at(5).toLongLong(&ok);
    return ok ? id : 0;
}

FakeReply actionRefusal(const char *code, const char *message, int status) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

FakeReply signedOut() {
    return actionRefusal("unauthenticated", "Your session has ended. Sign in again.", 401);
}

// Deleted messages get the same 404 as ids the store does not hold.
FakeReply messageGone() {
    return actionRefusal("not_found", "This message is no longer available.", 404);
}

// Shared by the route handlers and kept in memory. Signed-in users have ids from 1 up, which
// leaves user 0 free to stand for a neutral viewer who has done nothing.
struct ActionState {
    std::shared_ptr<message_routes::MessageStore> store;
    message_routes::UserOf userOf;
    // Whose view the seeded "saved" and "mine" flags are.
    int64_t seedViewer = 1;
    // message → emoji → who, in the order they reacted
    std::map<int64_t, std::vector<std::pair<std::string, std::vector<int64_t>>>> reactions;
    // (user, message) saved, and acknowledged
    std::set<std::pair<int64_t, int64_t>> saved;
    // Membership here decides whether an acknowledgement still raises the message's shared
    // ack_count.
    std::set<std::pair<int64_t, int64_t>> acknowledged;
    // message → user → the poll options they voted for; and the votes of people left anonymous
    // (seeded counts), by option
    std::map<int64_t, std::map<int64_t, std::set<int64_t>>> votes;
    // Set when a message is adopted and not changed by later votes, which are counted from the map
    // above and added on top.
    std::map<int64_t, std::map<int64_t, int64_t>> anonymousVotes;
    // Messages whose seeded flags were taken over into the per-user state.
    std::set<int64_t> adopted;
    // (user, path and key) → the reply given
    std::map<std::pair<int64_t, QString>, FakeReply> repeated;

    // An id with no name in the store still gets one, so the strangers invented for seeded
    // reactions can be listed as "Person 1001" and so on.
    Json person(int64_t id) const {
        const auto found = store->people.find(id);
        const QString name = found == store->people.end() ? QStringLiteral("Person %1").arg(id) : found->second;
        return {{"id", id}, {"name", name.toStdString()}, {"avatar_url", nullptr}};
    }

    // The message's reactions as the user sees them.
    Json reactionsFor(int64_t messageId, int64_t userId) const {
        // Emojis come out in the order of the stored list, and a message without an entry gives an
        // empty array.
        Json out = Json::array();
        const auto found = reactions.find(messageId);
        if (found == reactions.end()) return out;
        for (const auto &[emoji, users] : found->second) {
            if (users.empty()) continue;
            const bool mine = std::find(users.begin(), users.end(), userId) != users.end();
            out.push_back({{"emoji", emoji}, {"count", users.size()}, {"mine", mine}});
        }
        return out;
    }

    // A seeded message's flags become the seed viewer's own: its save, and of each reaction count
    // one is theirs when "mine" is set; the other people who reacted stay anonymous.
    void adoptSeeded(int64_t messageId) {
        // The insert doubles as the run-once check. A second pass would bring back a save the
        // viewer has since removed, and would count real votes as anonymous ones, because the
        // stored vote_count includes them by then.
        if (!adopted.insert(messageId).second) return;
        const Json *message = store->find(messageId);
        if (!message) return;
        if (message->value("saved", false)) saved.insert({seedViewer, messageId});
        if (message->value("acknowledged", false)) acknowledged.insert({seedViewer, messageId});
        const auto poll = message->find("poll");
        const bool options = poll != message->end() && poll->is_object() && poll->contains("options") && (*poll)["options"].is_array();
        if (options) {
            for (const Json &option : (*poll)["options"]) {
                const int64_t id = option.value("id", int64_t(0));
                const bool voted = option.value("voted", false);
                if (voted) votes[messageId][seedViewer].insert(id);
                // The viewer's own vote is taken out of the seeded count because it is now held by
                // name. A vote_count of 4 with "voted" set leaves 3 anonymous votes, and the
                // viewer brings the total back to 4. The floor of 0 covers a seed that says
                // "voted" with a count of 0.
                anonymousVotes[messageId][id] = std::max<int64_t>(0, option.value("vote_count", int64_t(0)) - (voted ? 1 : 0));
            }
        }
        if (!message->contains("reactions") || !(*message)["reactions"].is_array()) return;
        auto &list = reactions[messageId];
        // Declared outside the loop so that no two emojis of a message share a stranger. A first
        // count of 3 with "mine" set gives 1001, 1002 and the seed viewer; a second count of 2
        // without it gives 1003 and 1004.
        int64_t stranger = 1000;
        for (const Json &entry : (*message)["reactions"]) {
            std::vector<int64_t> users;
            const int64_t count = entry.value("count", int64_t(0));
            const bool mine = entry.value("mine", false);
            for (int64_t i = 0; i < count - (mine ? 1 : 0); ++i) users.push_back(++stranger);
            if (mine) users.push_back(seedViewer);
            if (!users.empty()) list.emplace_back(entry.value("emoji", std::string()), std::move(users));
        }
    }

    // The message as the user sees it.
    void personalise(Json &message, int64_t userId) {
        // Runs through the store's hook, and directly from the vote route with user 0. A message
        // without a positive id cannot be matched to any state, so it stays as it is.
        const int64_t id = message.value("id", int64_t(0));
        if (id < 1) return;
        adoptSeeded(id);
        message["saved"] = saved.count({userId, id}) > 0;
        // The field is written just on messages that have one of these two keys, whatever their
        // values, whereas "saved" goes on every message that gets this far.
        if (message.contains("is_urgent") || message.contains("acknowledged")) {
            message["acknowledged"] = acknowledged.count({userId, id}) > 0;
        }
        if (message.contains("poll") && message["poll"].is_object() && message["poll"].contains("options") &&
            message["poll"]["options"].is_array()) {
            // Asking for a user who has not voted creates an empty set, which adds nothing to the
            // counts below. The reference stays valid because a std::map does not move its
            // entries.
            const std::set<int64_t> &mine = votes[id][userId];
            for (Json &option : message["poll"]["options"]) {
                const int64_t optionId = option.value("id", int64_t(0));
                // The total is the anonymous votes plus one for each known voter who chose this
                // option, so 3 anonymous votes and 2 voters give 5.
                int64_t count = anonymousVotes[id][optionId];
                for (const auto &[voter, chosen] : votes[id]) count += chosen.count(optionId) ? 1 : 0;
                option["vote_count"] = count;
                option["voted"] = mine.count(optionId) > 0;
            }
        }
        const auto found = reactions.find(id);
        // An empty entry is enough to replace the field, so withdrawing the last reaction shows an
        // empty list instead of the seeded one.
        if (found != reactions.end() || message.contains("reactions")) message["reactions"] = reactionsFor(id, userId);
    }

    // The message with the poll, or null.
    const Json *pollMessage(int64_t pollId) const {
        // Polls have ids of their own, so this walks the timelines until one matches. It returns
        // what find gives for the message and not the address of the loop's element, so the
        // pointer does not depend on how long the timeline result lives.
        for (const int64_t conversation : store->conversations()) {
            for (const Json &message : store->timeline(conversation)) {
                if (message.contains("poll") && message["poll"].is_object() && message["poll"].value("id", int64_t(0)) == pollId) {
                    return store->find(message.value("id", int64_t(0)));
                }
            }
        }
        return nullptr;
    }
};

// Looks the message up again so that the reply carries what the route has just written.
FakeReply withMessage(const ActionState &state, int64_t messageId, int64_t userId, int status = 200) {
    const Json *message = state.store->find(messageId);
    return message ? FakeReply::json({{"message", state.store->seenBy(*message, userId)}}, status) : messageGone();
}

} // namespace

QString translationOf(const QString &body) {
    return QStringLiteral("(translated) ") + body;
}

// Requests count as signed out when userOf gives an id below 1. The handlers share one
// ActionState, and through it they keep the store alive.
void install(FakeWorkspaceServer &server, std::shared_ptr<message_routes::MessageStore> store,
             message_routes::UserOf userOf, int64_t seedViewer) {
    auto state = std::make_shared<ActionState>();
    state->store = std::move(store);
    state->userOf = std::move(userOf);
    state->seedViewer = seedViewer;
    // The state lives as long as the routes; the store outlives neither, so it holds it weakly.
    const std::weak_ptr<ActionState> weak = state;
    // A strong pointer here would close a ring from the store to this function, to the state and
    // back to the store, and none of them would be freed. Once the state is gone, the hook leaves
    // messages unchanged.
    state->store->personalise = [weak](Json &message, int64_t userId) {
        if (const auto held = weak.lock()) held->personalise(message, userId);
    };

    // A message the user can see and write to, or the refusal.
    const auto target = [state](const FakeRequest &request, int64_t &user) -> std::optional<FakeReply> {
        // The user is written to the out parameter first, and a missing session is refused before
        // the message is looked up, so 401 wins over 404. An empty result means go on, and the
        // handlers then dereference find for the same id without another check.
        user = state->userOf(request);
        if (user < 1) return signedOut();
        const Json *message = state->store->find(actionPathId(request.path));
        if (!message || message->value("deleted", false)) return messageGone();
        return std::nullopt;
    };

    server.route("POST", QStringLiteral("/api/v1/chat/messages/*/save"), [state, target](const FakeRequest &request) {
        const int64_t id = actionPathId(request.path);
        // Comes before the session check, so a request for an unknown message is passed on even
        // when nobody is signed in.
        if (!state->store->find(id)) return FakeReply::pass();
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        // Without this, the seed viewer's first request on a message seeded as saved would find
        // nothing to erase and would save it again instead of clearing it.
        state->adoptSeeded(id);
        const std::pair key{user, id};
        // Toggles: erase returns 0 when the user had no save, and just then one is added.
        if (!state->saved.erase(key)) state->saved.insert(key);
        return withMessage(*state, id, user);
    });

    server.route("POST", QStringLiteral("/api/v1/chat/messages/*/pin"), [state, target](const FakeRequest &request) {
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        const int64_t id = actionPathId(request.path);
        // The pin is a single flag in the store, so one user's toggle changes it for everyone.
        state->store->update(id, {{"pinned", !state->store->find(id)->value("pinned", false)}});
        return withMessage(*state, id, user);
    });

    server.route("POST", QStringLiteral("/api/v1/chat/messages/*/ack"), [state, target](const FakeRequest &request) {
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        const int64_t id = actionPathId(request.path);
        // Puts the seed viewer's own acknowledgement in the set first, so repeating it does not
        // count twice. With a seeded ack_count of 3 and "acknowledged" set, the viewer's request
        // leaves 3 and another user's makes it 4.
        state->adoptSeeded(id);
        // Each user acknowledges once; the count is everyone's.
        if (state->acknowledged.insert({user, id}).second) {
            state->store->update(id, {{"ack_count", state->store->find(id)->value("ack_count", int64_t(0)) + 1}});
        }
        return withMessage(*state, id, user);
    });

    server.route("POST", QStringLiteral("/api/v1/chat/messages/*/reactions"), [state, target](const FakeRequest &request) {
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        const int64_t id = actionPathId(request.path);
        const std::string emoji = request.json.is_object() ? request.json.value("emoji", std::string()) : std::string();
        if (emoji.empty()) return actionRefusal("validation_failed", "Choose an emoji.", 422);
        // Must come before the edit: the update below overwrites the seeded counts in the store,
        // and adopting after that would turn the new reaction into an extra stranger.
        state->adoptSeeded(id);
        auto &list = state->reactions[id];
        auto entry = std::find_if(list.begin(), list.end(), [&](const auto &item) { return item.first == emoji; });
        if (entry == list.end()) {
            list.emplace_back(emoji, std::vector<int64_t>{user});
        } else {
            auto &users = entry->second;
            const auto mine = std::find(users.begin(), users.end(), user);
            if (mine == users.end()) {
                users.push_back(user);
            } else {
                users.erase(mine);
            }
            // The emoji goes with its last user, so it joins at the end of the list if someone
            // picks it again. This has to be the last step, since erasing invalidates both entry
            // and users.
            if (users.empty()) list.erase(entry);
        }
        // The shared copy holds the counts; each user's "mine" is filled in as they ask.
        state->store->update(id, {{"reactions", state->reactionsFor(id, 0)}});
        return withMessage(*state, id, user);
    });

    server.route("GET", QStringLiteral("/api/v1/chat/messages/*/reactions"), [state, target](const FakeRequest &request) {
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        const int64_t id = actionPathId(request.path);
        state->adoptSeeded(id);
        Json out = Json::array();
        for (const auto &[emoji, users] : state->reactions[id]) {
            Json people = Json::array();
            for (const int64_t person : users) people.push_back(state->person(person));
            out.push_back({{"emoji", emoji}, {"count", users.size()}, {"users", std::move(people)}});
        }
        return FakeReply::json({{"reactions", std::move(out)}});
    });

    server.route("DELETE", QStringLiteral("/api/v1/chat/messages/*"), [state, target](const FakeRequest &request) {
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        const int64_t id = actionPathId(request.path);
        // A message without an author reads as id 0, which no signed-in user has, so it is refused
        // too.
        if (state->store->find(id)->value("author", Json::object()).value("id", int64_t(0)) != user) {
            return actionRefusal("forbidden", "You can only delete your own messages.", 403);
        }
        state->store->remove(id);
        return FakeReply::empty(204);
    });

    server.route("GET", QStringLiteral("/api/v1/chat/messages/*/translation"), [state, target](const FakeRequest &request) {
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        const Json *message = state->store->find(actionPathId(request.path));
        const QString body = QString::fromStdString(message->value("body", std::string()));
        if (body.trimmed().isEmpty()) return actionRefusal("validation_failed", "There is no text to translate.", 422);
        return FakeReply::json({{"text", translationOf(body).toStdString()}, {"language", "en"}});
    });

    // One destination per request; a repeated key gets the first reply.
    server.route("POST", QStringLiteral("/api/v1/chat/messages/*/forward"), [state, target](const FakeRequest &request) {
        int64_t user = 0;
        if (auto refused = target(request, user)) return *refused;
        const QByteArray requestKey = request.header("Idempotency-Key");
        // The user and the path are part of the key, so the same header value sent by someone
        // else, or for another message, counts as a new request.
        const std::pair key{user, request.path + QLatin1Char(' ') + QString::fromLatin1(requestKey)};
        if (!requestKey.isEmpty()) {
            const auto found = state->repeated.find(key);
            if (found != state->repeated.end()) return found->second;
        }
        const Json &ids = request.json.is_object() ? request.json["conversation_ids"] : Json();
        if (!ids.is_array() || ids.empty()) return actionRefusal("validation_failed", "Choose a conversation.", 422);
        // Copied out of the store because the loop below adds messages to it while still reading
        // the original.
        const Json original = *state->store->find(actionPathId(request.path));
        int64_t forwarded = 0;
        for (const Json &id : ids) {
            if (!id.is_number_integer()) continue;
            const int64_t conversation = id.get<int64_t>();
            const auto members = state->store->members.find(conversation);
            // A conversation that has a member list is skipped when the user is not on it; one
            // without a list is accepted. Skipped entries do not fail the request, they are just
            // missing from the "forwarded" count.
            if (members != state->store->members.end() &&
                std::find(members->second.begin(), members->second.end(), user) == members->second.end()) {
                continue;
            }
            const Json copy = state->store->add(conversation, user, QString::fromStdString(original.value("body", std::string())));
            state->store->update(copy["id"].get<int64_t>(),
                                 {{"forwarded_from", {{"name", original["author"].value("name", std::string())}}},
                                  {"attachments", original.value("attachments", Json::array())}});
            // Announced last, when the copy already has its source name and attachments.
            state->store->announce(copy["id"].get<int64_t>());
            ++forwarded;
        }
        FakeReply reply = FakeReply::json({{"forwarded", forwarded}});
        // Refusals return earlier and are not remembered, so a request turned down with 422 can be
        // sent again under the same key.
        if (!requestKey.isEmpty()) state->repeated.emplace(key, reply);
        return reply;
    });

    server.route("POST", QStringLiteral("/api/v1/chat/polls/*/vote"), [state](const FakeRequest &request) {
        const int64_t user = state->userOf(request);
        if (user < 1) return signedOut();
        const int64_t pollId = actionPathId(request.path);
        const Json *message = state->pollMessage(pollId);
        if (!message) return actionRefusal("not_found", "This poll is no longer available.", 404);
        const Json &poll = (*message)["poll"];
        if (poll.value("closed", false)) return actionRefusal("poll_closed", "This poll is closed.", 422);
        const Json ids = request.json.is_object() ? request.json.value("option_ids", Json()) : Json();
        if (!ids.is_array()) return actionRefusal("validation_failed", "Choose an option.", 422);
        // The set drops repeats, so [3, 3] passes as one choice in a single-choice poll. An empty
        // array is accepted and withdraws the user's vote.
        std::set<int64_t> chosen;
        for (const Json &id : ids) {
            if (id.is_number_integer()) chosen.insert(id.get<int64_t>());
        }
        if (!poll.value("multiple", false) && chosen.size() > 1) {
            return actionRefusal("validation_failed", "Choose one option.", 422);
        }
        // The user's choice replaces their earlier one; the counts are everyone's.
        const int64_t messageId = message->value("id", int64_t(0));
        // Takes over the seeded votes before the replacement, so that the seed viewer's earlier
        // choice is held by name and can be moved. With 3 anonymous votes plus the viewer's on one
        // option, moving away drops it from 4 to 3.
        state->adoptSeeded(messageId);
        state->votes[messageId][user] = std::move(chosen);
        Json shared = (*message)["poll"];
        Json neutral = Json{{"id", messageId}, {"poll", shared}};
        // Viewing as user 0 fills in everyone's counts and sets each "voted" to false, so the
        // stored poll carries no single user's choice. Just the poll is written back from this
        // temporary message.
        state->personalise(neutral, 0);
        state->store->update(messageId, {{"poll", neutral["poll"]}});
        return withMessage(*state, messageId, user);
    });

    server.route("POST", QStringLiteral("/api/v1/chat/polls/*/close"), [state](const FakeRequest &request) {
        const int64_t user = state->userOf(request);
        if (user < 1) return signedOut();
        const Json *message = state->pollMessage(actionPathId(request.path));
        if (!message) return actionRefusal("not_found", "This poll is no longer available.", 404);
        if ((*message)["author"].value("id", int64_t(0)) != user) {
            return actionRefusal("forbidden", "Only the author can close this poll.", 403);
        }
        // The whole poll is copied and written back with one field changed, so seeded counts and
        // votes not yet adopted survive the closing.
        Json poll = (*message)["poll"];
        poll["closed"] = true;
        const int64_t messageId = message->value("id", int64_t(0));
        state->store->update(messageId, {{"poll", poll}});
        return withMessage(*state, messageId, user);
    });

    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*/pinned"), [state](const FakeRequest &request) {
        const int64_t user = state->userOf(request);
        if (user < 1) return signedOut();
        Json pinned = Json::array();
        for (const Json &message : state->store->timeline(actionPathId(request.path))) {
            // Deleted messages are left out even if they were pinned before.
            if (message.value("pinned", false) && !message.value("deleted", false)) pinned.push_back(state->store->seenBy(message, user));
        }
        return FakeReply::json({{"messages", std::move(pinned)}});
    });

    // The read status with the members' names and pictures.
    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*/read-status"), [state](const FakeRequest &request) {
        if (state->userOf(request) < 1) return signedOut();
        const int64_t id = actionPathId(request.path);
        std::vector<int64_t> people;
        // A conversation without a member list is treated as open to everyone the store knows.
        const auto listed = state->store->members.find(id);
        if (listed != state->store->members.end()) {
            people = listed->second;
        } else {
            for (const auto &[person, name] : state->store->people) people.push_back(person);
        }
        Json members = Json::array();
        for (const int64_t member : people) {
            const Json person = state->person(member);
            members.push_back({{"user_id", member},
                               {"name", person["name"]},
                               {"avatar_url", nullptr},
                               {"last_read_message_id", state->store->lastRead[{id, member}]}});
        }
        return FakeReply::json({{"members", std::move(members)}});
    });
}

} // namespace action_routes
