/*
 * Creates, changes, removes and answers events in the State shared with the calendar routes, and
 * serves the people, room and guest lookups that go with them. A save passes `bodyRefusal` first,
 * then `apply` lays the keys that are present over an event, and `personal` shapes the reply for
 * the signed-in user. A change to one occurrence is kept as a set of differing keys in
 * `state.moved`, which the calendar routes lay over the series when they list it. The wrapper in
 * `install` handles sign-in, remembered replies and the dropped-reply fault, so the handlers deal
 * with the calendar only.
 */
#include "event_write_routes.h"

#include "calendar_seed.h"
#include "calendar_state.h"
#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <set>

namespace event_write_routes {

namespace {

using calendar_routes::State;

// The people an event can invite (the workspace's directory, as the people routes seed it).
Json people() {
    // "value" is the user id and "label" the name. `nameOf` and the people search both read this
    // list, so a person added here can be found and is shown by name.
    return Json::array({{{"value", 1}, {"label", "Demo User"}},
                        {{"value", 2}, {"label", "Sam Rivera"}},
                        {{"value", 3}, {"label", "Alex Chen"}},
                        {{"value", 4}, {"label", "Lina Park"}},
                        {{"value", 5}, {"label", "\u00c9lodie Durand"}},
                        {{"value", 6}, {"label", "Marco Silva"}}});
}

// The rooms: one needs approval, "Summit" is busy every morning, the booth seats two.
Json rooms() {
    return Json::array({{{"id", 1}, {"name", "Atlas"}, {"capacity", 8}, {"requires_approval", false}},
                        {{"id", 2}, {"name", "Harbour boardroom"}, {"capacity", 14}, {"requires_approval", true}},
                        {{"id", 3}, {"name", "Summit"}, {"capacity", 6}, {"requires_approval", false}},
                        {{"id", 4}, {"name", "Focus booth"}, {"capacity", 2}, {"requires_approval", false}}});
}
// Must match the id of "Summit" in `rooms`.
constexpr int64_t kMorningBusyRoom = 3;

// Both a value that is not text and text that is no valid time give nullopt.
std::optional<QDateTime> timeOf(const Json &value) {
    if (!value.is_string()) return std::nullopt;
    const auto time = api::isoTime(json::toQString(value.get<std::string>()));
    return time && time->isValid() ? time : std::nullopt;
}

// Also makes the keys of `state.moved`. The calendar routes look occurrences up by text in this
// same form, so a different precision or offset here would leave changes stored but not shown.
std::string utcText(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate).toStdString(); }

// The path's leading slash gives an empty first part, so the event id is part 4 and a guest id,
// after "guests", is part 6.
QStringList segments(const QString &path) { return path.split(QLatin1Char('/')); }

// The id of "/api/v1/meetings/<id>…", or 0 when that segment is no number.
int64_t eventIdOf(const QString &path) {
    // Words such as "users" or "calendars" in that place fail to parse and become 0, which the
    // detail route uses to pass the request on.
    bool ok = false;
    const int64_t id = segments(path).value(4).toLongLong(&ok);
    return ok ? id : 0;
}

FakeReply refused(const char *message, int status = 422) {
    return FakeReply::json({{"code", "validation_failed"}, {"message", message}}, status);
}

// The series is held apart from the events and is found by its fixed id. The pointer leads into
// the state and is void once `state.events` grows or shrinks.
Json *findEvent(State &state, int64_t id) {
    if (id == calendar_seed::kSeriesId) return &state.series;
    for (Json &event : state.events) {
        if (event["id"] == id) return &event;
    }
    return nullptr;
}

// Gives null for an unknown id, which `apply` tests for to refuse the calendar.
Json calendarOf(const State &state, int64_t id) {
    for (const Json &calendar : state.calendars) {
        if (calendar["id"] == id) return calendar;
    }
    return Json();
}

int64_t ownerOf(const Json &event) { return JsonValues(JsonValues(event).obj("owner")).number("id"); }

// Ownership is compared with the signed-in user, not read from the stored "is_owner". The
// calendar's rights are the same for all users.
bool mayChange(const State &state, const Json &event, int64_t user) {
    if (ownerOf(event) == user) return true;
    return JsonValues(calendarOf(state, JsonValues(JsonValues(event).obj("calendar")).number("id"))).flag("can_write_events");
}

// The event as this user sees it: whether they organise it and their own answer.
Json personal(Json event, int64_t user) {
    // `event` is a copy, so one user's view does not end up in the shared state.
    const bool owner = ownerOf(event) == user;
    event["is_owner"] = owner;
    // Stays null for the organiser and for someone who is not invited.
    Json answer;
    if (!owner) {
        for (const Json &participant : JsonValues(event).list("participants")) {
            if (JsonValues(participant).number("user_id") == user) answer = participant["response"];
        }
    }
    event["my_response"] = answer;
    return event;
}

std::string nameOf(int64_t user) {
    for (const Json &person : people()) {
        if (person["value"] == user) return person["label"];
    }
    // An id that is not in the directory can still be invited: 42 is shown as "Guest 42".
    return "Guest " + std::to_string(user);
}

Json roomOf(int64_t id) {
    for (const Json &room : rooms()) {
        if (room["id"] == id) return room;
    }
    return Json();
}

// The two kinds that may carry "recurrence_days".
bool weekly(const std::string &kind) { return kind == "weekly" || kind == "biweekly"; }

// The keys an occurrence edit may carry; anything else belongs to the series.
const std::set<std::string> &occurrenceKeys() {
    // The calendar, the invitees and the recurrence are absent from the set, so a body that holds
    // one of them is refused for a single occurrence.
    static const std::set<std::string> keys{"title",  "description", "location_text",   "starts_at",       "ends_at",
                                            "all_day", "meeting_room_id", "scope", "occurrence_start"};
    return keys;
}

// The checks every save body goes through; the reason of the first that fails, or none.
std::optional<const char *> bodyRefusal(const Json &body, int64_t host, bool whole) {
    // `whole` is true when an event is created: title, start and end are then required. For a
    // change it is false, and a missing title or time means that it stays as it is.
    const JsonValues values(body);
    if (whole && values.text("title").trimmed().isEmpty()) return "Give the event a title.";
    // A change may leave the title out, but may not blank it: "   " is trimmed to nothing and
    // refused.
    if (body.contains("title") && values.text("title").trimmed().isEmpty()) return "Give the event a title.";
    const auto starts = timeOf(values.value("starts_at"));
    const auto ends = timeOf(values.value("ends_at"));
    if (whole && (!starts || !ends)) return "Give the start and the end.";
    // Equal times are refused as well, so a saved pair spans some time.
    if (starts && ends && *ends <= *starts) return "The event must end after it starts.";
    if (body.contains("invitee_ids")) {
        if (!body["invitee_ids"].is_array()) return "invitee_ids must be a list.";
        // `participantsFor` reads these entries as integers, so other types have to be stopped
        // here.
        for (const Json &id : body["invitee_ids"]) {
            if (!id.is_number_integer()) return "invitee_ids must hold user ids.";
            // `participantsFor` puts the host in first by itself; listed here too, they would
            // appear twice.
            if (id.get<int64_t>() == host) return "The organiser is not an invitee of their own event.";
        }
    }
    // The kind has to come in the same body; the one already stored on the event is not consulted.
    if (body.contains("recurrence_days") && !weekly(values.text("recurrence_kind").toStdString())) {
        return "recurrence_days belong to a weekly recurrence.";
    }
    if (body.contains("recurrence_until") && !body["recurrence_until"].is_null()) {
        const QDate until = QDate::fromString(values.text("recurrence_until"), Qt::ISODate);
        // A day that does not exist, such as 2025-02-30, gives an invalid date and is refused
        // here, before it could be stored.
        if (!until.isValid()) return "recurrence_until must be a date.";
    }
    if (body.contains("reminder_minutes") && !body["reminder_minutes"].is_null() && !body["reminder_minutes"].is_number_integer()) {
        return "reminder_minutes must be a number of minutes.";
    }
    return std::nullopt;
}

// The participants after a change of invitees: the host first, those still invited keep their answer.
Json participantsFor(const Json &event, const Json &invitees, int64_t host) {
    // Built anew from the ids, so anyone missing from `invitees` drops out.
    Json list = Json::array();
    list.push_back({{"user_id", host}, {"name", nameOf(host)}, {"avatar_url", nullptr}, {"role", "host"}, {"response", "accepted"}});
    for (const Json &id : invitees) {
        Json row = {{"user_id", id}, {"name", nameOf(id.get<int64_t>())}, {"avatar_url", nullptr}, {"role", "attendee"},
                    {"response", "needs_action"}};
        for (const Json &previous : JsonValues(event).list("participants")) {
            // Matched by user id. Someone who had accepted and stays on the list is still
            // accepted; someone removed in one save and invited again in a later one starts over
            // at "needs_action".
            if (previous["user_id"] == id) row["response"] = previous["response"];
        }
        list.push_back(std::move(row));
    }
    return list;
}

// Lays the body's keys over the event (only those present), as the server stores them.
std::optional<FakeReply> apply(State &state, Json &event, const Json &body, int64_t host, std::string &warning) {
    // `body` must have passed `bodyRefusal`. `event` is changed step by step, and a refusal can
    // come after the first keys were written; `created` and the occurrence branch of `changed`
    // therefore hand in an object of their own. `warning` is filled when the save goes through but
    // the user should be told something.
    const JsonValues values(body);
    for (const char *key : {"title", "description", "location_text", "all_day", "is_meeting", "entry_mode", "reminder_minutes",
                            "recurrence_kind", "recurrence_until", "recurrence_days"}) {
        // Copied as sent, so a null clears the stored text or reminder.
        if (body.contains(key)) event[key] = body[key];
    }
    // Replaces the title just copied with its trimmed form.
    if (body.contains("title")) event["title"] = values.text("title").trimmed().toStdString();
    if (body.contains("starts_at")) event["starts_at"] = utcText(*timeOf(body["starts_at"]));
    if (body.contains("ends_at")) event["ends_at"] = utcText(*timeOf(body["ends_at"]));
    if (body.contains("recurrence_kind")) {
        // Derived from the kind, so the flag follows it: an empty kind ends the recurrence. A null
        // kind is stored as empty text, the form the seeded events use.
        event["is_recurring"] = !values.text("recurrence_kind").isEmpty();
        if (event["recurrence_kind"].is_null()) event["recurrence_kind"] = "";
    }
    // Joining goes with being a meeting; turning the meeting off closes the join as well.
    if (body.contains("is_meeting")) event["can_join"] = values.flag("is_meeting");
    if (body.contains("calendar_id")) {
        const Json calendar = calendarOf(state, values.number("calendar_id"));
        if (calendar.is_null()) return refused("This calendar does not exist.");
        if (!JsonValues(calendar).flag("can_write_events")) return refused("You cannot add events to this calendar.", 403);
        // The event keeps its own copy of the calendar's name and colour, in the same shape as the
        // seeded ones.
        event["calendar"] = {{"id", calendar["id"]}, {"name", calendar["name"]}, {"color", calendar["color"]}, {"display_color", nullptr}};
    }
    // The old participants are read before they are replaced, which is what carries the answers
    // over.
    if (body.contains("invitee_ids")) event["participants"] = participantsFor(event, body["invitee_ids"], host);
    if (body.contains("meeting_room_id")) {
        // Null gives the room back; leaving the key out keeps the booking.
        if (body["meeting_room_id"].is_null()) {
            event["meeting_room"] = nullptr;
        } else {
            const Json room = roomOf(values.number("meeting_room_id"));
            if (room.is_null()) return refused("This room does not exist.");
            event["meeting_room"] = {{"id", room["id"]}, {"name", room["name"]}};
            if (JsonValues(room).flag("requires_approval")) {
                // The room is set all the same, so `availability` counts it as taken while
                // approval is pending.
                warning = JsonValues(room).text("name").toStdString() + " needs approval; the booking is pending.";
            }
        }
    }
    return std::nullopt;
}

FakeReply created(State &state, const FakeRequest &request, int64_t user) {
    if (!request.json.is_object()) return refused("Send the event as a JSON object.");
    if (const auto refusal = bodyRefusal(request.json, user, true)) return refused(*refusal);
    // The id is used up even if `apply` refuses below, so ids can have gaps.
    Json event = {{"id", state.nextId++},
                  {"title", ""},
                  {"description", nullptr},
                  {"location_text", nullptr},
                  {"all_day", false},
                  {"timezone", calendar_seed::kSeriesZone},
                  {"is_recurring", false},
                  {"recurrence_kind", ""},
                  {"is_meeting", false},
                  {"can_join", false},
                  {"owner", {{"id", user}, {"name", nameOf(user)}}},
                  {"participants", Json::array()},
                  {"meeting_room", nullptr}};
    const Json writable = state.calendars;
    Json body = request.json;
    // Without a choice the first calendar that takes events is used. The refusals in `apply` then
    // cover the default and a chosen one alike.
    if (!body.contains("calendar_id")) {
        for (const Json &calendar : writable) {
            if (JsonValues(calendar).flag("can_write_events")) {
                body["calendar_id"] = calendar["id"];
                break;
            }
        }
    }
    // An empty list makes `apply` build the participants, so the organiser is listed as host even
    // when nobody is invited.
    if (!body.contains("invitee_ids")) body["invitee_ids"] = Json::array();
    std::string warning;
    // The event joins the state only after this, so a refused one leaves no trace in the calendar.
    if (auto failure = apply(state, event, body, user, warning)) return *failure;
    state.events.push_back(event);
    // The stored event stays neutral; only the reply carries this user's view.
    Json reply = {{"event", personal(event, user)}};
    if (!warning.empty()) reply["warning"] = warning;
    return FakeReply::json(reply, 201);
}

FakeReply changed(State &state, const FakeRequest &request, int64_t user) {
    Json *event = findEvent(state, eventIdOf(request.path));
    if (!event) return refused("This event no longer exists.", 404);
    if (!mayChange(state, *event, user)) return refused("You cannot change events in this calendar.", 403);
    const Json &body = request.json;
    if (!body.is_object()) return refused("Send the change as a JSON object.");
    const QString scope = JsonValues(body).text("scope");
    // The scope is required for single events too: they are changed with "series".
    if (scope != QLatin1String("series") && scope != QLatin1String("occurrence")) return refused("Say whether the series or one occurrence changes.");
    // The host is the event's owner, not the user who saves: in a shared calendar someone else
    // with write access may be editing.
    if (const auto refusal = bodyRefusal(body, ownerOf(*event), false)) return refused(*refusal);
    std::string warning;
    if (scope == QLatin1String("occurrence")) {
        // Only the seeded series is expanded into occurrences. An event created with a recurrence
        // kind has the flag but no slots to change.
        if (!JsonValues(*event).flag("is_recurring") || (*event)["id"] != calendar_seed::kSeriesId) {
            return refused("This event does not repeat.");
        }
        for (const auto &[key, value] : body.items()) {
            if (!occurrenceKeys().contains(key)) return refused("One occurrence can change only its times, texts and room.");
        }
        const auto occurrence = timeOf(body.value("occurrence_start", Json()));
        if (!occurrence) return refused("Name the occurrence to change.");
        // Starts from what earlier edits of this slot left, so changes add up: a new title today
        // and a new time tomorrow both remain. A slot not changed before gives null, which becomes
        // an empty object.
        Json exception = state.moved[utcText(*occurrence)];
        if (!exception.is_object()) exception = Json::object();
        // `apply` works on a copy, so a refusal, say for an unknown room, does not touch the
        // exception stored earlier.
        Json copy = exception;
        if (auto failure = apply(state, copy, body, ownerOf(*event), warning)) return *failure;
        // Only keys that an occurrence may override are taken back. The request's
        // "meeting_room_id" appears here as the "meeting_room" that `apply` made of it.
        for (const char *key : {"title", "description", "location_text", "starts_at", "ends_at", "all_day", "meeting_room"}) {
            if (copy.contains(key)) exception[key] = copy[key];
        }
        state.moved[utcText(*occurrence)] = exception;
    } else {
        // A move in the time grid sends only the times; they apply to the event as a whole.
        if (auto failure = apply(state, *event, body, ownerOf(*event), warning)) return *failure;
    }
    // For an occurrence, too, this is the record of the whole series; the changed slot is seen
    // when the list is read again.
    Json reply = {{"event", personal(*event, user)}};
    if (!warning.empty()) reply["warning"] = warning;
    return FakeReply::json(reply);
}

// Cancel (the scope in the body) and delete (the scope in the query).
FakeReply removed(State &state, const FakeRequest &request, int64_t user, bool cancel) {
    Json *event = findEvent(state, eventIdOf(request.path));
    if (!event) return refused("This event no longer exists.", 404);
    if (!mayChange(state, *event, user)) return refused("You cannot change events in this calendar.", 403);
    // Both ways end in the same steps and differ only in where the scope and the occurrence are
    // read from.
    const QString scope = cancel ? JsonValues(request.json).text("scope") : request.queryItem(QStringLiteral("scope"));
    const QString occurrenceText =
        cancel ? JsonValues(request.json).text("occurrence_start") : request.queryItem(QStringLiteral("occurrence_start"));
    if (!cancel && !request.json.is_object()) return refused("Send {} as the body of a delete.");
    if (scope == QLatin1String("occurrence")) {
        if ((*event)["id"] != calendar_seed::kSeriesId) return refused("This event does not repeat.");
        const auto occurrence = timeOf(Json(occurrenceText.toStdString()));
        if (!occurrence) return refused("Name the occurrence to change.");
        // Replaces whatever was changed in this slot before; the list skips a slot marked like
        // this.
        state.moved[utcText(*occurrence)] = {{"removed", true}};
    } else if (scope == QLatin1String("series")) {
        if ((*event)["id"] == calendar_seed::kSeriesId) {
            // No occurrence is left.
            state.series["recurrence_until"] = "1970-01-01";
        } else {
            // Cancelled or deleted, it leaves the calendar.
            const int64_t id = (*event)["id"];
            // The id is copied beforehand because `event` points into this array, and `remove_if`
            // shifts its elements while the comparison is still running.
            state.events.erase(std::remove_if(state.events.begin(), state.events.end(),
                                              [id](const Json &candidate) { return candidate["id"] == id; }),
                               state.events.end());
        }
    } else {
        return refused("Say whether the series or one occurrence changes.");
    }
    return FakeReply::json({{"ok", true}});
}

FakeReply responded(State &state, const FakeRequest &request, int64_t user) {
    Json *event = findEvent(state, eventIdOf(request.path));
    if (!event) return refused("This event no longer exists.", 404);
    const QString response = JsonValues(request.json).text("response");
    // "needs_action" is not accepted, so an answer can be changed but not withdrawn.
    if (response != QLatin1String("accepted") && response != QLatin1String("tentative") && response != QLatin1String("declined")) {
        return refused("Answer accepted, tentative or declined.");
    }
    if (ownerOf(*event) == user) return refused("You organise this event.");
    bool invited = false;
    // Written into the stored event, where `personal` finds it as "my_response". For the series
    // one answer covers all occurrences.
    for (Json &participant : (*event)["participants"]) {
        if (JsonValues(participant).number("user_id") != user) continue;
        participant["response"] = response.toStdString();
        invited = true;
    }
    if (!invited) return refused("You are not invited to this event.");
    return FakeReply::json({{"event", personal(*event, user)}});
}

FakeReply searchedPeople(const FakeRequest &request) {
    const QString q = request.queryItem(QStringLiteral("q")).trimmed();
    Json users = Json::array();
    for (const Json &person : people()) {
        // An empty search lists everyone; otherwise any part of the name matches, in upper or
        // lower case.
        if (q.isEmpty() || JsonValues(person).text("label").contains(q, Qt::CaseInsensitive)) users.push_back(person);
    }
    return FakeReply::json({{"users", users}});
}

FakeReply availability(const State &state, const FakeRequest &request) {
    const auto from = timeOf(Json(request.queryItem(QStringLiteral("from")).toStdString()));
    const auto to = timeOf(Json(request.queryItem(QStringLiteral("to")).toStdString()));
    if (!from || !to || *to <= *from) return refused("Give the range as from and to.");
    bool ok = false;
    // Leaves out the event being edited, so its own booking does not make its room look busy. `ok`
    // stays false when the parameter is missing or no number, and then nothing is left out.
    const int64_t ignored = request.queryItem(QStringLiteral("ignore_event_id")).toLongLong(&ok);
    // A missing or unreadable number gives 0, which switches the filter off.
    const int64_t capacity = request.queryItem(QStringLiteral("capacity")).toLongLong();
    // Touching is not overlapping: a booking that ends at 12:00 leaves the room free from 12:00.
    const auto overlaps = [&](const QDateTime &start, const QDateTime &end) { return start < *to && end > *from; };
    Json available = Json::array();
    Json busy = Json::array();
    for (const Json &room : rooms()) {
        const int64_t id = room["id"];
        // A room that is too small appears in neither list. For 7 people only Atlas (8) and the
        // boardroom (14) remain.
        if (capacity > 0 && JsonValues(room).number("capacity") < capacity) continue;
        bool taken = false;
        if (id == kMorningBusyRoom) {
            // Booked every morning, 09:00 to 12:00 local time.
            for (QDate day = from->toLocalTime().date().addDays(-1); day <= to->toLocalTime().date(); day = day.addDays(1)) {
                taken = taken || overlaps(QDateTime(day, QTime(9, 0)), QDateTime(day, QTime(12, 0)));
            }
        }
        for (const Json &event : state.events) {
            if (ok && event["id"] == ignored) continue;
            if (JsonValues(JsonValues(event).obj("meeting_room")).number("id") != id) continue;
            const auto start = timeOf(event.value("starts_at", Json()));
            const auto end = timeOf(event.value("ends_at", Json()));
            // An event without an end does not block its room.
            taken = taken || (start && end && overlaps(*start, *end));
        }
        (taken ? busy : available).push_back(room);
    }
    return FakeReply::json({{"available", available}, {"busy", busy}});
}

} // namespace

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<State> state) {
    // The handlers keep this pointer, so the workspace must outlive them. It is not const because
    // taking an armed fault changes it.
    TestWorkspace *owner = &workspace;
    using Handler = std::function<FakeReply(State &, const FakeRequest &, int64_t user)>;
    // Reads answer as they are; writes remember their reply by Idempotency-Key, and the armed
    // fault drops the reply of the next one after it was done.
    const auto route = [&server, owner, state](const QByteArray &method, const QString &pattern, Handler handler) {
        // Reads skip the remembered replies, so they show the current state even when they carry a
        // key.
        const bool write = method != "GET";
        server.route(method, pattern, [owner, state, handler, write](const FakeRequest &request) {
            const int64_t user = owner->userIdOf(request);
            // User id 0 means not signed in. This comes before the replay, so a remembered reply
            // is given to signed-in users only.
            if (!user) return TestWorkspace::unauthenticated();
            const QByteArray key = write ? request.header("Idempotency-Key") : QByteArray();
            if (!key.isEmpty()) {
                if (const auto seen = state->replies.find(key); seen != state->replies.end()) return seen->second;
            }
            FakeReply reply = handler(*state, request, user);
            // A request that was passed on is not answered here: it must neither be remembered
            // under its key nor use up an armed fault.
            if (reply.passed) return reply;
            // Stored before the fault is taken. A client whose reply was cut off can repeat the
            // request with the same key and gets the real reply, without a second write.
            if (!key.isEmpty()) state->replies[key] = reply;
            // The head goes out and the connection closes in the body: the client cannot tell
            // whether the write was done (a connection closed before any byte of the reply would
            // be sent again by the HTTP client itself, and answered from the key).
            if (write && owner->takeFault(QString::fromUtf8(kDropReply))) return FakeReply::dropMidBody();
            return reply;
        });
    };
    // An event's detail as this user sees it; other one-segment paths belong to earlier routes.
    route("GET", QStringLiteral("/api/v1/meetings/*"), [](State &s, const FakeRequest &request, int64_t user) {
        // Without this, /api/v1/meetings/users would be answered as an event that no longer
        // exists.
        if (!eventIdOf(request.path)) return FakeReply::pass();
        const Json *event = findEvent(s, eventIdOf(request.path));
        return event ? FakeReply::json({{"event", personal(*event, user)}}) : refused("This event no longer exists.", 404);
    });
    route("POST", QStringLiteral("/api/v1/meetings"), created);
    route("PUT", QStringLiteral("/api/v1/meetings/*"), changed);
    route("POST", QStringLiteral("/api/v1/meetings/*/cancel"),
          [](State &s, const FakeRequest &request, int64_t user) { return removed(s, request, user, true); });
    route("DELETE", QStringLiteral("/api/v1/meetings/*"),
          [](State &s, const FakeRequest &request, int64_t user) { return removed(s, request, user, false); });
    route("POST", QStringLiteral("/api/v1/meetings/*/respond"), responded);
    route("GET", QStringLiteral("/api/v1/meetings/users"),
          [](State &, const FakeRequest &request, int64_t) { return searchedPeople(request); });
    route("GET", QStringLiteral("/api/v1/meetings/rooms/availability"),
          [](State &s, const FakeRequest &request, int64_t) { return availability(s, request); });

    // External guests of a meeting its organiser owns.
    const auto ownMeeting = [](State &s, const FakeRequest &request, int64_t user) -> Json * {
        // A missing event, someone else's event and an event that is no meeting all give nullptr,
        // so the three are refused alike with 403.
        Json *event = findEvent(s, eventIdOf(request.path));
        if (!event || ownerOf(*event) != user || !JsonValues(*event).flag("is_meeting")) return nullptr;
        return event;
    };
    route("GET", QStringLiteral("/api/v1/meetings/*/guests"), [ownMeeting](State &s, const FakeRequest &request, int64_t user) {
        if (!ownMeeting(s, request, user)) return refused("Only the organiser of a meeting sees its guests.", 403);
        // Looking up a meeting without guests adds a null entry to the map, hence the array test
        // before it is sent and again before guests are added.
        const Json &guests = s.guests[eventIdOf(request.path)];
        return FakeReply::json({{"guests", guests.is_array() ? guests : Json::array()}});
    });
    FakeWorkspaceServer *host = &server;
    route("POST", QStringLiteral("/api/v1/meetings/*/guests"), [ownMeeting, host](State &s, const FakeRequest &request, int64_t user) {
        if (!ownMeeting(s, request, user)) return refused("Only the organiser of a meeting invites guests.", 403);
        const JsonValues body(request.json);
        const QString name = body.text("name").trimmed();
        if (name.isEmpty()) return refused("Give the guest's name.");
        const Json &email = body.value("email");
        if (!email.is_null() && !email.is_string()) return refused("email must be text or null.");
        // 32 hex digits without braces or dashes, so the token fits into the link as it is. A new
        // one is made for each guest.
        const QString token = QUuid::createUuid().toString(QUuid::Id128);
        // Guest ids are counted across all meetings, not per meeting.
        Json guest = {{"id", s.nextGuestId++},
                      {"name", name.toStdString()},
                      {"email", email},
                      {"join_url", (host->baseUrl() + QStringLiteral("/meetings/guest/") + token).toStdString()}};
        Json &guests = s.guests[eventIdOf(request.path)];
        if (!guests.is_array()) guests = Json::array();
        guests.push_back(guest);
        return FakeReply::json({{"guest", guest}}, 201);
    });
    route("DELETE", QStringLiteral("/api/v1/meetings/*/guests/*"), [ownMeeting](State &s, const FakeRequest &request, int64_t user) {
        if (!ownMeeting(s, request, user)) return refused("Only the organiser of a meeting revokes guests.", 403);
        if (!request.json.is_object()) return refused("Send {} as the body of a delete.");
        const int64_t id = segments(request.path).value(6).toLongLong();
        Json &guests = s.guests[eventIdOf(request.path)];
        if (!guests.is_array()) guests = Json::array();
        // The sizes are compared to learn whether the id was found. Revoking the same guest again
        // under a new key gives 404, while a repeat under the same key gets the first reply.
        const auto before = guests.size();
        guests.erase(std::remove_if(guests.begin(), guests.end(), [id](const Json &guest) { return guest["id"] == id; }),
                     guests.end());
        if (guests.size() == before) return refused("This guest is not invited.", 404);
        return FakeReply::json({{"ok", true}});
    });
}

} // namespace event_write_routes
