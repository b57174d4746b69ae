/*
 * Builds the JSON records the test calendar starts with, placed around a given day so that the
 * views have something to show whenever it runs. `event` makes the plain record, and `meeting` and
 * `allDay` take it by value and add to it, so they can be nested. `calendars` is the one source
 * for both the calendar list and the short reference inside each event. The series is a single
 * record with its rule and is not expanded here.
 */
#include "calendar_seed.h"

#include <QDateTime>
#include <QTimeZone>

namespace calendar_seed {

namespace {

std::string utcText(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate).toStdString(); }

// The hour is local to the machine and stored as UTC: with local time two hours ahead, hour 9
// becomes 07:00Z. Expected UTC texts therefore depend on the zone the process runs in.
std::string at(QDate day, int hour, int minute = 0) { return utcText(QDateTime(day, QTime(hour, minute))); }

// Uses the day's first valid moment, since in some zones a change of the clocks skips midnight.
std::string dayStart(QDate day) { return utcText(day.startOfDay()); }

// A copy of the calendar's name and colour goes into the event; a later change to the calendar
// does not reach it. An unknown id gives an empty object.
Json calendarRef(int64_t id) {
    // Read for each of the thousands of seeded events: the calendars are fixed, so made once.
    static const Json all = calendars();
    for (const Json &calendar : all) {
        if (calendar["id"] == id) {
            return {{"id", id}, {"name", calendar["name"]}, {"color", calendar["color"]}, {"display_color", nullptr}};
        }
    }
    return Json::object();
}

// `owner` chooses between user 1 and user 3 and sets "is_owner" to match, so the two cannot
// disagree.
Json event(int64_t id, const char *title, int64_t calendar, std::string starts, std::optional<std::string> ends,
           bool owner = true) {
    Json value = {{"id", id},
                  {"title", title},
                  {"description", nullptr},
                  {"location_text", nullptr},
                  {"starts_at", std::move(starts)},
                  {"all_day", false},
                  {"timezone", "UTC"},
                  {"calendar", calendarRef(calendar)},
                  {"is_recurring", false},
                  {"recurrence_kind", ""},
                  {"is_meeting", false},
                  {"can_join", false},
                  {"is_owner", owner},
                  {"owner", {{"id", owner ? 1 : 3}, {"name", owner ? "Demo User" : "Priya Shah"}}},
                  {"my_response", nullptr},
                  {"participants", Json::array()}};
    // Without an end the key is left out altogether, and the range test then goes by the start
    // alone.
    if (ends) value["ends_at"] = std::move(*ends);
    return value;
}

// User 2 has not answered yet, which leaves an invitation open to respond to.
Json meeting(Json value) {
    value["is_meeting"] = true;
    value["can_join"] = true;
    value["entry_mode"] = "open";
    value["participants"] = Json::array({{{"user_id", 1}, {"name", "Demo User"}, {"role", "host"}, {"response", "accepted"}},
                                         {{"user_id", 2}, {"name", "Sam Rivera"}, {"role", "attendee"}, {"response", "needs_action"}}});
    return value;
}

// Sets the flag only; the caller has to pass starts of days. The end is exclusive: event 108 runs
// from the start of day 2 to the start of day 5 and so covers days 2, 3 and 4.
Json allDay(Json value) {
    value["all_day"] = true;
    return value;
}

} // namespace

Json calendars() {
    // `write` sets the four rights together, apart from the role: the archived calendar has the
    // role owner and still takes no events.
    const auto calendar = [](int64_t id, const char *name, const char *color, const char *role, bool write) {
        return Json{{"id", id},         {"name", name},          {"color", color},          {"display_color", nullptr},
                    {"role", role},     {"is_hidden", false},    {"is_active", true},       {"is_personal", false},
                    {"is_shared", false}, {"can_write_events", write}, {"can_edit_settings", write},
                    {"can_share", write}, {"can_delete", write}};
    };
    Json personal = calendar(kPersonal, "Personal", "#2A9D8F", "owner", true);
    personal["is_personal"] = true;
    Json team = calendar(kTeam, "Product team", "#E76F51", "editor", true);
    team["is_shared"] = true;
    Json holidays = calendar(kReadOnly, "Company holidays (read only)", "#457B9D", "viewer", false);
    holidays["is_shared"] = true;
    Json archived = calendar(kArchived, "Archive 2023", "#8D99AE", "owner", false);
    archived["is_active"] = false;
    Json busy = calendar(kBusy, "Busy", "#9B5DE5", "owner", true);
    busy["is_hidden"] = true;
    // Differs from "color", so a view that ignores "display_color" can be told from one that uses
    // it.
    busy["display_color"] = "#7B2CBF";
    return Json::array({personal, team, holidays, archived, busy});
}

