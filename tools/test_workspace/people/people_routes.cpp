/*
 * Answers the people side of a fake workspace server from memory: groups, direct conversations,
 * presence, saved messages, profiles and record links. install() seeds one PeopleState and
 * registers the routes, whose handlers share it and live as long as the server keeps them. A
 * typical handler resolves the signed-in user, picks ids out of the path, then reads or changes
 * the state. Group changes are mirrored into the members' conversation lists by syncRow and
 * syncAll, and owner-only writes go through ownerWrite, which does this after the change. The
 * groups have to be seeded before their detail routes are registered, one per group.
 */
#include "people_routes.h"

#include "chat_routes.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace people_routes {

namespace {

// One person's place in a group. The role is "owner" or "member"; owner checks compare the string
// exactly, so another spelling would carry no rights.
struct Member {
    int64_t userId;
    std::string role;
};

// A group as the server keeps it; the JSON rows and details are built from it on demand. The order
// of members is the order they were added, which decides whose avatars are shown. An empty
// avatarUrl stands for no picture and is answered as null.
struct Group {
    int64_t id;
    std::string name;
    std::string topic;
    std::string visibility;
    std::string avatarUrl;
    std::vector<Member> members;
    QByteArray image;
};

// Everything the handlers remember between requests. It is held by shared_ptr in the handlers, so
// a change made by one route is what the next one reads.
struct PeopleState {
    // Gives a reference to a user's conversation list, so edits made through it change the list
    // itself and not a copy.
    chat_routes::ListLookup lists;
    LastRead lastRead;
    // Filled once and changed by no handler, which is why the pointers personById hands out stay
    // valid while the state lives.
    Json people = seededPeople();
    std::map<int64_t, Group> groups;
    std::map<int64_t, Json> presence;     // user id → the entry the presence route answers
    std::map<int64_t, Json> saved;        // user id → saved messages
    std::map<std::string, Json> links;    // "<type>:<id>" → linked records
    // One counter for new groups and new direct conversations, so the two kinds cannot collide. It
    // starts above the seeded group ids, 103 to 109.
    int64_t nextId = 300;
};

// Returns a pointer into state.people, or null for an unknown id. Id 0, which segmentId gives for
// a segment that is not a number, matches nobody because the seeded ids start at 1.
const Json *personById(const PeopleState &state, int64_t id) {
    for (const Json &person : state.people) {
        if (person.value("id", int64_t(0)) == id) return &person;
    }
    return nullptr;
}

// An unknown id gives an empty name instead of an error, which profileOf relies on for a person
// whose manager id is 0.
std::string nameOf(const PeopleState &state, int64_t id) {
    const Json *person = personById(state, id);
    return person ? person->value("name", std::string()) : std::string();
}

// Takes the first character after each space and keeps two at most: "Demo User" gives "DU".
// Several spaces in a row just leave the start flag set, and a one-word name gives a single
// initial.
std::string initialsOf(const std::string &name) {
    std::string initials;
    bool start = true;
    for (char c : name) {
        if (c == ' ') {
            start = true;
        } else if (start) {
            initials += c;
            start = false;
        }
    }
    return initials.substr(0, 2);
}

// Expects a real user object. Handlers call it only after the null check on the signed-in user,
// since reading these keys from null is not allowed.
int64_t userIdOf(const Json &user) { return user["me"]["user"]["id"].get<int64_t>(); }

// "/api/v1/chat/conversations/<id>/..." → the id at that segment, 0 when it is not a number.
int64_t segmentId(const QString &path, int index) {
    // The path begins with a slash, so part 0 is empty and the counting starts at 1: in
    // "/api/v1/chat/conversations/103/members/4" the group id is part 5 and the member id part 7.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (index >= parts.size()) return 0;
    bool ok = false;
    const qint64 id = parts.at(index).toLongLong(&ok);
    return ok ? id : 0;
}

// Also the answer for a private group the caller is not in, so that it looks the same as a group
// that does not exist.
FakeReply notFound(const char *message = "This conversation is no longer available.") {
    return FakeReply::json({{"code", "not_found"}, {"message", message}}, 404);
}

FakeReply forbidden(const char *message) { return FakeReply::json({{"code", "forbidden"}, {"message", message}}, 403); }

// Names the refused field in "fields", mapped to a list that holds the message, and repeats the
// message at the top level.
FakeReply invalid(const char *field, const char *message) {
    return FakeReply::json({{"code", "validation_failed"}, {"message", message}, {"fields", {{field, {message}}}}}, 422);
}

bool isMember(const Group &group, int64_t userId) {
    for (const Member &member : group.members) {
        if (member.userId == userId) return true;
    }
    return false;
}

// Empty for someone who is not in the group. That never equals "owner", so an owner check needs no
// separate membership check.
std::string roleOf(const Group &group, int64_t userId) {
    for (const Member &member : group.members) {
        if (member.userId == userId) return member.role;
    }
    return {};
}

// Stops after the first four members in the order they were added. The hue is derived from the
// user id, so a person keeps one colour in every group: id 2 gives 134, id 6 gives 402 % 360 = 42.
Json memberAvatars(const PeopleState &state, const Group &group) {
    Json avatars = Json::array();
    for (const Member &member : group.members) {
        avatars.push_back({{"avatar_initials", initialsOf(nameOf(state, member.userId))}, {"avatar_hue", double((member.userId * 67) % 360)}});
        if (avatars.size() == 4) break;
    }
    return avatars;
}

// The inbox row of a group.
Json groupRow(const PeopleState &state, const Group &group) {
    return Json{{"id", group.id},
                {"type", "channel"},
                {"title", group.name},
                {"topic", group.topic},
                {"avatar_url", group.avatarUrl.empty() ? Json(nullptr) : Json(group.avatarUrl)},
                {"member_avatars", memberAvatars(state, group)},
                {"is_self_note", false},
                {"preview", nullptr},
                {"last_message_at", nullptr},
                {"unread", 0},
                {"mentions", 0},
                {"marked_unread", false},
                {"favorite", false},
                {"muted", false},
                {"visibility", group.visibility}};
}

// Puts the group's current row into a member's list (replacing the old one) or takes it out.
void syncRow(PeopleState &state, const Group &group, int64_t userId, bool present) {
    // A reference to the member's own list: the edits below take effect at once, without writing
    // anything back.
    Json &list = state.lists(userId);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->value("id", int64_t(0)) != group.id) continue;
        if (present) {
            Json row = groupRow(state, group);
            // groupRow fills these with blank defaults, while the list holds this member's own
            // values. Without the copy, renaming a group would reset everyone's unread count to 0
            // and drop their favourite and mute settings. The row also keeps its place in the
            // list.
            for (const char *keep : {"preview", "last_message_at", "unread", "mentions", "favorite", "muted", "marked_unread"}) {
                if (it->contains(keep)) row[keep] = (*it)[keep];
            }
            *it = std::move(row);
        } else {
            // Erasing invalidates the iterator, so the function has to return without stepping the
            // loop again.
            list.erase(it);
        }
        return;
    }
    // A new row goes to the top of the list. Taking out a row that is not there does nothing.
    if (present) list.insert(list.begin(), groupRow(state, group));
}

