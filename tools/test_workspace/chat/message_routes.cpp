/*
 * Keeps chat messages in memory, grouped by conversation, and answers the HTTP routes of a chat
 * pane from them. A handler takes the user from the request and the id from the path, reads or
 * changes the shared store, and builds a JSON reply; pages and threads pass through seenBy for
 * what belongs to one user. A sent message is added, completed with its attachments, marked read
 * for its author and then announced. Seeding follows a fixed order: messages first, then the end
 * of the history, then read marks worked out from the finished timelines.
 */
#include "message_routes.h"

#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "media_routes.h"
#include "message_kinds_seed.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace message_routes {

namespace {

// The date is parsed once, on first use, and is the zero point from which add dates the seeded
// messages.
const QDateTime &seedStart() {
    static const QDateTime start = QDateTime::fromString(QStringLiteral("2025-01-06T08:00:00Z"), Qt::ISODate);
    return start;
}

// "/api/v1/chat/<kind>/<id>/…" → the id, or 0.
int64_t idInPath(const QString &path) {
    // The leading slash makes the first part empty, so "/api/v1/chat/messages/12/thread" splits
    // into "", "api", "v1", "chat", "messages", "12", "thread" and the id sits at index 5.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 6) return 0;
    bool ok = false;
    const qint64 id = parts.at(5).toLongLong(&ok);
    // Message ids start at 1, so 0 matches no stored message and a malformed path ends as an
    // ordinary failed lookup.
    return ok ? id : 0;
}

// Answer for a request whose user id is below 1.
FakeReply unauthenticated() {
    return FakeReply::json({{"code", "unauthenticated"}, {"message", "Your session has ended. Sign in again."}}, 401);
}

// Answer for a message id the store does not hold, and for a reply to a deleted message.
FakeReply gone() {
    return FakeReply::json({{"code", "not_found"}, {"message", "This message is no longer available."}}, 404);
}

// A message without an id counts as 0, which is below every id the store gives out.
int64_t idOf(const Json &message) {
    return message.value("id", int64_t(0));
}

// A missing value and one that is not a number both give nullopt, so "limit=abc" falls back to the
// default page size and "around=abc" lets the next selector decide.
std::optional<int64_t> queryNumber(const FakeRequest &request, const char *name) {
    const QString value = request.queryItem(QString::fromLatin1(name));
    if (value.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<int64_t>(number) : std::nullopt;
}

// One page of a list ordered by id: the newest, before, after or around a message. "has_more"
// tells whether older messages exist.
Json page(const std::vector<Json> &list, const FakeRequest &request) {
    // A limit of 0 becomes 1 and one of 500 becomes 200, so a page asks for at least one message.
    const int limit = std::clamp<int>(static_cast<int>(queryNumber(request, "limit").value_or(kPageSize)), 1, 200);
    // Index of the first message with this id or a later one, or the list's size when there is
    // none. The id itself need not be in the list: ids are shared by all conversations and thread
    // replies, so a timeline has gaps. This relies on the list being in ascending id order.
    const auto firstAtLeast = [&](int64_t id) {
        return static_cast<size_t>(std::find_if(list.begin(), list.end(), [&](const Json &m) { return idOf(m) >= id; }) -
                                   list.begin());
    };
    size_t from = 0;
    size_t to = list.size();
    // When several selectors are given, "around" wins over "after", and "after" over "before".
    if (const auto around = queryNumber(request, "around")) {
        // An id newer than the whole list is pulled back to the last message. For an empty list
        // the index stays 0 and the range below comes out empty.
        const size_t at = std::min(firstAtLeast(*around), list.empty() ? size_t(0) : list.size() - 1);
        // Half a page on either side plus the message itself: with limit 50 and index 100 the
        // range is 75 up to but not including 126, so 51 messages. Near the start, index 10 gives
        // 0 to 36. The comparison comes before the subtraction because size_t would wrap below
        // zero.
        from = at > size_t(limit / 2) ? at - size_t(limit / 2) : 0;
        to = std::min(list.size(), at + size_t(limit / 2) + 1);
    } else if (const auto after = queryNumber(request, "after")) {
        // Adding 1 leaves out the named message. When nothing is newer, from equals the list's
        // size and the page is empty.
        from = firstAtLeast(*after + 1);
        to = std::min(list.size(), from + size_t(limit));
    } else if (const auto before = queryNumber(request, "before")) {
        // The end is exclusive, so the named message is left out: at index 120 with limit 50 the
        // page holds indexes 70 to 119.
        to = firstAtLeast(*before);
        from = to > size_t(limit) ? to - size_t(limit) : 0;
    } else {
        // The newest page: of 2000 messages with limit 50 it starts at index 1950. A list shorter
        // than the limit is returned whole.
        from = list.size() > size_t(limit) ? list.size() - size_t(limit) : 0;
    }
    Json messages = Json::array();
    for (size_t i = from; i < to; ++i) messages.push_back(list[i]);
    return {{"messages", std::move(messages)}, {"has_more", from > 0}};
}

// An id missing from people still gets a name, such as "Person 7", so messages can be written by
// users nobody registered.
Json personOf(const MessageStore &store, int64_t id) {
    const auto found = store.people.find(id);
    const QString name = found == store.people.end() ? QStringLiteral("Person %1").arg(id) : found->second;
    return {{"id", id}, {"name", name.toStdString()}, {"avatar_url", nullptr}};
}

// The seeding picks lines by stepping 7 places at a time, modulo the number of entries. With ten
// entries the step reaches all of them; a count divisible by 7 would keep repeating a few.
const char *const kSeedLines[] = {
    "Morning! Stand-up in ten minutes.",
    "I pushed the release notes to the shared folder; have a look when you get a chance.",
    "Sounds good.",
    "Can someone take the support rota on Thursday? I am out for the afternoon and would rather not leave the "
    "queue unattended while the new pricing page goes live.",
    "Thanks!",
    "The staging build is green again after the cache fix.",
    "Let's move the design review to Wednesday so Lina can join.",
    "👍",
    "Here is the summary from yesterday: the roadmap stays as it is, the mobile work moves to next quarter, and we "
    "hire one more engineer for the platform team. Questions welcome.",
    "On it.",
};

} // namespace

Json MessageStore::add(int64_t conversationId, int64_t authorId, const QString &body, int64_t parentId,
                       std::vector<int64_t> mentions, bool broadcast, const std::string &clientRef) {
    // One counter serves all conversations. Because messages are appended as they are numbered,
    // each conversation's list stays in id order, which paging, lastId and the read marks depend
    // on.
    const int64_t id = _nextId++;
    // The fields that other code indexes directly, such as "parent_message_id", "author" and
    // "mentions", are set here for each message, with null standing for no parent or no client
    // reference. Until endHistory the date comes from the id, 90 seconds apart: id 40 is 3600
    // seconds after the start, so 09:00:00. After it the current UTC time is used.
    Json message = {
        {"id", id},
        {"conversation_id", conversationId},
        {"parent_message_id", parentId > 0 ? Json(parentId) : Json(nullptr)},
        {"author", personOf(*this, authorId)},
        {"body", body.toStdString()},
        {"type", "text"},
        {"created_at", (_live ? QDateTime::currentDateTimeUtc() : seedStart().addSecs(id * 90)).toString(Qt::ISODate).toStdString()},
        {"client_ref", clientRef.empty() ? Json(nullptr) : Json(clientRef)},
        {"broadcast", broadcast},
        {"is_urgent", false},
        {"deleted", false},
        {"reply_count", 0},
        {"mentions", mentions},
        {"attachments", Json::array()},
        {"reactions", Json::array()},
    };
    // The parent is looked for in all conversations, since the caller gives only its id. If no
    // message has that id, no count changes and the reply is stored all the same.
    if (parentId > 0) {
        for (auto &[conversation, list] : _messages) {
            for (Json &parent : list) {
                if (idOf(parent) == parentId) parent["reply_count"] = parent.value("reply_count", 0) + 1;
            }
        }
    }
    // The list keeps its own copy. Later changes to the returned message do not reach the store;
    // they have to go through update.
    _messages[conversationId].push_back(message);
    return message;
}

// Numbering starts at 1 on each call, so two calls for the same conversation repeat the bodies. A
// count of 0 or less adds nothing.
void MessageStore::addMany(int64_t conversationId, int count, int64_t authorId) {
    for (int i = 1; i <= count; ++i) add(conversationId, authorId, QStringLiteral("Message %1").arg(i));
}

// The entry stays in its list, so its position, its replies and its reply count survive and find
// still returns it. An unknown id changes nothing.
void MessageStore::remove(int64_t messageId) {
    for (auto &[conversation, list] : _messages) {
        for (Json &message : list) {
            if (idOf(message) != messageId) continue;
            message["deleted"] = true;
            message["body"] = "";
        }
    }
}

// The merge is shallow: a given key replaces the whole stored value, so a caller changing one
// reaction must pass the full list. Keep "id" out of the fields, since lookups and page order rest
// on it. An unknown id changes nothing.
void MessageStore::update(int64_t messageId, const Json &fields) {
    for (auto &[conversation, list] : _messages) {
        for (Json &message : list) {
            if (idOf(message) != messageId) continue;
            for (const auto &[key, value] : fields.items()) message[key] = value;
        }
    }
}

// Takes an id instead of a message so that the listener receives the stored state, including
// fields set by update after add. Call it once the message is complete.
void MessageStore::announce(int64_t messageId) const {
    const Json *message = find(messageId);
    if (!onNew || !message) return;
    // The same rule as in timeline: a thread reply is reported only when it was broadcast.
    if (!(*message)["parent_message_id"].is_null() && !message->value("broadcast", false)) return;
    onNew(*message);
}

// Returns copies, which callers may change freely. Deleted messages are included, and an unknown
// conversation gives an empty list.
std::vector<Json> MessageStore::timeline(int64_t conversationId) const {
    std::vector<Json> out;
    const auto found = _messages.find(conversationId);
    if (found == _messages.end()) return out;
    for (const Json &message : found->second) {
        if (message["parent_message_id"].is_null() || message.value("broadcast", false)) out.push_back(message);
    }
    return out;
}

// Broadcast replies appear here as well as in the timeline. The result is in id order as long as a
// thread's replies sit in one conversation, which the reply route ensures by posting into the
// parent's.
std::vector<Json> MessageStore::replies(int64_t parentId) const {
    std::vector<Json> out;
    for (const auto &[conversation, list] : _messages) {
        for (const Json &message : list) {
            if (message["parent_message_id"].is_number_integer() && message["parent_message_id"] == parentId) {
                out.push_back(message);
            }
        }
    }
    return out;
}

// The pointer leads into a conversation's vector. Adding a message to that conversation can move
// the elements, so read what is needed before calling add. It is null for an unknown id.
const Json *MessageStore::find(int64_t messageId) const {
    for (const auto &[conversation, list] : _messages) {
        for (const Json &message : list) {
            if (idOf(message) == messageId) return &message;
        }
    }
    return nullptr;
}

// A conversation appears here once its first message is added; ids come in ascending order.
std::vector<int64_t> MessageStore::conversations() const {
    std::vector<int64_t> ids;
    for (const auto &[conversation, list] : _messages) ids.push_back(conversation);
    return ids;
}

// Counts the main timeline alone, so a thread reply that was not broadcast does not move it. An
// empty timeline gives 0, the same as having read nothing.
int64_t MessageStore::lastId(int64_t conversationId) const {
    const auto list = timeline(conversationId);
    return list.empty() ? 0 : idOf(list.back());
}

// The handlers hold the store by shared pointer, so it lives as long as they do. userOf must be
// callable, because it is called without a check. rowOf may be left empty, and the detail and read
// routes then accept any conversation id.
void install(FakeWorkspaceServer &server, std::shared_ptr<MessageStore> store, UserOf userOf, ConversationRow rowOf) {
    // A conversation listed with no members has none; everyone is the answer only when it is not
    // listed.
    const auto membersOf = [store](int64_t conversationId) {
        const auto found = store->members.find(conversationId);
        if (found != store->members.end()) return found->second;
        std::vector<int64_t> everyone;
        for (const auto &[id, name] : store->people) everyone.push_back(id);
        return everyone;
    };
    // A user without a read mark starts at 0, so all messages by others count. With the mark at
    // 10, an own message 11 and another person's 12 give 1 unread.
    const auto unreadFor = [store](int64_t conversationId, int64_t userId) {
        const int64_t read = store->lastRead[{conversationId, userId}];
        int64_t unread = 0;
        for (const Json &message : store->timeline(conversationId)) {
            if (idOf(message) > read && message["author"].value("id", int64_t(0)) != userId) ++unread;
        }
        return unread;
    };
    // Ids of the timeline messages that mention the user and have not been acknowledged, oldest
    // first. The read mark plays no part: reading a conversation does not clear its mentions here.
    const auto mentionsFor = [store](int64_t conversationId, int64_t userId) {
        Json ids = Json::array();
        const QSet<int64_t> &seen = store->acknowledged[{conversationId, userId}];
        for (const Json &message : store->timeline(conversationId)) {
            const Json &mentions = message["mentions"];
            if (!mentions.is_array() || seen.contains(idOf(message))) continue;
            for (const Json &id : mentions) {
                if (id == userId) ids.push_back(idOf(message));
            }
        }
        return ids;
    };

    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*/messages"), [store, userOf](const FakeRequest &request) {
        const int64_t user = userOf(request);
        if (user < 1) return unauthenticated();
        Json reply = page(store->timeline(idInPath(request.path)), request);
        // Personalising runs after paging, on the page's copies, so it touches just the messages
        // sent back and leaves the shared ones as they are.
        for (Json &message : reply["messages"]) message = store->seenBy(std::move(message), user);
        return FakeReply::json(reply);
    });

    // Sending: one message per client reference, however often it is posted.
    const auto post = [store, userOf](const FakeRequest &request, int64_t conversationId, int64_t parentId) {
        const int64_t user = userOf(request);
        if (user < 1) return unauthenticated();
        const Json &body = request.json;
        // A body that is not a JSON object counts as having no reference, text or attachments, and
        // so ends at the "Write a message first" answer below.
        const std::string ref = body.is_object() ? body.value("client_ref", std::string()) : std::string();
        const QString text = QString::fromStdString(body.is_object() ? body.value("body", std::string()) : std::string());
        // The attachments as the upload routes gave them at the end of each upload.
        const Json &posted = body.is_object() ? JsonValues(body).value("attachments") : Json();
        // Null stands for no attachments; any other value that is not a list is refused before
        // something is stored.
        if (!posted.is_null() && !posted.is_array()) {
            return FakeReply::json({{"code", "validation_failed"}, {"message", "The attachments are not valid."}}, 422);
        }
        Json attachments = Json::array();
        for (const Json &attachment : posted.is_array() ? posted : Json::array()) {
            // Entries that are empty or not objects are dropped silently. A list of [{}] with
            // blank text therefore counts as no content and is refused next.
            if (attachment.is_object() && !attachment.empty()) attachments.push_back(attachment);
        }
        if (text.trimmed().isEmpty() && attachments.empty()) {
            return FakeReply::json({{"code", "validation_failed"}, {"message", "Write a message first."}}, 422);
        }
        for (const Json &message : store->timeline(conversationId)) {
            // A match returns the stored message with 200, without adding or announcing again.
            // Messages sent without a reference hold null and an empty reference is skipped, so
            // the same text posted twice without one gives two messages.
            if (!ref.empty() && message.value("client_ref", Json()).is_string() && message["client_ref"] == ref) {
                return FakeReply::json({{"message", message}}, 200);
            }
        }
        std::vector<int64_t> mentions;
        for (const auto &[id, name] : store->people) {
            // A mention is "@" followed by the full name in any letter case, so "@demo user" finds
            // person 1. Each person is tested once, so repeating a name in the text does not
            // repeat the id.
            if (text.contains(QLatin1Char('@') + name, Qt::CaseInsensitive)) mentions.push_back(id);
        }
        const bool broadcast = body.is_object() && body.value("broadcast", false);
        Json message = store->add(conversationId, user, text, parentId, mentions, broadcast, ref);
        if (!attachments.empty()) {
            // The stored message must have its attachments before announce reads it. The local
            // copy gets them too because it is what the reply returns; the move comes last since
            // update still needs the list.
            store->update(idOf(message), {{"attachments", attachments}});
            message["attachments"] = std::move(attachments);
        }
        // Sending counts as reading: the author's mark jumps to the new message, past anything
        // older that was unread.
        store->lastRead[{conversationId, user}] = idOf(message);
        // Ends the typing notice at once instead of leaving it to expire.
        store->typing[conversationId].erase(user);
        store->announce(idOf(message));
        return FakeReply::json({{"message", message}}, 201);
    };
    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/messages"), [post](const FakeRequest &request) {
        // Parent 0 makes it a message of the main timeline.
        return post(request, idInPath(request.path), 0);
    });
    server.route("POST", QStringLiteral("/api/v1/chat/messages/*/replies"), [store, post](const FakeRequest &request) {
        const Json *parent = store->find(idInPath(request.path));
        if (!parent || parent->value("deleted", false)) return gone();
        // The conversation and parent id are read out as arguments before post runs, because
        // adding the reply can move the stored messages and leave the parent pointer dangling.
        return post(request, parent->value("conversation_id", int64_t(0)), idOf(*parent));
    });

    // Where a message lives: the message itself as "parent", its replies after it.
    server.route("GET", QStringLiteral("/api/v1/chat/messages/*/thread"), [store, userOf](const FakeRequest &request) {
        const int64_t user = userOf(request);
        if (user < 1) return unauthenticated();
        const Json *parent = store->find(idInPath(request.path));
        // Unlike replying, reading the thread of a deleted message is allowed; only an unknown id
        // is refused.
        if (!parent) return gone();
        Json replies = Json::array();
        // seenBy takes its message by value, so one user's state is not written into the shared
        // copy.
        for (const Json &reply : store->replies(idOf(*parent))) replies.push_back(store->seenBy(reply, user));
        return FakeReply::json({{"parent", store->seenBy(*parent, user)}, {"replies", replies}, {"readers", Json::array()}});
    });

    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*"),
                 [store, userOf, rowOf, membersOf, unreadFor](const FakeRequest &request) {
                     const int64_t user = userOf(request);
                     if (user < 1) return unauthenticated();
                     const int64_t id = idInPath(request.path);
                     // Three cases follow: without rowOf a generic channel is made up, a rowOf
                     // that returns null means 404, and a found row becomes the base of the
                     // answer.
                     Json *row = rowOf ? rowOf(user, id) : nullptr;
                     if (rowOf && !row) {
                         return FakeReply::json(
                             {{"code", "not_found"}, {"message", "This conversation is no longer available."}}, 404);
                     }
                     // The row is copied, so the members and rights added below do not end up in
                     // the conversation list. Unread is counted from the read marks only when
                     // there is no row to supply it.
                     Json conversation = row ? *row : Json{{"id", id}, {"title", "Conversation " + std::to_string(id)},
                                                           {"type", "channel"}, {"unread", unreadFor(id, user)}};
                     Json members = Json::array();
                     // A member who has read nothing is reported with mark 0.
                     for (const int64_t member : membersOf(id)) {
                         Json person = personOf(*store, member);
                         members.push_back({{"user_id", member},
                                            {"name", person["name"]},
                                            {"avatar_url", nullptr},
                                            {"last_read_message_id", store->lastRead[{id, member}]}});
                     }
                     conversation["members"] = std::move(members);
                     // A role already in the row is kept, while the two rights below are set
                     // whatever the row holds.
                     if (!conversation.contains("my_role")) conversation["my_role"] = "member";
                     conversation["can_post"] = true;
                     conversation["can_manage"] = false;
                     return FakeReply::json({{"conversation", std::move(conversation)}});
                 });

    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/read"), [store, userOf, rowOf](const FakeRequest &request) {
        const int64_t user = userOf(request);
        if (user < 1) return unauthenticated();
        const int64_t id = idInPath(request.path);
        Json *row = rowOf ? rowOf(user, id) : nullptr;
        if (rowOf && !row) {
            return FakeReply::json({{"code", "not_found"}, {"message", "This conversation is no longer available."}}, 404);
        }
        // The mark goes to the newest message of the timeline, whatever the request body says.
        store->lastRead[{id, user}] = store->lastId(id);
        Json conversation = {{"id", id}};
        // The pointer leads to the row itself, so clearing it here changes what the provider of
        // the row holds. The copy for the answer is taken afterwards so that it shows the cleared
        // values. Without a row the answer carries just the id.
        if (row) {
            (*row)["unread"] = 0;
            (*row)["mentions"] = 0;
            (*row)["marked_unread"] = false;
            conversation = *row;
        }
        return FakeReply::json({{"conversation", conversation}});
    });

    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*/read-status"),
                 [store, userOf, membersOf](const FakeRequest &request) {
                     // The user is needed only to be signed in; the answer is the same for
                     // everyone.
                     if (userOf(request) < 1) return unauthenticated();
                     const int64_t id = idInPath(request.path);
                     Json members = Json::array();
                     for (const int64_t member : membersOf(id)) {
                         members.push_back({{"user_id", member}, {"last_read_message_id", store->lastRead[{id, member}]}});
                     }
                     return FakeReply::json({{"members", std::move(members)}});
                 });

    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*/mentions"), [userOf, mentionsFor](const FakeRequest &request) {
        const int64_t user = userOf(request);
        if (user < 1) return unauthenticated();
        // Sends ids alone.
        return FakeReply::json({{"message_ids", mentionsFor(idInPath(request.path), user)}});
    });

    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/mentions/seen"),
                 [store, userOf](const FakeRequest &request) {
                     const int64_t user = userOf(request);
                     if (user < 1) return unauthenticated();
                     const Json &ids = request.json.is_object() ? request.json["message_ids"] : Json();
                     if (!ids.is_array()) {
                         return FakeReply::json({{"code", "validation_failed"}, {"message", "Name the messages."}}, 422);
                     }
                     for (const Json &id : ids) {
                         // Entries that are not integers are skipped. The ids go into a set, so
                         // acknowledging one twice changes nothing, and mentionsFor leaves them
                         // out from then on.
                         if (id.is_number_integer()) store->acknowledged[{idInPath(request.path), user}].insert(id.get<int64_t>());
                     }
                     return FakeReply::empty(204);
                 });

    server.route("POST", QStringLiteral("/api/v1/chat/conversations/*/typing"), [store, userOf](const FakeRequest &request) {
        const int64_t user = userOf(request);
        if (user < 1) return unauthenticated();
        // The notice lasts 6 seconds, and each further post pushes the end forward. One posted at
        // 10000 ms holds until 16000 ms, so a live request at 17000 ms leaves it out.
        store->typing[idInPath(request.path)][user] = QDateTime::currentMSecsSinceEpoch() + 6000;
        return FakeReply::empty(204);
    });

    server.route("GET", QStringLiteral("/api/v1/chat/conversations/*/live"), [store, userOf, membersOf](const FakeRequest &request) {
        const int64_t user = userOf(request);
        if (user < 1) return unauthenticated();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json typists = Json::array();
        for (const auto &[typist, until] : store->typing[idInPath(request.path)]) {
            // Users do not see their own typing. Expired entries are passed over here but stay in
            // the map until the user types again or sends.
            if (typist == user || until < now) continue;
            Json person = personOf(*store, typist);
            const QString name = QString::fromStdString(person["name"].get<std::string>());
            // The first name is the part before the first space: "Demo User" gives "Demo".
            typists.push_back({{"id", typist},
                               {"first", name.section(QLatin1Char(' '), 0, 0).toStdString()},
                               {"name", person["name"]},
                               {"avatar_url", nullptr}});
        }
        // The other members' presence, as the inbox reads it (the offline are left out there too).
        Json presence = Json::object();
        // Without a presence source the loop runs over an empty list and "presence" stays an empty
        // object.
        for (const int64_t member : store->presenceOf ? membersOf(idInPath(request.path)) : std::vector<int64_t>()) {
            if (member == user) continue;
            Json entry = store->presenceOf(member);
            // A member whose entry is not an object is left out. JSON object keys are strings, so
            // member 2 is filed under "2".
            if (entry.is_object()) presence[std::to_string(member)] = std::move(entry);
        }
        return FakeReply::json({{"typing_users", typists}, {"typing_names", Json::array()}, {"presence", std::move(presence)}});
    });
}

