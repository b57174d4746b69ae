/*
 * Answers the calendar's reads and its smaller changes from one in-memory State, which `install`
 * fills from the seed and shares with the handlers here and with the event write routes. Single
 * events are stored as they are, while the weekly series is one record whose occurrences are
 * worked out per list request, with `state.moved` laid over them. A change to one occurrence
 * therefore goes into `moved` under its original UTC start, and the next list picks it up. The
 * wrapper in `install` checks the sign-in first, then looks for a remembered reply, and only then
 * runs the handler.
 */
#include "calendar_routes.h"

#include "calendar_seed.h"
#include "calendar_state.h"
#include "event_write_routes.h"
#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrlQuery>
#include <map>
#include <memory>

namespace calendar_routes {

namespace {

// An invalid time comes back as nullopt too, so callers need one test only.
std::optional<QDateTime> timeOf(const QString &text) {
    const auto time = api::isoTime(text);
    return time && time->isValid() ? time : std::nullopt;
}

// Null and other non-text values give nullopt, which is how an event without "ends_at" reaches
// `within` as one without an end.
std::optional<QDateTime> timeOf(const Json &value) {
    return value.is_string() ? timeOf(json::toQString(value.get<std::string>())) : std::nullopt;
}

// Whole seconds in UTC, such as 2024-06-03T07:00:00Z. The same text is the key of `state.moved`,
// so a change of format here has to be made wherever that map is written.
std::string utcText(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate).toStdString(); }

// The leading slash makes segment 0 empty: in /api/v1/meetings/42 the id is segment 4, and in
// /api/v1/meetings/calendars/5/visibility it is segment 5.
int64_t idAt(const QString &path, int segment) {
    return api::parseInteger(path.split(QLatin1Char('/')).value(segment).toStdString());
}

// Whether the event lies in [from, to): it starts before the end and ends (or, without an end,
// starts) at or after the start.
bool within(const Json &event, const QDateTime &from, const QDateTime &to) {
    // Without a readable start the event is in no range.
    const auto start = timeOf(event.value("starts_at", Json()));
    if (!start) return false;
    const auto end = timeOf(event.value("ends_at", Json()));
    // An event from 10:00 to 11:00 is not in a range that begins at 11:00, but one without an end
    // that starts at 11:00 is.
    return *start < to && (end ? *end > from : *start >= from);
}

// Returns a copy, or an empty object for an unknown id.
Json calendarOf(const State &state, int64_t id) {
    for (const Json &calendar : state.calendars) {
        if (calendar["id"] == id) return calendar;
    }
    return Json::object();
}

// The series' occurrences from `from` to `to`, week by week at 09:00 in its own zone.
Json occurrences(const State &state, const QDateTime &from, const QDateTime &to) {
    Json list = Json::array();
    const QTimeZone zone(calendar_seed::kSeriesZone);
    // The first start is read back as wall-clock time in Berlin, because the loop repeats that
    // hour and not a fixed UTC moment.
    const QDateTime first = timeOf(state.series["starts_at"])->toTimeZone(zone);
    const QDate until = QDate::fromString(json::toQString(state.series["recurrence_until"].get<std::string>()), Qt::ISODate);
    // `until` is inclusive. A date before the first occurrence leaves the list empty, which is how
    // a deleted series disappears.
    for (QDate day = first.date(); day <= until; day = day.addDays(7)) {
        // Built from day and wall-clock time for each week: 09:00 in Berlin is 07:00 UTC in summer
        // and 08:00 UTC in winter. Adding seven times 24 hours to the last start would drift by an
        // hour at a change of the clocks.
        const QDateTime start(day, first.time(), zone);
        const std::string occurrenceStart = utcText(start);
        Json occurrence = state.series;
        occurrence["starts_at"] = occurrenceStart;
        occurrence["ends_at"] = utcText(start.addSecs(3600));
        // Looked up by the slot's original start, before any change is applied. The stored keys
        // then replace those copied from the series.
        if (const auto moved = state.moved.find(occurrenceStart); moved != state.moved.end()) {
            if (JsonValues(moved->second).flag("removed")) continue;
            for (const auto &[key, value] : moved->second.items()) occurrence[key] = value;
        }
        // Set after the changes are laid over, so a moved occurrence keeps the identity of its
        // original slot and can be changed again under the same key.
        occurrence["occurrence_start"] = occurrenceStart;
        occurrence["occurrence_key"] = std::to_string(calendar_seed::kSeriesId) + ":" + occurrenceStart;
        occurrence.erase("participants");
        // The range test comes last: an occurrence moved from Monday to Thursday is listed where
        // it now lies.
        if (within(occurrence, from, to)) list.push_back(std::move(occurrence));
    }
    return list;
}

// The pointer leads into the state, so a change through it is stored at once. It must not be used
// after events were added or removed.
Json *findEvent(State &state, int64_t id) {
    if (id == calendar_seed::kSeriesId) return &state.series;
    for (Json &event : state.events) {
        if (event["id"] == id) return &event;
    }
    return nullptr;
}

// Goes by the stored "is_owner" flag, not by the signed-in user. Otherwise the calendar decides:
// event 110 is someone else's in the read-only calendar, so it is refused.
bool mayChange(const State &state, const Json &event) {
    if (JsonValues(event).flag("is_owner")) return true;
    return JsonValues(calendarOf(state, event["calendar"]["id"].get<int64_t>())).flag("can_write_events");
}

FakeReply refused(const char *message, int status = 422) {
    return FakeReply::json({{"code", "validation_failed"}, {"message", message}}, status);
}

FakeReply list(const State &state, const FakeRequest &request) {
    const QUrlQuery query(request.query);
    const auto from = timeOf(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded));
    const auto to = timeOf(query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded));
    if (!from || !to) return refused("Give the range as from and to.");
    Json events = Json::array();
    for (const Json &event : state.events) {
        if (within(event, *from, *to)) {
            // The row is a copy, so dropping the participants shortens the answer and leaves the
            // stored event whole.
            Json row = event;
            row.erase("participants");
            events.push_back(std::move(row));
        }
    }
    for (Json &occurrence : occurrences(state, *from, *to)) events.push_back(std::move(occurrence));
    // Events of hidden calendars stay in the list; their calendar ids go along as text for the
    // client to filter by.
    Json hidden = Json::array();
    for (const Json &calendar : state.calendars) {
        if (JsonValues(calendar).flag("is_hidden")) hidden.push_back(std::to_string(calendar["id"].get<int64_t>()));
    }
    return FakeReply::json({{"events", std::move(events)}, {"hidden_calendar_ids", std::move(hidden)}});
}