// Reaches only the people who are members now. Whoever has just been removed needs a syncRow call
// with present set to false, or their list would keep the old row.
void syncAll(PeopleState &state, const Group &group) {
    for (const Member &member : group.members) syncRow(state, group, member.userId, true);
}

// The group as one user sees it: the row's fields plus the members and that user's rights. Build
// it after a change, not before, because the flags come from the current member list.
Json groupDetail(const PeopleState &state, const Group &group, int64_t userId) {
    Json detail = groupRow(state, group);
    Json members = Json::array();
    for (const Member &member : group.members) {
        Json row = {{"user_id", member.userId}, {"name", nameOf(state, member.userId)}, {"avatar_url", nullptr}, {"role", member.role}};
        // Without its own read mark a pane opens a group at its first message, not at its first unread one.
        if (state.lastRead) row["last_read_message_id"] = state.lastRead(group.id, member.userId);
        members.push_back(std::move(row));
    }
    // Managing the group and managing its members both hang on the owner role, while posting needs
    // membership only. Someone looking at an open group from outside therefore gets can_post false
    // and can_manage false.
    const bool owner = roleOf(group, userId) == "owner";
    detail["members"] = std::move(members);
    detail["is_member"] = isMember(group, userId);
    detail["can_post"] = isMember(group, userId);
    detail["can_manage"] = owner;
    detail["can_manage_members"] = owner;
    detail["member_count"] = group.members.size();
    return detail;
}

// Works on a copy, so the seeded person stays as it is. The viewer matters only for is_self.
Json personCard(const PeopleState &state, const Json &person, int64_t viewer) {
    Json card = person;
    const int64_t id = person.value("id", int64_t(0));
    card["avatar"] = {{"avatar_url", nullptr}};
    card["is_self"] = id == viewer;
    const auto status = state.presence.find(id);
    // Reads the stored status directly, not through presenceOf, so someone who chose to be
    // invisible shows as "offline" here. Without a stored entry the card has no presence key at
    // all.
    if (status != state.presence.end()) card["presence"] = status->second.value("status", std::string("online"));
    const int64_t managerId = person.value("manager_id", int64_t(0));
    // Manager id 0 means there is none and gives an empty object, not null.
    card["manager"] = managerId ? Json{{"id", managerId}, {"name", nameOf(state, managerId)}} : Json::object();
    // The raw id was only needed to build the manager object above; the card does not carry both.
    card.erase("manager_id");
    return card;
}

// Decodes the UTF-8 text into a QString first so that case folding covers letters outside ASCII
// too. An empty needle is contained in every text, so a caller without its own empty check gets
// all entries.
bool containsFolded(const std::string &text, const QString &needle) {
    return QString::fromStdString(text).contains(needle, Qt::CaseInsensitive);
}

// User 1 owns 103, is a plain member of 104 and 106, and is outside 108 and 109. Those two are
// open, so user 1 can look at them and join. For user 5 the private groups 104 and 106 answer as
// not found.
void seedGroups(PeopleState &state) {
    // The key is read from the same object that is moved into the map. This works because moving a
    // Group leaves its integer id unchanged.
    const auto add = [&state](Group group) { state.groups.emplace(group.id, std::move(group)); };
    add({103, "Product team", "Roadmap and releases", "open", "", {{1, "owner"}, {2, "member"}, {3, "member"}, {4, "member"}}, {}});
    add({104, "Design crit", "Weekly design review", "private", "", {{4, "owner"}, {1, "member"}}, {}});
    add({106, "Support rota", "Who is on call this week", "private", "", {{2, "owner"}, {1, "member"}, {3, "member"}}, {}});
    add({108, "Release train", "Shipping dates", "open", "", {{5, "owner"}, {2, "member"}, {3, "member"}}, {}});
    add({109, "Book club", "Monthly reads, no releases", "open", "", {{3, "owner"}, {4, "member"}}, {}});
}