// rowOf is used only during this call, to read the unread numbers that the read marks must
// reproduce.
std::shared_ptr<MessageStore> seeded(const ConversationRow &rowOf) {
    auto store = std::make_shared<MessageStore>();
    store->members = {{101, {1}}, {102, {1, 2}}, {103, {1, 2, 3, 4}}, {104, {1, 4}},
                      {105, {1, 3}}, {106, {1, 2, 3}}, {107, {1, 4}}, {201, {2, 1}}};
    // Authors take turns and start over: with {2, 3, 4, 1, 3} the sixth message is by 2 again. The
    // list must not be empty, as its size is the divisor. The closing line is optional, and
    // lastAuthor is ignored without it.
    const auto seed = [&](int64_t conversationId, int count, std::vector<int64_t> authors, const char *last,
                          int64_t lastAuthor) {
        for (int i = 0; i < count; ++i) {
            const int64_t author = authors[static_cast<size_t>(i) % authors.size()];
            const char *line = kSeedLines[(static_cast<size_t>(i) * 7 + static_cast<size_t>(conversationId)) % std::size(kSeedLines)];
            store->add(conversationId, author, QString::fromUtf8(line));
        }
        if (last) store->add(conversationId, lastAuthor, QString::fromUtf8(last));
    };
    // The product team's group has a long history to page back through.
    seed(103, 2000, {2, 3, 4, 1, 3}, nullptr, 0);
    // The mentioned user is passed explicitly because add does not search the text for names; only
    // the posting route does. The long history used ids 1 to 2000, so this message gets 2001.
    store->add(103, 3, QStringLiteral("@Demo User could you check the changelog wording before we ship?"), 0, {1});
    seed(103, 3, {2, 4}, "Alex: release notes are in the shared folder", 3);
    seed(101, 2, {1}, "Draft agenda for Monday", 1);
    seed(102, 18, {1, 2}, "Can you review the Q3 plan before Friday?", 2);
    seed(104, 9, {4, 1}, nullptr, 0);
    message_kinds_seed::seed(*store, 104); // a message of every kind the rows draw
    media_routes::seedMessages(*store, 104); // attachments of every form
    // Added after both special sets so that it is the newest message of this conversation.
    store->add(104, 4, QStringLiteral("Lina: new mockups are up"));
    seed(105, 7, {3, 1}, "Thanks, that works for me", 3);
    seed(106, 40, {2, 3, 1}, "Sam: swapped Thursday with Alex", 2);
    seed(201, 5, {2, 1}, "Sure, I will have a look", 1);
    // Has to follow the last seeded message, since anything added later is dated by the clock.
    store->endHistory();

    // Read marks: everyone has read everything but the unread messages the conversation list shows.
    for (const auto &[conversationId, people] : store->members) {
        const auto list = store->timeline(conversationId);
        for (const int64_t user : people) {
            int64_t unread = 0;
            // Without a row the count stays 0, and the user is treated as having read everything.
            if (const Json *row = rowOf ? rowOf(user, conversationId) : nullptr) unread = row->value("unread", int64_t(0));
            // The unread messages are the newest ones by other people.
            int64_t read = list.empty() ? 0 : idOf(list.back());
            // Walks back from the newest message until enough messages by others lie above the
            // mark. With 11 and 13 by others, 12 by the user and 2 unread, the mark goes to 12,
            // then 11, then 10, and unreadFor then counts 2. If fewer messages by others exist, it
            // stops just below the oldest.
            for (auto it = list.rbegin(); it != list.rend() && unread > 0; ++it) {
                read = idOf(*it) - 1;
                // The user's own messages are passed without being counted, as in unreadFor.
                if ((*it)["author"].value("id", int64_t(0)) != user) --unread;
            }
            store->lastRead[{conversationId, user}] = read;
        }
    }
    return store;
}

} // namespace message_routes