FakeReply move(State &state, const FakeRequest &request) {
    Json *event = findEvent(state, idAt(request.path, 4));
    if (!event) return refused("This event no longer exists.", 404);
    if (!mayChange(state, *event)) return refused("You cannot change events in this calendar.", 403);
    const JsonValues body(request.json);
    const auto starts = timeOf(body.value("starts_at"));
    const auto ends = timeOf(body.value("ends_at"));
    // A null or absent end is accepted, but text that is no time is refused.
    if (!starts || (body.value("ends_at").is_string() && !ends)) return refused("Give the new start and end.");
    if (ends && *ends < *starts) return refused("The event must end after it starts.");
    const Json times = {{"starts_at", utcText(*starts)}, {"ends_at", ends ? Json(utcText(*ends)) : Json()}};
    if (body.text("scope") == QLatin1String("occurrence")) {
        if (!JsonValues(*event).flag("is_recurring")) return refused("This event does not repeat.");
        const auto occurrence = timeOf(body.value("occurrence_start"));
        if (!occurrence) return refused("Name the occurrence to change.");
        // The key has the format `occurrences` looks up, whatever zone the client wrote the start
        // in.
        state.moved[utcText(*occurrence)] = times;
    } else {
        (*event)["starts_at"] = times["starts_at"];
        if (ends) (*event)["ends_at"] = times["ends_at"];
    }
    return FakeReply::json({{"event", *event}});
}