// The entries have the same shape as those the PUT presence route writes: "choice" is what the
// user picked and "status" what it amounts to for others.
void seedPresence(PeopleState &state) {
    // Sam is online, Alex away, Lina busy; anyone else is left out (offline).
    state.presence[1] = {{"status", "online"}, {"choice", "auto"}, {"status_text", ""}, {"status_emoji", ""}, {"status_expires_at", nullptr}};
    state.presence[2] = {{"status", "online"}, {"choice", "auto"}, {"status_text", "Reviewing the Q3 plan"}, {"status_emoji", "📋"}, {"status_expires_at", nullptr}};
    state.presence[3] = {{"status", "away"}, {"choice", "away"}, {"status_text", ""}, {"status_emoji", ""}, {"status_expires_at", nullptr}};
    state.presence[4] = {{"status", "busy"}, {"choice", "busy"}, {"status_text", "Heads down"}, {"status_emoji", "🎧"}, {"status_expires_at", nullptr}};
}

// Only user 1 starts with saved messages; for everyone else the saved route answers an empty list.
// The last entry has a parent message and no body, so both a reply and a message without text are
// covered.
void seedSaved(PeopleState &state) {
    state.saved[1] = Json::array({
        {{"id", 9001}, {"conversation_id", 102}, {"parent_message_id", nullptr}, {"conversation_title", "Sam Rivera"},
         {"body", "Can you review the Q3 plan before Friday?"}, {"author", {{"id", 2}, {"name", "Sam Rivera"}}},
         {"created_at", "2025-03-04T09:15:00Z"}},
        {{"id", 9002}, {"conversation_id", 103}, {"parent_message_id", nullptr}, {"conversation_title", "Product team"},
         {"body", "Release notes are in the shared folder: docs/releases/2025-03.md"}, {"author", {{"id", 3}, {"name", "Alex Chen"}}},
         {"created_at", "2025-03-04T11:42:00Z"}},
        {{"id", 9003}, {"conversation_id", 106}, {"parent_message_id", 8800}, {"conversation_title", "Support rota"},
         {"author", {{"id", 2}, {"name", "Sam Rivera"}}}, {"created_at", "2025-02-27T10:00:00Z"}},
    });
}

// Mixes the seeded person with fixed values and ones derived from the id: user 1 gets employee
// number "E-1001". An unknown user gives an empty object. Some values are null on purpose of
// shape: the key is present even where there is nothing to show.
Json profileOf(const PeopleState &state, int64_t userId) {
    const Json *person = personById(state, userId);
    if (!person) return Json::object();
    Json profile{{"name", (*person)["name"]},
                 {"avatar_url", nullptr},
                 {"employee_number", "E-" + std::to_string(1000 + userId)},
                 {"email", (*person)["email"]},
                 {"phone", "+1 555 0100 " + std::to_string(userId)},
                 {"org",
                  {{"position", (*person).value("position", std::string())},
                   {"rank", (*person).value("rank", std::string())},
                   {"reporting_unit", (*person).value("reporting_unit", std::string())},
                   {"business_unit", (*person).value("business_unit", std::string())},
                   {"paying_entity", "Orvel Test Ltd"},
                   {"employment_type", "Full time"},
                   {"manager", nameOf(state, (*person).value("manager_id", int64_t(0)))}}},
                 {"personal",
                  {{"personal_email", nullptr}, {"home_address", "12 Harbour Road, Portside"}, {"date_of_birth", "1990-04-12"},
                   {"timezone", "Europe/Lisbon"}}},
                 {"custom_fields", Json::array({{{"label", "Desk"}, {"value", "3.14"}}, {{"label", "Parking"}, {"value", nullptr}}})}};
    return profile;
}

// Builds a fresh array on each call, so callers may erase or add keys freely. One target_id is the
// string "77" while the others are numbers, which is why links are matched on the text of the id.
Json recordCatalog() {
    return Json::array({
        {{"title", "SO-1042"}, {"type_label", "Sales order"}, {"subtitle", "Harbour Supplies · 4,200.00"}, {"target_type", "sales_order"}, {"target_id", 1042}, {"url", "/app/sales/orders/1042"}},
        {{"title", "SO-1043"}, {"type_label", "Sales order"}, {"subtitle", "Northwind · 980.00"}, {"target_type", "sales_order"}, {"target_id", 1043}, {"url", "/app/sales/orders/1043"}},
        {{"title", "PO-77"}, {"type_label", "Purchase order"}, {"subtitle", "Office chairs"}, {"target_type", "purchase_order"}, {"target_id", "77"}, {"url", "/app/procurement/orders/77"}},
        {{"title", "Q3 plan"}, {"type_label", "Project"}, {"subtitle", "Product team"}, {"target_type", "project"}, {"target_id", 12}, {"url", "/app/projects/12"}},
    });
}

using SignedIn = std::function<Json(const FakeRequest &)>;

