/*
 * Answers the requests that manage calendars in a fake meetings API: creating, changing and
 * deleting them, listing and editing their members, and handing out one subscription link per
 * user. The install function wraps its handlers so that they receive a Manage record, the calendar
 * State, the request and the user's id. Calendars and events live in State, which is shared with
 * the other calendar routes, while members, link tokens and id counters live only in Manage. A
 * calendar handler looks its calendar up by the id in the path, checks the calendar's permission
 * flags where it needs them, and then changes both stores together.
 */
#include "manage_routes.h"

#include "calendar_routes.h"
#include "calendar_seed.h"
#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QRegularExpression>
#include <QUuid>
#include <map>

namespace manage_routes {

namespace {

using calendar_routes::State;

struct Person {
    int64_t id;
    const char *name;
    const char *email;
};
// The people the meetings API's search finds (event_write_routes).
constexpr Person kPeople[] = {
    {1, "Demo User", "demo@example.test"},   {2, "Sam Rivera", "sam@example.test"},
    {3, "Alex Chen", "alex@example.test"},   {4, "Lina Park", "lina@example.test"},
    {5, "\u00c9lodie Durand", "elodie@example.test"}, {6, "Marco Silva", "marco@example.test"},
};

// The pointer leads into the constant table, so it stays valid for the whole run. An id outside 1
// to 6 gives null, which callers have to check.
const Person *personOf(int64_t id) {
    for (const Person &person : kPeople) {
        if (person.id == id) return &person;
    }
    return nullptr;
}

// One Manage is made per install and shared by the handlers, so ids and tokens carry over from one
// request to the next.
struct Manage {
    // Calendar id → its members.
    std::map<int64_t, Json> members;
    // The first calendar created gets id 100. The counter only grows, so the id of a deleted
    // calendar is not handed out again.
    int64_t nextCalendar = 100;
    // Membership ids count across calendars, so an id names one membership and not one person.
    int64_t nextMembership = 1;
    // User id → the token of their subscription link.
    std::map<int64_t, std::string> feeds;
    // The server's address without a path, put in front of the feed path when a link is built.
    QString base;
};

// The code stays "validation_failed" whatever the status, so a client tells a missing calendar
// (404) or a forbidden change (403) from bad input (422) by the status alone.
FakeReply refused(const char *message, int status = 422) {
    return FakeReply::json({{"code", "validation_failed"}, {"message", message}}, status);
}

// The leading slash makes section 0 empty. In "/api/v1/meetings/calendars/100/members/3" index 5
// is therefore "100" and index 7 is "3".
int64_t segment(const QString &path, int index) { return api::parseInteger(path.section(QLatin1Char('/'), index, index).toStdString()); }

// Returns a pointer into the shared list so that a handler can edit the calendar in place. Adding
// to or replacing state.calendars can invalidate it, so it must not be kept across such a change.
Json *calendarOf(State &state, int64_t id) {
    for (Json &calendar : state.calendars) {
        if (calendar["id"] == id) return &calendar;
    }
    return nullptr;
}

// Accepts "#2A9D8F" or "#2a9d8f", but not "#fff", a colour name or a value that is not a string.
// The type test comes first because get on another JSON type throws.
bool validColor(const Json &value) {
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return value.is_string() && hex.match(json::toQString(value.get<std::string>())).hasMatch();
}

// Takes a new membership id on each call, so call it only for an entry that will really be stored.
Json member(Manage &manage, const Person &person, const char *role) {
    return {{"id", manage.nextMembership++}, {"user_id", person.id}, {"name", person.name}, {"email", person.email}, {"role", role}};
}

Json feedOf(const Manage &manage, const std::string &token) {
    const QString path = QStringLiteral("/api/v1/meetings/feed/") + QString::fromStdString(token) + QStringLiteral(".ics");
    QString webcal = manage.base + path;
    // The pattern is anchored at the start, so only the scheme is replaced, whether it is http or
    // https.
    webcal.replace(QRegularExpression(QStringLiteral("^https?://")), QStringLiteral("webcal://"));
    return {{"url", (manage.base + path).toStdString()}, {"webcal_url", webcal.toStdString()}};
}

// Id128 writes the UUID as 32 hex digits without braces or dashes, so it fits into a path as it
// is.
std::string newToken() { return QUuid::createUuid().toString(QUuid::Id128).toStdString(); }

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<State> state) {
    auto manage = std::make_shared<Manage>();
    // Read once, so the links carry the address the server reports at this moment.
    manage->base = server.baseUrl();
    // Sam Rivera starts as an editor of the kTeam calendar with membership id 1, so the next
    // membership made gets 2.
    manage->members[calendar_seed::kTeam] = Json::array({member(*manage, kPeople[1], "editor")});
    // The handlers keep this plain pointer, so the workspace has to outlive the routes.
    const TestWorkspace *owner = &workspace;
    // This outer lambda captures by reference because it is used only while install runs. The
    // inner one is stored by the server and so holds its own copies of the pointer, the shared
    // Manage and the handler.
    const auto route = [&](const QByteArray &method, const QString &pattern, auto handler) {
        calendar_routes::route(server, workspace, state, method, pattern,
                               [owner, manage, handler](State &calendar, const FakeRequest &request) {
                                   return handler(*manage, calendar, request, owner->userIdOf(request));
                               });
    };

    route("POST", QStringLiteral("/api/v1/meetings/calendars"), [](Manage &manage, State &calendar, const FakeRequest &request, int64_t) {
        const JsonValues body(request.json);
        const std::string name = body.text("name").trimmed().toStdString();
        if (name.empty()) return refused("Give the calendar a name.");
        // The limit counts UTF-8 bytes, not characters: a name of 241 letters "é" takes 482 bytes
        // and is refused.
        if (name.size() > 480) return refused("The name is too long.");
        const Json &color = body.value("color");
        // A null colour is allowed and becomes the default below; any other value has to pass the
        // pattern.
        if (!color.is_null() && !validColor(color)) return refused("Choose one of the offered colours.");
        // The creator gets the owner role and every permission flag, which the change, delete and
        // share handlers test later.
        Json made = {{"id", manage.nextCalendar++},      {"name", name},
                     {"color", color.is_null() ? Json("#2A9D8F") : color},
                     {"display_color", nullptr},        {"role", "owner"},
                     {"is_hidden", false},               {"is_active", true},
                     {"is_personal", false},             {"is_shared", body.flag("is_shared")},
                     {"can_write_events", true},         {"can_edit_settings", true},
                     {"can_share", true},                {"can_delete", true}};
        calendar.calendars.push_back(made);
        // The list starts as an empty array, so a read of the members right after creation gives
        // [] and not null.
        manage.members[made["id"].get<int64_t>()] = Json::array();
        return FakeReply::json({{"calendar", made}}, 201);
    });

    route("PUT", QStringLiteral("/api/v1/meetings/calendars/*"), [](Manage &, State &calendar, const FakeRequest &request, int64_t) {
        Json *found = calendarOf(calendar, segment(request.path, 5));
        if (!found) return refused("This calendar no longer exists.", 404);
        if (!JsonValues(*found).flag("can_edit_settings")) return refused("You cannot change this calendar.", 403);
        const JsonValues body(request.json);
        // Only keys present in the request are touched, so a client can send a single field and
        // leave the others as they were.
        if (request.json.contains("is_active")) {
            if (JsonValues(*found).flag("is_personal")) return refused("Your personal calendar cannot be archived.");
            (*found)["is_active"] = body.flag("is_active");
        }
        if (request.json.contains("name")) {
            const std::string name = body.text("name").trimmed().toStdString();
            if (name.empty()) return refused("Give the calendar a name.");
            (*found)["name"] = name;
        }
        if (request.json.contains("color")) {
            const Json &color = body.value("color");
            if (!color.is_null() && !validColor(color)) return refused("Choose one of the offered colours.");
            // A null colour is accepted but keeps the present one.
            if (!color.is_null()) (*found)["color"] = color;
        }
        if (request.json.contains("is_shared")) {
            if (JsonValues(*found).flag("is_personal")) return refused("Your personal calendar cannot be shared.");
            (*found)["is_shared"] = body.flag("is_shared");
        }
        return FakeReply::json({{"calendar", *found}});
    });

    route("DELETE", QStringLiteral("/api/v1/meetings/calendars/*"), [](Manage &manage, State &calendar, const FakeRequest &request, int64_t) {
        const int64_t id = segment(request.path, 5);
        Json *found = calendarOf(calendar, id);
        if (!found) return refused("This calendar no longer exists.", 404);
        if (!JsonValues(*found).flag("can_delete")) return refused("You cannot delete this calendar.", 403);
        // The scan runs before anything is removed, so a refused delete leaves the calendar and
        // its members untouched, and no event is left pointing at a calendar that is gone.
        for (const Json &event : calendar.events) {
            if (JsonValues(JsonValues(event).obj("calendar")).number("id") == id) {
                return refused("A calendar containing events cannot be deleted.");
            }
        }
        // Copies the calendars to keep, in their order, and then replaces the list. The pointer
        // found above must not be used after that.
        Json kept = Json::array();
        for (const Json &other : calendar.calendars) {
            if (other["id"] != id) kept.push_back(other);
        }
        calendar.calendars = kept;
        // Goes together with the calendar, so no member list stays behind under an id that no
        // longer exists.
        manage.members.erase(id);
        return FakeReply::json({{"deleted", true}});
    });

    route("GET", QStringLiteral("/api/v1/meetings/calendars/*/members"),
          [](Manage &manage, State &calendar, const FakeRequest &request, int64_t) {
              const int64_t id = segment(request.path, 5);
              Json *found = calendarOf(calendar, id);
              if (!found) return refused("This calendar no longer exists.", 404);
              // The owner is the same fixed person for each calendar and is not part of the member
              // list.
              return FakeReply::json({{"owner", {{"id", 1}, {"name", "Demo User"}}},
                                      {"can_manage", JsonValues(*found).flag("can_share")},
                                      {"members", manage.members[id]}});
          });

    route("POST", QStringLiteral("/api/v1/meetings/calendars/*/members"),
          [](Manage &manage, State &calendar, const FakeRequest &request, int64_t) {
              const int64_t id = segment(request.path, 5);
              Json *found = calendarOf(calendar, id);
              if (!found) return refused("This calendar no longer exists.", 404);
              if (!JsonValues(*found).flag("can_share")) return refused("You cannot share this calendar.", 403);
              const JsonValues body(request.json);
              const Person *person = personOf(body.number("user_id"));
              const QString role = body.text("role");
              if (!person) return refused("This person is not in the workspace.");
              if (role != QLatin1String("viewer") && role != QLatin1String("editor")) return refused("Choose viewer or editor.");
              // A calendar with no list yet gets a null value here. The loop then runs zero times,
              // and push_back turns the null into an array.
              Json &list = manage.members[id];
              for (Json &existing : list) {
                  // Adding someone who is already a member only changes the role and keeps the
                  // membership id, so a person appears once in the list. This answer lacks the 201
                  // that marks a new member.
                  if (existing["user_id"] == person->id) {
                      existing["role"] = role.toStdString();
                      return FakeReply::json({{"member", existing}});
                  }
              }
              // The role was checked above; the choice only supplies the plain C string that
              // member takes.
              list.push_back(member(manage, *person, role == QLatin1String("viewer") ? "viewer" : "editor"));
              return FakeReply::json({{"member", list.back()}}, 201);
          });

    route("DELETE", QStringLiteral("/api/v1/meetings/calendars/*/members/*"),
          [](Manage &manage, State &calendar, const FakeRequest &request, int64_t) {
              const int64_t id = segment(request.path, 5);
              if (!calendarOf(calendar, id)) return refused("This calendar no longer exists.", 404);
              // This is the id of the membership, not of the user: Sam Rivera's seeded entry is
              // removed with 1, although the user id is 2.
              const int64_t membership = segment(request.path, 7);
              Json kept = Json::array();
              bool removed = false;
              for (const Json &existing : manage.members[id]) {
                  if (existing["id"] == membership) {
                      removed = true;
                  } else {
                      kept.push_back(existing);
                  }
              }
              // Without a match the stored list is left alone, so removing the same membership
              // twice answers 404 the second time.
              if (!removed) return refused("This member no longer exists.", 404);
              manage.members[id] = kept;
              return FakeReply::json({{"removed", true}});
          });

    route("GET", QStringLiteral("/api/v1/meetings/feed"), [](Manage &manage, State &, const FakeRequest &, int64_t user) {
        std::string &token = manage.feeds[user];
        // The lookup creates an empty entry for a new user, and the empty text marks that a token
        // is still needed. Later reads return the same link until it is replaced or revoked.
        if (token.empty()) token = newToken();
        return FakeReply::json(feedOf(manage, token));
    });
    route("POST", QStringLiteral("/api/v1/meetings/feed"), [](Manage &manage, State &, const FakeRequest &, int64_t user) {
        // Overwrites the token, so the link shown before is no longer the one on record for this
        // user.
        manage.feeds[user] = newToken();
        return FakeReply::json(feedOf(manage, manage.feeds[user]));
    });
    route("DELETE", QStringLiteral("/api/v1/meetings/feed"), [](Manage &manage, State &, const FakeRequest &, int64_t user) {
        // Revoking without a link is harmless and gets the same answer. The next read finds no
        // entry and makes a fresh token.
        manage.feeds.erase(user);
        return FakeReply::json({{"revoked", true}});
    });
}

} // namespace manage_routes