// Event 101 has to stay first as long as "Meet now" is meant to land in the team calendar, because
// it takes the calendar of the first event.
Json events(QDate today) {
    const QDate tomorrow = today.addDays(1);
    Json list = Json::array();
    // Three that chain into one cluster of thirds, and one that only touches the last.
    list.push_back(meeting(event(101, "Design review", kTeam, at(today, 9), at(today, 10))));
    list.push_back(event(102, "Roadmap draft", kPersonal, at(today, 9, 30), at(today, 10, 30)));
    list.push_back(event(103, "Coffee with Sam", kPersonal, at(today, 10), at(today, 11)));
    // Starts at 11:00, just when event 103 ends, so the two touch without overlapping.
    list.push_back(event(104, "Expense cleanup", kPersonal, at(today, 11), at(today, 11, 45)));
    // No end: 30 minutes long.
    list.push_back(event(105, "Quick sync", kTeam, at(today, 15), std::nullopt));
    // Overnight.
    list.push_back(event(106, "Release night", kTeam, at(today, 22), at(tomorrow, 2)));
    // A meeting to drag to another day and hour.
    Json call = meeting(event(107, "Client call", kPersonal, at(tomorrow, 14), at(tomorrow, 15, 30)));
    call["location_text"] = "Room 4 <b>north</b>";
    list.push_back(call);
    // All day, and several days.
    list.push_back(allDay(event(108, "Company offsite", kTeam, dayStart(today.addDays(2)), dayStart(today.addDays(5)))));
    list.push_back(allDay(event(109, "Public holiday", kReadOnly, dayStart(today.addDays(6)), dayStart(today.addDays(7)), false)));
    // Someone else's meeting in a calendar the user may only read: joinable, not movable.
    list.push_back(meeting(event(110, "All hands", kReadOnly, at(tomorrow, 16), at(tomorrow, 17), false)));
    list.push_back(event(111, "Old planning notes", kArchived, at(today.addDays(-1), 13), at(today.addDays(-1), 14)));
    // Markup in a title and a location is text, never formatting.
    Json markup = event(112, "<b>Bold</b> & <i>rich</i> <img src=x> title", kPersonal, at(today.addDays(-2), 10),
                        at(today.addDays(-2), 11));
    markup["location_text"] = "<a href=\"https://example.test\">Room</a>";
    list.push_back(markup);
    // Five on one day: three chips and "+2 more" in the month grid.
    for (int index = 0; index < 5; ++index) {
        // Ids 120 to 124, one hour each, back to back from 09:00 to 14:00.
        list.push_back(event(120 + index, "Interview slot", kTeam, at(today.addDays(3), 9 + index), at(today.addDays(3), 10 + index)));
    }
    // The hidden calendar: 2,000 events around today.
    for (int index = 0; index < kBusyEvents; ++index) {
        // The remainder runs from 0 to 60, so the days run from 30 before today to 30 after, and
        // each day gets 32 or 33 events.
        const QDate day = today.addDays(index % 61 - 30);
        // The hour goes up by one after each pass over the 61 days and stays between 7 and 18, so
        // `hour + 1` is still a valid hour. Index 1999 is in pass 32, which gives day +17, hour 7
        // + 8 = 15 and minute 45.
        const int hour = 7 + (index / 61) % 12;
        const int minute = (index % 4) * 15;
        list.push_back(event(kFirstBusyId + index, "Busy", kBusy, at(day, hour, minute), at(day, hour + 1, minute)));
    }
    return list;
}

Json series(QDate today) {
    const QTimeZone zone(kSeriesZone);
    // Weekly on tomorrow's weekday, 09:00 in Berlin, from eight weeks back for a year: it always
    // runs across a change of Berlin's clocks.
    const QDate first = today.addDays(1 - 8 * 7);
    const QDateTime start(first, QTime(9, 0), zone);
    Json value = meeting(event(kSeriesId, "Berlin team sync", kTeam, utcText(start), utcText(start.addSecs(3600))));
    value["is_recurring"] = true;
    value["timezone"] = kSeriesZone;
    value["recurrence_kind"] = "weekly";
    value["recurrence_days"] = Json::array({first.dayOfWeek()});
    // 364 days after the first occurrence. As that day is included when the series is expanded,
    // there are 53 occurrences.
    value["recurrence_until"] = first.addDays(52 * 7).toString(Qt::ISODate).toStdString();
    return value;
}

} // namespace calendar_seed