// The detail of one group at its own path, so every other conversation's detail stays the message
// routes' answer.
void installDetail(FakeWorkspaceServer &server, const std::shared_ptr<PeopleState> &state, int64_t id, SignedIn signedIn) {
    // Captures the id, not the group, and looks the group up on each request, so the answer
    // reflects changes made after the route was registered.
    server.route("GET", "/api/v1/chat/conversations/" + QString::number(id), [state, id, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const auto group = state->groups.find(id);
        if (group == state->groups.end()) return notFound();
        const int64_t self = userIdOf(user);
        // An open group can be read by anyone signed in, a private one by its members only.
        if (!isMember(group->second, self) && group->second.visibility != "open") return notFound();
        Json detail = groupDetail(*state, group->second, self);
        // Null tells the caller that they are looking at an open group they have not joined.
        detail["my_role"] = roleOf(group->second, self).empty() ? Json(nullptr) : Json(roleOf(group->second, self));
        return FakeReply::json({{"conversation", detail}});
    });
}

// How an owner's write to a group is answered.
struct OwnerWrite {
    const char *refusal; // to a caller who is not an owner
    // The status of a successful write; refusals carry their own. Adding a member sets it to 201.
    int status = 200;
    bool withAvatarUrl = false; // the image routes also answer with the group's picture
};

// Checks the request and changes the group, or answers with its refusal.
using GroupChange = std::function<std::optional<FakeReply>(Group &, const FakeRequest &)>;

// A write to a group that only its owners may make. A signed-out caller, an unknown group and a
// caller who does not own it are answered here; a change that went through reaches every member's
// list and is answered with the group as the caller now sees it.
FakeWorkspaceServer::Handler ownerWrite(std::shared_ptr<PeopleState> state, SignedIn signedIn, OwnerWrite write,
                                        GroupChange change) {
    // The returned handler owns its share of the state, which is still needed long after install()
    // has returned.
    return [state = std::move(state), signedIn = std::move(signedIn), write,
            change = std::move(change)](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        // Part 5 is the group id in every path this handler is registered for. Another kind of
        // conversation is not in the groups map and ends as not found.
        const auto found = state->groups.find(segmentId(request.path, 5));
        if (found == state->groups.end()) return notFound();
        Group &group = found->second;
        if (roleOf(group, userIdOf(user)) != "owner") return forbidden(write.refusal);
        // A refusal returns before the lists are touched, and nothing here undoes a partial
        // change. A GroupChange therefore has to check its input before it modifies the group.
        if (std::optional<FakeReply> refused = change(group, request)) return *std::move(refused);
        syncAll(*state, group);
        // Built after the change, so owners who remove or demote themselves get an answer in which
        // can_manage is already false.
        Json reply{{"conversation", groupDetail(*state, group, userIdOf(user))}};
        if (write.withAvatarUrl) reply["avatar_url"] = group.avatarUrl.empty() ? Json(nullptr) : Json(group.avatarUrl);
        return FakeReply::json(reply, write.status);
    };
}

// What the presence route answers for one user: the entry, or null for the offline and unknown.
Json presenceOf(const PeopleState &state, int64_t userId) {
    const auto found = state.presence.find(userId);
    // Treats a stored "offline" like a missing entry, so an invisible user cannot be told apart
    // from one who has no presence.
    if (found == state.presence.end() || found->second.value("status", std::string()) == "offline") return nullptr;
    return found->second;
}

} // namespace

// The manager ids form a chain that ends at person 6, whose manager id is 0: person 3 reports to
// 2, 2 to 5, and 5 to 6.
Json seededPeople() {
    const auto person = [](int64_t id, const char *name, const char *username, const char *position, const char *rank,
                           const char *unit, const char *business, int64_t manager, Json skills) {
        return Json{{"id", id},
                    {"name", name},
                    {"email", std::string(username) + "@example.test"},
                    {"avatar_url", nullptr},
                    {"position", position},
                    {"rank", rank},
                    {"reporting_unit", unit},
                    {"business_unit", business},
                    {"manager_id", manager},
                    {"skills", std::move(skills)},
                    {"interests", Json::array({"Cycling", "Board games"})},
                    {"pronouns", ""},
                    {"headline", ""},
                    {"bio", nullptr},
                    {"focus", nullptr}};
    };
    Json people = Json::array({
        person(1, "Demo User", "demo", "Product manager", "P3", "Product", "Orvel Labs", 5, Json::array({"Roadmaps", "SQL"})),
        person(2, "Sam Rivera", "sam", "Engineering lead", "E5", "Engineering", "Orvel Labs", 5,
               Json::array({"C++", "Qt", "Distributed systems", "Mentoring", "Code review", "Rust", "Kubernetes"})),
        person(3, "Alex Chen", "alex", "Support engineer", "S2", "Support", "Orvel Services", 2, Json::array({"Triage"})),
        person(4, "Lina Park", "lina", "Product designer", "D3", "Design", "Orvel Labs", 5, Json::array({"Figma", "Research"})),
        person(5, "\u00c9lodie Durand", "elodie", "Head of product", "P6", "Product", "Orvel Labs", 6, Json::array()),
        person(6, "Marco Silva", "marco", "Chief executive", "X1", "Board", "Orvel Holdings", 0, Json::array()),
    });
    // Index 1 is the person with id 2, because the array counts from 0 and the ids from 1.
    people[1]["headline"] = "Builds the desktop client";
    people[1]["pronouns"] = "they/them";
    return people;
}