FakeReply visibility(State &state, const FakeRequest &request) {
    const int64_t id = idAt(request.path, 5);
    for (Json &calendar : state.calendars) {
        if (calendar["id"] != id) continue;
        // Checked before the write, so an archived calendar keeps its flag.
        if (!JsonValues(calendar).flag("is_active")) return refused("An archived calendar cannot be shown or hidden.");
        calendar["is_hidden"] = JsonValues(request.json).flag("hidden");
        return FakeReply::json({{"calendar", calendar}});
    }
    return refused("This calendar no longer exists.", 404);
}

FakeReply meetNow(State &state, const FakeRequest &request) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Json event = state.series;
    // Copying the series brings its participants and joinable state; the id, title, times and
    // recurrence flags must then be replaced, or this would pass for the series itself.
    event["id"] = state.nextId++;
    event["title"] = JsonValues(request.json).text("title", QStringLiteral("Instant meeting")).toStdString();
    event["starts_at"] = utcText(now);
    event["ends_at"] = utcText(now.addSecs(30 * 60));
    event["is_recurring"] = false;
    event["recurrence_kind"] = "";
    // Takes the calendar of the event that stands first, at the start event 101 in the team
    // calendar, so the list must not be empty.
    event["calendar"] = state.events[0]["calendar"];
    state.events.push_back(event);
    // No join bundle: the meeting room asks for one (the calls routes' join).
    return FakeReply::json({{"event", event}}, 201);
}

} // namespace

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, QDate today) {
    auto state = std::make_shared<State>();
    state->calendars = calendar_seed::calendars();
    state->events = calendar_seed::events(today);
    state->series = calendar_seed::series(today);
    // A bare pointer is held by the handlers: the workspace has to outlive the server's use of
    // these routes.
    const TestWorkspace *owner = &workspace;
    const auto route = [&server, owner, state](const QByteArray &method, const QString &pattern,
                                               std::function<FakeReply(State &, const FakeRequest &)> handler) {
        server.route(method, pattern, [owner, state, handler](const FakeRequest &request) {
            if (owner->userOf(request).is_null()) return TestWorkspace::unauthenticated();
            const QByteArray key = request.header("Idempotency-Key");
            if (!key.isEmpty()) {
                if (const auto seen = state->replies.find(key); seen != state->replies.end()) return seen->second;
            }
            FakeReply reply = handler(*state, request);
            // Refusals are remembered too, so a retry under the same key repeats the refusal even
            // if the state has changed since.
            if (!key.isEmpty()) state->replies[key] = reply;
            return reply;
        });
    };
    route("GET", QStringLiteral("/api/v1/meetings"), list);
    route("GET", QStringLiteral("/api/v1/meetings/*"), [](State &s, const FakeRequest &request) {
        const Json *event = findEvent(s, idAt(request.path, 4));
        return event ? FakeReply::json({{"event", *event}}) : refused("This event no longer exists.", 404);
    });
    route("PUT", QStringLiteral("/api/v1/meetings/*"), move);
    route("GET", QStringLiteral("/api/v1/meetings/calendars/manage"), [](State &s, const FakeRequest &) {
        return FakeReply::json({{"calendars", s.calendars},
                                {"can_create", true},
                                {"colors", Json::array({"#2A9D8F", "#E76F51", "#457B9D", "#8D99AE", "#9B5DE5"})}});
    });
    route("GET", QStringLiteral("/api/v1/meetings/calendars"), [](State &s, const FakeRequest &) {
        Json writable = Json::array();
        for (const Json &calendar : s.calendars) {
            // With the seeded calendars this leaves 1, 2 and 5. The hidden one stays, since hiding
            // does not take away the right to write.
            if (JsonValues(calendar).flag("can_write_events")) writable.push_back(calendar);
        }
        return FakeReply::json({{"calendars", std::move(writable)}, {"timezone", "Europe/Berlin"}});
    });
    route("POST", QStringLiteral("/api/v1/meetings/calendars/*/visibility"), visibility);
    route("POST", QStringLiteral("/api/v1/meetings/meet-now"), meetNow);
    // Gets the same state, so events saved there show up in `list` and both sets of routes share
    // one map of replies.
    event_write_routes::install(server, workspace, state);
}

} // namespace calendar_routes
