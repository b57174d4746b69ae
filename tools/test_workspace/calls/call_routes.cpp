/*
 * Plays the server side of audio and video calls between the people of a seeded workspace. A call
 * is started from a conversation, rings for the other members, goes live at the first answer and
 * ends when fewer than two people remain. The routes share one CallState; answer and settle make
 * the status changes, and callRecord builds the reply that lets a user enter the media room.
 * Members who have not polled for incoming calls lately are answered for by a timer. A token
 * handed out for a call is remembered, because the roster route accepts it in place of a user
 * session.
 */
#include "call_routes.h"

#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace call_routes {

namespace {

// The people of the seeded workspace, by user id.
const char *personName(int64_t userId) {
    switch (userId) {
    case 1: return "Demo User";
    case 2: return "Sam Rivera";
    case 3: return "Alex Chen";
    case 4: return "Lina Park";
    // Also covers id 0, which conversationTitle passes on purpose to get this name.
    default: return "Guest";
    }
}

// Who takes part in a seeded conversation, by its id (the two sides of a direct conversation have
// an id each).
std::vector<int64_t> conversationMembers(int64_t conversationId) {
    switch (conversationId) {
    case 102:
    case 201: return {1, 2};
    case 103: return {1, 2, 3, 4};
    case 104: return {1, 4};
    case 105: return {1, 3};
    case 106: return {1, 2, 3};
    case 107: return {1, 4};
    // An empty list means an unknown conversation, so nobody counts as a member and a call cannot
    // be started there. The other lists hold at least two people, so a call has someone to invite.
    default: return {};
    }
}

QString conversationTitle(int64_t conversationId, int64_t forUser, int64_t caller) {
    switch (conversationId) {
    case 103: return QStringLiteral("Product team");
    case 104: return QStringLiteral("Design crit");
    case 106: return QStringLiteral("Support rota");
    // A conversation without a title of its own is shown to the person called under the caller's
    // name: if user 1 calls user 2, user 2 sees "Demo User".
    default: return QString::fromUtf8(personName(forUser == caller ? 0 : caller));
    }
}

// One call from its start to its end. Finished calls stay in the map, so their details can still
// be read.
struct Call {
    int64_t id = 0;
    int64_t conversationId = 0;
    std::string kind = "audio";
    int64_t caller = 0;
    // The members without the caller, which is why access checks test the caller separately.
    std::set<int64_t> invited;
    std::set<int64_t> declined;
    // Who is in the room now. People may still be listed after the call is over, for example the
    // one who was left alone, so check over() before relying on it.
    std::set<int64_t> joined;
    std::set<int64_t> everJoined;
    std::string status = "ringing"; // "ringing", "live", then "declined", "missed", "ended"
    // Stays invalid until someone answers, so a missed or declined call has no start time.
    QDateTime startedAt;
    bool recording = false;