// Keeps references to the server and the workspace inside the handlers, so the workspace must
// outlive them. The returned function looks up one user's presence in the same state the routes
// write to.
Presence install(FakeWorkspaceServer &server, const TestWorkspace &workspace, chat_routes::ListLookup lists, LastRead lastRead) {
    auto state = std::make_shared<PeopleState>();
    state->lists = std::move(lists);
    state->lastRead = std::move(lastRead);
    // Has to come before the loop further down that registers one detail route per group; a group
    // seeded after that loop would have none.
    seedGroups(*state);
    seedPresence(*state);
    seedSaved(*state);

    // Gives a null Json when nobody is signed in, which the handlers test before anything else.
    const auto signedIn = [&workspace](const FakeRequest &request) { return workspace.userOf(request); };

    // ---- person cards and the people search
    server.route("GET", "/api/v1/people/*/card", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        // This path is one level shorter than the chat ones, so the id is part 4. A segment that
        // is not a number becomes 0 and ends as not found.
        const Json *person = personById(*state, segmentId(request.path, 4));
        if (!person) return notFound("This person is not in the workspace.");
        return FakeReply::json({{"person", personCard(*state, *person, userIdOf(user))}});
    });
    server.route("GET", "/api/v1/chat/people", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        // Trimmed, so a query of blanks counts as none and lists everybody. The caller is left out
        // unless include_self is exactly "1".
        const QString q = request.queryItem(QStringLiteral("q")).trimmed();
        const bool includeSelf = request.queryItem(QStringLiteral("include_self")) == QLatin1String("1");
        Json people = Json::array();
        for (const Json &person : state->people) {
            if (!includeSelf && person["id"] == userIdOf(user)) continue;
            // Either the name or the email may match; the member search below goes by the name
            // alone.
            if (!q.isEmpty() && !containsFolded(person["name"], q) && !containsFolded(person["email"], q)) continue;
            people.push_back({{"id", person["id"]}, {"name", person["name"]}, {"email", person["email"]}, {"avatar_url", nullptr}});
        }
        return FakeReply::json({{"people", people}});
    });
    server.route("GET", "/api/v1/chat/conversations/*/member-candidates", [state, signedIn](const FakeRequest &request) {
        if (signedIn(request).is_null()) return TestWorkspace::unauthenticated();
        const auto group = state->groups.find(segmentId(request.path, 5));
        if (group == state->groups.end()) return notFound();
        const QString q = request.queryItem(QStringLiteral("q")).trimmed();
        Json users = Json::array();
        for (const Json &person : state->people) {
            // Offers only people who could still be added. Group 104 holds users 4 and 1, so an
            // empty query answers with 2, 3, 5 and 6.
            if (isMember(group->second, person["id"].get<int64_t>())) continue;
            if (!q.isEmpty() && !containsFolded(person["name"], q)) continue;
            users.push_back({{"id", person["id"]}, {"name", person["name"]}, {"avatar_url", nullptr}});
        }
        return FakeReply::json({{"users", users}});
    });

    // ---- direct conversations
    server.route("POST", "/api/v1/chat/conversations/direct", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t self = userIdOf(user);
        // A body that is not an object, or has no user_id, gives 0. No person has that id, so the
        // request is refused as invalid.
        const int64_t peer = request.json.is_object() ? request.json.value("user_id", int64_t(0)) : 0;
        const Json *person = personById(*state, peer);
        if (!person) return invalid("user_id", "Choose a teammate of this workspace.");
        Json &list = state->lists(self);
        for (const Json &row : list) {
            const bool selfNote = row.value("is_self_note", false);
            // A conversation is opened once per peer. The caller's own id looks for the notes row,
            // which goes by its flag because its peer_id is 0; another id looks for the direct row
            // with that peer. A match is answered with 200 and the existing row, not 201.
            if ((peer == self && selfNote) || (peer != self && row.value("type", std::string()) == "direct" && row.value("peer_id", int64_t(0)) == peer)) {
                return FakeReply::json({{"conversation", row}});
            }
        }
        Json row = chat_routes::seededConversations(1).at(1); // a direct row's shape
        // Overwrites what belongs to the borrowed row. A field that is not set here keeps the
        // seeded conversation's value, so a new per-conversation field in the seed needs resetting
        // here as well.
        row["id"] = state->nextId++;
        row["title"] = peer == self ? Json("Notes to self") : (*person)["name"];
        row["peer_id"] = peer == self ? 0 : peer;
        row["is_self_note"] = peer == self;
        row["preview"] = nullptr;
        row["last_message_at"] = nullptr;
        row["unread"] = 0;
        row["favorite"] = false;
        // Inserts a copy, because the row is used again in the answer. Only the caller's list gets
        // it; the peer's list is not touched.
        list.insert(list.begin(), row);
        return FakeReply::json({{"conversation", row}}, 201);
    });

    // ---- groups
    server.route("POST", "/api/v1/chat/channels", [state, signedIn, server = &server](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const Json &body = request.json;
        const std::string name = body.is_object() ? body.value("name", std::string()) : std::string();
        // Past this check the body is known to be an object, since anything else leaves the name
        // empty. The value() calls below depend on that, because value() throws on other JSON
        // types.
        if (name.empty()) return invalid("name", "Enter a group name.");
        Group group{state->nextId++, name, body.value("topic", std::string()), body.value("visibility", std::string("private")), "", {}, {}};
        // The creator comes first, so isMember in the loop below also skips their own id if the
        // client sends it along.
        group.members.push_back({userIdOf(user), "owner"});
        if (body.contains("member_ids") && body["member_ids"].is_array()) {
            for (const Json &id : body["member_ids"]) {
                // Unusable ids are dropped without an error. If user 1 sends [1, 2, 2, 99], then 1
                // is already the owner, the second 2 is a duplicate and 99 is unknown, so the
                // group ends up with 1 as owner and 2 as member.
                if (!id.is_number_integer() || !personById(*state, id.get<int64_t>()) || isMember(group, id.get<int64_t>())) continue;
                group.members.push_back({id.get<int64_t>(), "member"});
            }
        }
        // The group has been moved from after this, so the code goes on with the stored one.
        // References into a std::map stay valid when other groups are added.
        auto &stored = state->groups.emplace(group.id, std::move(group)).first->second;
        syncAll(*state, stored);
        // A route added while the server answers would change the list it walks: add it a turn later.
        QTimer::singleShot(0, server, [server = QPointer<FakeWorkspaceServer>(server), state, id = stored.id, signedIn] {
            // The QPointer becomes null if the server is destroyed before this turn comes.
            if (server) installDetail(*server, state, id, signedIn);
        });
        return FakeReply::json({{"conversation", groupDetail(*state, stored, userIdOf(user))}}, 201);
    });
    server.route("GET", "/api/v1/chat/channels/open", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        Json channels = Json::array();
        for (const auto &[id, group] : state->groups) {
            // Groups the caller already belongs to are listed too and marked by is_member. The map
            // is ordered by id, so the seeded answer is 103, 108, 109.
            if (group.visibility != "open") continue;
            Json entry = groupRow(*state, group);
            entry["name"] = group.name;
            entry["member_count"] = group.members.size();
            entry["is_member"] = isMember(group, userIdOf(user));
            channels.push_back(std::move(entry));
        }
        return FakeReply::json({{"channels", channels}});
    });
    // Covers the seeded groups only; a group created later registers its own route when it is
    // made.
    for (const auto &[id, group] : state->groups)
        installDetail(server, state, id, signedIn);
    const auto rename = [](Group &group, const FakeRequest &request) -> std::optional<FakeReply> {
        const Json &body = request.json;
        const std::string name = body.is_object() ? body.value("name", std::string()) : std::string();
        if (name.empty()) return invalid("name", "Enter a group name.");
        group.name = name;
        // A missing topic clears the old one, while a missing visibility keeps the current one.
        // Sending only the name "Ops" for group 103 leaves it open but with an empty topic.
        group.topic = body.value("topic", std::string());
        group.visibility = body.value("visibility", group.visibility);
        return std::nullopt;
    };
    const auto setImage = [](Group &group, const FakeRequest &request) -> std::optional<FakeReply> {
        // The whole request body is measured against 4 MB plus 64 KB, that is 4,259,840 bytes. A
        // body of exactly that size still passes.
        if (request.body.size() > 4 * 1024 * 1024 + 64 * 1024)
            return invalid("image", "Choose an image smaller than 4 MB.");
        group.image = request.body;
        // Built from the Host header, so the address leads back to the server under the name and
        // port the client used.
        group.avatarUrl = "http://" + request.header("Host").toStdString() + "/api/v1/chat/conversations/" +
                          std::to_string(group.id) + "/picture";
        return std::nullopt;
    };
    const auto clearImage = [](Group &group, const FakeRequest &) -> std::optional<FakeReply> {
        group.image.clear();
        // The empty address is what makes rows and details answer null for the picture. Clearing a
        // group that has none succeeds as well.
        group.avatarUrl.clear();
        return std::nullopt;
    };
    const auto addMember = [state](Group &group, const FakeRequest &request) -> std::optional<FakeReply> {
        const Json &body = request.json;
        if (!body.is_object() || !body.contains("user_id") || !body["user_id"].is_number_integer()) {
            return invalid("user_id", "Choose a teammate of this workspace.");
        }
        const int64_t userId = body["user_id"].get<int64_t>();
        if (!personById(*state, userId)) return invalid("user_id", "Choose a teammate of this workspace.");
        // Adding someone who is already in the group succeeds and keeps their role, so an owner is
        // not turned into a plain member. The row in the new member's list comes from the syncAll
        // call in ownerWrite.
        if (!isMember(group, userId)) group.members.push_back({userId, "member"});
        return std::nullopt;
    };
    // Makes the change for one method. Both methods share the path and the member lookup, and the
    // captured name decides between removing the person and setting a role.
    const auto manageMember = [state](const QByteArray &method) {
        return [state, method](Group &group, const FakeRequest &request) -> std::optional<FakeReply> {
            const int64_t userId = segmentId(request.path, 7);
            auto member = std::find_if(group.members.begin(), group.members.end(),
                                       [userId](const Member &m) { return m.userId == userId; });
            if (member == group.members.end()) return notFound("This person is not a member.");
            if (method == "DELETE") {
                group.members.erase(member);
                // The removed person is no longer among the members, so the syncAll that follows
                // in ownerWrite would miss them. Their row has to be taken out here.
                syncRow(*state, group, userId, false);
            } else {
                const std::string role =
                    request.json.is_object() ? request.json.value("role", std::string()) : std::string();
                // A missing role arrives as an empty string and is refused here, before the member
                // is changed.
                if (role != "owner" && role != "member") return invalid("role", "Choose owner or member.");
                member->role = role;
            }
            return std::nullopt;
        };
    };
    // OwnerWrite stores the bare pointer and the handlers use it after install() has returned, so
    // the refusal has to be a string literal or something else that lives as long.
    const char *const changeRefusal = "Only an owner can change this group.";
    server.route("PATCH", "/api/v1/chat/conversations/*",
                 ownerWrite(state, signedIn, {.refusal = changeRefusal}, rename));
    server.route("POST", "/api/v1/chat/conversations/*/image",
                 ownerWrite(state, signedIn, {.refusal = changeRefusal, .withAvatarUrl = true}, setImage));
    server.route("DELETE", "/api/v1/chat/conversations/*/image",
                 ownerWrite(state, signedIn, {.refusal = changeRefusal, .withAvatarUrl = true}, clearImage));
    server.route("POST", "/api/v1/chat/conversations/*/members",
                 ownerWrite(state, signedIn, {.refusal = "Only an owner can add members.", .status = 201}, addMember));
    for (const QByteArray &method : {QByteArray("PATCH"), QByteArray("DELETE")}) {
        server.route(method, "/api/v1/chat/conversations/*/members/*",
                     ownerWrite(state, signedIn, {.refusal = "Only an owner can manage members."}, manageMember(method)));
    }
    // Does not use ownerWrite, since the caller is usually not an owner yet. A private group
    // answers as if it did not exist.
    server.route("POST", "/api/v1/chat/conversations/*/join", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const auto found = state->groups.find(segmentId(request.path, 5));
        if (found == state->groups.end() || found->second.visibility != "open") return notFound();
        Group &group = found->second;
        // Joining twice changes nothing, and an owner who joins stays owner.
        if (!isMember(group, userIdOf(user))) group.members.push_back({userIdOf(user), "member"});
        // Every member's row is refreshed, not just the caller's, because the new member can
        // change the avatars shown in it.
        syncAll(*state, group);
        return FakeReply::json({{"conversation", groupDetail(*state, group, userIdOf(user))}});
    });
    server.route("POST", "/api/v1/chat/conversations/*/leave", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t id = segmentId(request.path, 5);
        const int64_t self = userIdOf(user);
        Json &list = state->lists(self);
        // The caller's list decides whether there is something to leave, so this works for direct
        // conversations as well as for groups.
        const auto row = std::find_if(list.begin(), list.end(), [id](const Json &r) { return r.value("id", int64_t(0)) == id; });
        if (row == list.end()) return notFound();
        list.erase(row);
        // A direct conversation is not in the groups map; for it, removing the row was all there
        // is to do.
        if (const auto group = state->groups.find(id); group != state->groups.end()) {
            // Has to happen before syncAll. While the caller still counted as a member, syncAll
            // would put the row just erased back at the top of their list.
            std::erase_if(group->second.members, [self](const Member &m) { return m.userId == self; });
            syncAll(*state, group->second);
        }
        return FakeReply::empty(204);
    });

    // ---- presence
    server.route("GET", "/api/v1/chat/presence", [state, signedIn](const FakeRequest &request) {
        if (signedIn(request).is_null()) return TestWorkspace::unauthenticated();
        Json presence = Json::object();
        const QUrlQuery query(request.query);
        for (const QString &value : query.allQueryItemValues(QStringLiteral("user_ids[]"))) {
            bool ok = false;
            const int64_t id = value.toLongLong(&ok);
            Json entry = ok ? presenceOf(*state, id) : Json();
            // Offline users, unknown ids and values that are not numbers are left out of the
            // answer. With the seed, asking for 2 and 5 returns an object with the single key "2".
            if (!entry.is_null()) presence[std::to_string(id)] = std::move(entry);
        }
        return FakeReply::json({{"presence", presence}});
    });
    server.route("PUT", "/api/v1/chat/presence", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const Json &body = request.json;
        if (!body.is_object()) return invalid("choice", "Choose an availability.");
        // Without a choice the user goes back to "auto", which is stored as online.
        const std::string choice = body.value("choice", std::string("auto"));
        static const std::set<std::string> choices{"auto", "online", "away", "busy", "invisible"};
        if (!choices.contains(choice)) return invalid("choice", "Choose an availability.");
        const std::string text = body.value("status_text", std::string());
        // Counts UTF-16 units, so an emoji such as 📋 takes two. Exactly 140 is accepted.
        if (QString::fromStdString(text).size() > 140) return invalid("status_text", "Keep the status under 140 characters.");
        // "auto" becomes "online" and "invisible" becomes "offline"; "online", "away" and "busy"
        // are their own status.
        const std::string status = choice == "auto" ? "online" : choice == "invisible" ? "offline" : choice;
        // Replaces the whole entry, so a field the client leaves out is reset, not kept. Sending
        // only a choice clears the text and the emoji.
        state->presence[userIdOf(user)] = {{"status", status},
                                           {"choice", choice},
                                           {"status_text", text},
                                           {"status_emoji", body.value("status_emoji", std::string())},
                                           {"status_expires_at", body.contains("status_expires_at") ? body["status_expires_at"] : Json(nullptr)}};
        // Answers with the stored entry, not through presenceOf, so a user who went invisible
        // still sees their own choice.
        return FakeReply::json({{"presence", state->presence[userIdOf(user)]}});
    });

    // ---- saved messages
    server.route("GET", "/api/v1/chat/saved", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        auto found = state->saved.find(userIdOf(user));
        return FakeReply::json({{"messages", found == state->saved.end() ? Json::array() : found->second}});
    });
    // Works as a switch: a saved message is removed, any other is added, and "saved" tells which
    // of the two happened.
    server.route("POST", "/api/v1/chat/messages/*/save", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const int64_t id = segmentId(request.path, 5);
        Json &saved = state->saved[userIdOf(user)];
        // The lookup above creates a null entry for a user who has saved nothing yet; it has to be
        // an array before it is searched and appended to.
        if (!saved.is_array()) saved = Json::array();
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            if (it->value("id", int64_t(0)) != id) continue;
            saved.erase(it);
            return FakeReply::json({{"saved", false}});
        }
        // Only the id comes from the request, the rest is fixed. If user 1 removes 9002 and saves
        // it again, it comes back under conversation 102 with the text "Saved again".
        saved.push_back({{"id", id}, {"conversation_id", 102}, {"conversation_title", "Sam Rivera"}, {"body", "Saved again"}});
        return FakeReply::json({{"saved", true}});
    });

    // ---- the staff profile
    server.route("GET", "/api/v1/me/profile", [state, signedIn](const FakeRequest &request) {
        const Json user = signedIn(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        return FakeReply::json({{"profile", profileOf(*state, userIdOf(user))}});
    });

    // ---- record links
    const auto sourceKey = [](const std::string &type, const Json &id) {
        return type + ":" + (id.is_string() ? id.get<std::string>() : id.dump());
    };
    server.route("GET", "/api/v1/links", [state, signedIn, sourceKey](const FakeRequest &request) {
        if (signedIn(request).is_null()) return TestWorkspace::unauthenticated();
        // Query values arrive as text, while the writes below take an integer id. Both end in the
        // same key, so a link that was written is found here.
        const std::string key = sourceKey(request.queryItem(QStringLiteral("source_type")).toStdString(),
                                          Json(request.queryItem(QStringLiteral("source_id")).toStdString()));
        auto found = state->links.find(key);
        return FakeReply::json({{"links", found == state->links.end() ? Json::array() : found->second}});
    });
    server.route("GET", "/api/v1/links/search", [signedIn](const FakeRequest &request) {
        if (signedIn(request).is_null()) return TestWorkspace::unauthenticated();
        const QString q = request.queryItem(QStringLiteral("q")).trimmed();
        Json results = Json::array();
        for (Json record : recordCatalog()) {
            // There is no check for an empty query: it matches every title, so the whole catalog
            // is returned.
            if (!containsFolded(record["title"], q) && !containsFolded(record["subtitle"], q)) continue;
            // The loop variable is a copy, so this shortens the search result only. Records that
            // get linked below keep their address.
            record.erase("url");
            results.push_back(std::move(record));
        }
        return FakeReply::json({{"results", results}});
    });
    // Both methods begin by dropping the link in question; POST then adds it again. The answer is
    // the full list for the source in both cases.
    for (const QByteArray &method : {QByteArray("POST"), QByteArray("DELETE")}) {
        server.route(method, "/api/v1/links", [state, signedIn, sourceKey, method](const FakeRequest &request) {
            if (signedIn(request).is_null()) return TestWorkspace::unauthenticated();
            const Json &body = request.json;
            if (!body.is_object() || !body.contains("source_id") || !body["source_id"].is_number_integer()) {
                return invalid("source_id", "Choose what to link.");
            }
            const std::string key = sourceKey(body.value("source_type", std::string()), Json(std::to_string(body["source_id"].get<int64_t>())));
            Json &links = state->links[key];
            if (!links.is_array()) links = Json::array();
            // Two links are the same when type and id agree. The ids are compared by their text
            // form because the catalog holds numbers as well as the string "77".
            const auto same = [&body](const Json &link) {
                return link["target_type"] == body["target_type"] &&
                       json::textForm(link["target_id"]) == json::textForm(body.value("target_id", Json()));
            };
            // Linking the same record twice therefore leaves one entry, moved to the end, and
            // removing a link that is not there leaves the list as it was.
            Json kept = Json::array();
            for (const Json &link : links) {
                if (!same(link)) kept.push_back(link);
            }
            links = std::move(kept);
            if (method == "POST") {
                // Only records from the catalog can be linked. For an unknown target the loop adds
                // nothing, and the answer is the list without an error.
                for (Json record : recordCatalog()) {
                    if (!same(record)) continue;
                    // Gives the client both cases to show: a link to a project is marked as not
                    // removable, the others as removable.
                    record["can_unlink"] = record["target_type"] != "project";
                    links.push_back(std::move(record));
                }
            }
            return FakeReply::json({{"links", links}});
        });
    }

    // Holds the state weakly, so this function does not keep it alive after the handlers are gone.
    // From then on it answers null, the same as for someone offline.
    return [weak = std::weak_ptr<PeopleState>(state)](int64_t userId) -> Json {
        const auto alive = weak.lock();
        return alive ? presenceOf(*alive, userId) : Json();
    };
}

} // namespace people_routes