    // Ringing and live are the two open states; any other status is final.
    bool over() const { return status != "ringing" && status != "live"; }
};

struct CallState {
    // Raised before use, so the first call gets id 701.
    int64_t nextId = 700;
    std::map<int64_t, Call> calls;
    // The last poll of incoming calls by each user: those who poll run a client and answer themselves.
    std::map<int64_t, QDateTime> lastIncomingPoll;
    // The media tokens handed out for calls: token → (call, holder). They open the call's roster.
    std::map<std::string, std::pair<int64_t, int64_t>> mediaTokens;
    Options options;
};

// Expects the record of a signed-in user, so callers test userOf for null first.
int64_t userIdOf(const Json &user) { return user["me"]["user"]["id"].get<int64_t>(); }

// "/api/v1/chat/calls/<id>[/<action>]" → the id.
int64_t callIdOf(const QString &path) {
    // For "/api/v1/chat/calls/701" the parts are api, v1, chat, calls and 701. Empty parts are
    // skipped, so the leading slash does not shift the index.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // api, v1, chat, calls, <id>, ...
    if (parts.size() < 5) return 0;
    bool ok = false;
    const qint64 id = parts.at(4).toLongLong(&ok);
    // Text that is not a number gives 0, which no call has, so the lookup that follows simply
    // finds nothing.
    return ok ? id : 0;
}

// "/api/v1/<area>/<what>/<id>/<action>" → the id before the action.
int64_t idBeforeAction(const QString &path) {
    // Counts from the end and so works for paths of different depth: ".../conversations/103/calls"
    // gives 103 and "/api/v1/meetings/131/join" gives 131.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2) return 0;
    bool ok = false;
    const qint64 id = parts.at(parts.size() - 2).toLongLong(&ok);
    return ok ? id : 0;
}

// Used both for an unknown id and for a call the user has no part in, so the two look the same to
// the client.
FakeReply callNotFound() {
    return FakeReply::json({{"code", "not_found"}, {"message", "This call is no longer available."}}, 404);
}

// This alphabet has no "+" or "/", and the "=" padding is left out, as the parts of a JWT require.
QByteArray base64Url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token in the form of a media server's: header, claims, signature. Only the client's stand-in
// reads the claims; nothing checks the signature.
std::string tokenFor(int64_t userId, const std::string &room, Json peers, const std::string &roster = {}) {
    const Json header = {{"alg", "none"}, {"typ", "JWT"}};
    Json claims = {{"sub", "u-" + std::to_string(userId)}, {"name", personName(userId)}, {"room", room},
                   {"peers", std::move(peers)}};
    // Only call tokens carry a roster path; a meeting token goes without the claim.
    if (!roster.empty()) claims["roster"] = roster;
    const QByteArray text = base64Url(QByteArray::fromStdString(header.dump())) + '.' +
                            base64Url(QByteArray::fromStdString(claims.dump())) + ".test-workspace";
    return text.toStdString();
}

// The identity has the same form as the token's "sub" claim, so user 3 is "u-3" in both places.
Json peerEntry(int64_t userId) { return {{"identity", "u-" + std::to_string(userId)}, {"name", personName(userId)}}; }

QString mediaUrl(const FakeRequest &request) {
    // Uses the host the client addressed, port included, so the media address is one it can reach.
    // The fallback serves only requests without a Host header.
    const QByteArray host = request.header("Host");
    return QStringLiteral("ws://%1/media").arg(QString::fromLatin1(host.isEmpty() ? QByteArray("127.0.0.1") : host));
}

bool runsClient(const CallState &state, int64_t userId) {
    const auto found = state.lastIncomingPoll.find(userId);
    // A client counts as running for 39 whole seconds after its last poll; from the 40th on, the
    // timer answers for that user.
    return found != state.lastIncomingPoll.end() && found->second.secsTo(QDateTime::currentDateTimeUtc()) < 40;
}

// Has to match the pattern of the roster route that install registers.
std::string rosterPath(int64_t callId) { return "/api/v1/chat/calls/" + std::to_string(callId) + "/room"; }

// The call record a start, an answer or a token request returns to the user. Its token names the
// people in the room now and the roster that tells the room who comes and goes after.
Json callRecord(CallState &state, const Call &call, int64_t userId, const FakeRequest &request) {
    Json peers = Json::array();
    for (const int64_t other : call.joined) {
        // The user is left out of the list of peers. The caller's first record names nobody,
        // because no one else has joined yet.
        if (other != userId) peers.push_back(peerEntry(other));
    }
    Json avatars = Json::array();
    // The added 1 stands for the caller, so three or more people make a group, which shows the
    // conversation's title. With two, each sees the other's name: in a call from user 1 to user 2,
    // user 1 gets "Sam Rivera" and user 2 gets "Demo User".
    const QString peerName = call.invited.size() + 1 > 2
                                 ? conversationTitle(call.conversationId, userId, call.caller)
                                 : QString::fromUtf8(personName(userId == call.caller ? *call.invited.begin() : call.caller));
    const std::string token = tokenFor(userId, "call-" + std::to_string(call.id), std::move(peers), rosterPath(call.id));
    // Records which call and user the token stands for. The token contains both ids, so different
    // calls or users cannot share one, and an identical token maps to the same pair again.
    state.mediaTokens[token] = {call.id, userId};
    return Json{{"call_id", call.id},
                {"conversation_id", call.conversationId},
                {"kind", call.kind},
                {"url", mediaUrl(request).toStdString()},
                {"token", token},
                {"peer", peerName.toStdString()},
                {"peer_avatar", ""},
                {"peer_avatars", avatars},
                {"can_record", true}};
}

// Run after someone declines or leaves. It moves an open call to its final status where needed and
// does not touch a call that is already over.
void settle(Call &call) {
    if (call.status == "ringing") {
        // One refusal does not end a group call: with three people invited, it rings on until the
        // third has declined.
        if (!call.invited.empty() && call.declined.size() == call.invited.size()) call.status = "declined";
        // A caller who gives up before anyone answers leaves a missed call.
        if (!call.joined.count(call.caller)) call.status = "missed";
    } else if (call.status == "live" && call.joined.size() < 2) {
        call.status = "ended";
    }
}

// Callers have to check first that the call is not over, since this adds the user whatever the
// status is.
void answer(Call &call, int64_t userId) {
    call.joined.insert(userId);
    call.everJoined.insert(userId);
    // Only the first answer sets the start time, so later arrivals do not reset the length of the
    // call.
    if (call.status == "ringing") {
        call.status = "live";
        call.startedAt = QDateTime::currentDateTimeUtc();
    }
}

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, Options options) {
    auto state = std::make_shared<CallState>();
    state->options = options;
    // The stored handlers keep this plain pointer, so the workspace has to outlive the server's
    // routes.
    const TestWorkspace *seen = &workspace;

    server.route("POST", "/api/v1/chat/conversations/*/calls", [state, seen](const FakeRequest &request) {
        const Json user = seen->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t me = userIdOf(user);
        const int64_t conversationId = idBeforeAction(request.path);
        const std::vector<int64_t> members = conversationMembers(conversationId);
        // Someone outside the conversation gets the same answer as for an unknown conversation.
        if (std::find(members.begin(), members.end(), me) == members.end()) {
            return FakeReply::json({{"code", "not_found"}, {"message", "This conversation is no longer available."}}, 404);
        }
        for (const auto &[id, call] : state->calls) {
            // The test of over() is needed because an ended call can still list its last
            // participant, who would otherwise be busy for good.
            if (!call.over() && call.joined.count(me)) {
                return FakeReply::json({{"code", "busy"}, {"message", "You are already in a call."}}, 409);
            }
        }
        Call call;
        call.id = ++state->nextId;
        call.conversationId = conversationId;
        // Anything other than "video" counts as audio. The object test comes first because value
        // throws on other JSON types.
        call.kind = request.json.is_object() && request.json.value("kind", std::string()) == "video" ? "video" : "audio";
        call.caller = me;
        for (const int64_t member : members) {
            if (member != me) call.invited.insert(member);
        }
        // The caller is in the room from the start, so a single answer makes two and the call can
        // go live.
        call.joined.insert(me);
        call.everJoined.insert(me);
        const int64_t id = call.id;
        state->calls.emplace(id, call);
        // Members without a client of their own answer after a while.
        std::vector<int64_t> answering;
        for (const int64_t member : state->calls[id].invited) {
            // Decided once, when the call starts. If user 1 calls conversation 103 and only user 2
            // has polled in the last seconds, the timer answers for 3 and 4, and user 2 has to
            // answer in the client.
            if (!runsClient(*state, member)) answering.push_back(member);
        }
        if (!answering.empty()) {
            // A weak pointer, so a waiting timer does not keep the state alive and does nothing
            // once the state is gone.
            const std::weak_ptr<CallState> weak = state;
            QTimer::singleShot(state->options.autoAnswer, [weak, id, answering] {
                const auto alive = weak.lock();
                if (!alive) return;
                const auto found = alive->calls.find(id);
                // The call may have ended during the wait, and a finished call must not be joined.
                if (found == alive->calls.end() || found->second.over()) return;
                for (const int64_t member : answering) {
                    // Someone who declined in the meantime is not brought in. For a member who has
                    // already joined, the answer changes nothing.
                    if (!found->second.declined.count(member)) answer(found->second, member);
                }
            });
        }
        // The timer fires only from the event loop, so this record still shows the call as it was
        // started.
        return FakeReply::json(callRecord(*state, state->calls[id], me, request), 201);
    });

    // The details: "started_at" once answered, "is_live", "status" once over, the recording and the people in it.
    server.route("GET", "/api/v1/chat/calls/*", [state, seen](const FakeRequest &request) {
        const Json user = seen->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t me = userIdOf(user);
        const auto found = state->calls.find(callIdOf(request.path));
        if (found == state->calls.end()) return callNotFound();
        const Call &call = found->second;
        // The caller is not among the invited, so both have to be checked.
        if (call.caller != me && !call.invited.count(me)) return callNotFound();
        Json participants = Json::array();
        for (const int64_t member : call.joined) {
            participants.push_back({{"user_id", member}, {"name", personName(member)}, {"avatar_url", ""}});
        }
        Json details = {{"is_live", !call.over()},
                        {"recording_status", call.recording ? "recording" : "idle"},
                        {"can_record", true},
                        {"participants", participants}};
        // Left out while the call rings, so the presence of the key tells a client that someone
        // answered.
        if (call.startedAt.isValid()) details["started_at"] = call.startedAt.toString(Qt::ISODate).toStdString();
        if (call.over()) details["status"] = call.status;
        return FakeReply::json({{"call", details}});
    });

    // After the details' pattern, which it would otherwise fall under.
    server.route("GET", "/api/v1/chat/calls/incoming", [state, seen](const FakeRequest &request) {
        const Json user = seen->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t me = userIdOf(user);
        // The poll is also the sign of life that runsClient reads, so it is recorded even when
        // nothing rings.
        state->lastIncomingPoll[me] = QDateTime::currentDateTimeUtc();
        Json incoming = Json::array();
        for (const auto &[id, call] : state->calls) {
            // Once one person answers, the call is live and stops ringing for the others, who can
            // still join it through accept.
            if (call.status != "ringing" || !call.invited.count(me) || call.declined.count(me) || call.joined.count(me)) continue;
            const QString title = conversationTitle(call.conversationId, me, call.caller);
            incoming.push_back({{"call_id", call.id},
                                {"conversation_id", call.conversationId},
                                {"kind", call.kind},
                                {"title", title.toStdString()},
                                {"from", {{"name", personName(call.caller)}}},
                                {"avatar_url", ""},
                                {"peer_avatars", Json::array()}});
        }
        return FakeReply::json({{"incoming", incoming}});
    });

    // Builds the handler for one verb. The checks for sign-in, call and membership are shared, and
    // only the last step differs.
    const auto action = [state, seen](const char *name) {
        // Copied into a string so that the stored handler owns its text.
        const std::string verb = name;
        return [state, seen, verb](const FakeRequest &request) {
            const Json user = seen->userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            const int64_t me = userIdOf(user);
            const auto found = state->calls.find(idBeforeAction(request.path));
            if (found == state->calls.end()) return callNotFound();
            Call &call = found->second;
            if (call.caller != me && !call.invited.count(me)) return callNotFound();
            if (verb == "accept") {
                // A live call may still be accepted, which is how further members of a group join
                // after the first answer.
                if (call.over()) {
                    return FakeReply::json({{"code", "call_over"}, {"message", "This call has already ended."}}, 409);
                }
                answer(call, me);
                return FakeReply::json(callRecord(*state, call, me, request));
            }
            if (verb == "decline") {
                // A refusal counts only while the call rings; later it changes nothing, yet the
                // client still gets the normal empty reply.
                if (call.status == "ringing") call.declined.insert(me);
                settle(call);
                return FakeReply::empty(204);
            }
            if (verb == "leave") {
                // Erasing someone who is not in the room does nothing, so leaving twice gives the
                // same reply.
                call.joined.erase(me);
                settle(call);
                return FakeReply::empty(204);
            }
            if (verb == "token") {
                // Only people in an open call get a new token. It lists those present now, which
                // may differ from the list in the first one.
                if (!call.joined.count(me) || call.over()) {
                    return FakeReply::json({{"code", "call_over"}, {"message", "This call has already ended."}}, 409);
                }
                return FakeReply::json(callRecord(*state, call, me, request));
            }
            // Recording: POST starts, DELETE stops.
            if (!call.joined.count(me)) return callNotFound();
            // One handler serves both methods, so the method alone decides, and repeating a
            // request leaves the same state.
            call.recording = request.method == "POST";
            return FakeReply::empty(204);
        };
    };
    // The roster of a call's media room, asked by the client's stand-in room with its media token:
    // everyone in the call now but the holder.
    server.route("GET", "/api/v1/chat/calls/*/room", [state](const FakeRequest &request) {
        const QByteArray authorization = request.header("Authorization");
        // The token is matched as a whole against those handed out; 7 is the length of "Bearer "
        // with its space.
        const auto holder = authorization.startsWith("Bearer ")
                                ? state->mediaTokens.find(authorization.mid(7).toStdString())
                                : state->mediaTokens.end();
        // A token opens the roster of its own call only: one issued for call 701 is refused on the
        // path of call 702.
        if (holder == state->mediaTokens.end() || holder->second.first != idBeforeAction(request.path)) {
            return TestWorkspace::unauthenticated();
        }
        const auto found = state->calls.find(holder->second.first);
        if (found == state->calls.end()) return callNotFound();
        Json participants = Json::array();
        // An ended call reports an empty room, even though its joined set may still hold someone.
        for (const int64_t member : found->second.over() ? std::set<int64_t>() : found->second.joined) {
            if (member != holder->second.second) participants.push_back(peerEntry(member));
        }
        return FakeReply::json({{"participants", std::move(participants)}});
    });
    server.route("POST", "/api/v1/chat/calls/*/accept", action("accept"));
    server.route("POST", "/api/v1/chat/calls/*/decline", action("decline"));
    server.route("POST", "/api/v1/chat/calls/*/leave", action("leave"));
    server.route("POST", "/api/v1/chat/calls/*/token", action("token"));
    server.route("POST", "/api/v1/chat/calls/*/recording", action("recording"));
    server.route("DELETE", "/api/v1/chat/calls/*/recording", action("recording"));

    // A calendar meeting's room, with two colleagues already in it.
    server.route("POST", "/api/v1/meetings/*/join", [seen](const FakeRequest &request) {
        const Json user = seen->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t me = userIdOf(user);
        // The id only goes into the room's name, such as "meeting-131"; the event itself is not
        // looked up here.
        const int64_t eventId = idBeforeAction(request.path);
        Json peers = Json::array();
        // The two are users 3 and 4. If one of them is the person joining, only the other is
        // listed.
        for (const int64_t member : {int64_t(3), int64_t(4)}) {
            if (member != me) peers.push_back(peerEntry(member));
        }
        const Json join = {{"url", mediaUrl(request).toStdString()},
                           {"token", tokenFor(me, "meeting-" + std::to_string(eventId), std::move(peers))}};
        return FakeReply::json({{"join", join}});
    });
}

} // namespace call_routes
