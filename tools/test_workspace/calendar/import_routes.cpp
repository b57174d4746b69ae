/*
 * Turns the text of a calendar file into a reviewed list of events and then adds the chosen ones
 * to the shared calendar state. The preview handler checks the request, lets parse expand the file
 * over the date range, flags what the calendar already holds and stores the result under a fresh
 * token. The import handler works from that stored list and does not parse again, so a preview
 * must come first and its inputs must be repeated unchanged. Both handlers share one Imports
 * object, which also remembers the keys each calendar has received.
 */
#include "import_routes.h"

#include "calendar_routes.h"
#include "calendar_seed.h"
#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QCryptographicHash>
#include <QTimeZone>
#include <QUuid>
#include <libical/ical.h>
#include <map>
#include <set>

namespace import_routes {

namespace {

using calendar_routes::State;

// Occurrence keys are built from this text, so changing its format would stop already imported
// occurrences from matching. 09:00 at UTC+2 on 2024-05-01 becomes "2024-05-01T07:00:00Z".
std::string utcText(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate).toStdString(); }

// One time of the file as a moment: its own zone when it names one Qt knows, UTC, or (floating
// times) the zone given.
struct Moment {
    // For an all-day time this is midnight UTC of the date and the zone stays empty.
    QDateTime at;
    bool allDay = false;
    QString zone;
};

// Tries the cases in order: a bare date, a UTC time, a named zone, then the fallback. An unknown
// zone name adds a warning and still yields a moment, read in the fallback zone.
Moment momentOf(const icaltimetype &time, const QTimeZone &fallback, const QString &fallbackName, Json &warnings) {
    Moment moment;
    const QDate day(time.year, time.month, time.day);
    if (time.is_date) {
        moment.allDay = true;
        // UTC days are always 86400 seconds, so adding an event's length in seconds lands on a
        // date boundary again, whatever daylight saving does elsewhere.
        moment.at = day.startOfDay(Qt::UTC);
        return moment;
    }
    const QTime clock(time.hour, time.minute, time.second);
    if (icaltime_is_utc(time)) {
        moment.at = QDateTime(day, clock, Qt::UTC);
        moment.zone = QStringLiteral("UTC");
        return moment;
    }
    const char *tzid = icaltime_get_tzid(time);
    if (tzid && *tzid) {
        // The braces matter: with parentheses this line would declare a function.
        const QTimeZone zone{QByteArray(tzid)};
        if (zone.isValid()) {
            moment.at = QDateTime(day, clock, zone);
            moment.zone = QString::fromUtf8(tzid);
            return moment;
        }
        const std::string warning = std::string("Unknown time zone ") + tzid + "; its times were read in " +
                                    fallbackName.toStdString() + ".";
        // This runs for starts, ends and each occurrence visited, so without the check a long
        // series would repeat the same warning many times.
        if (std::find(warnings.begin(), warnings.end(), Json(warning)) == warnings.end()) warnings.push_back(warning);
    }
    moment.at = QDateTime(day, clock, fallback);
    moment.zone = fallbackName;
    return moment;
}

// The key identifies the event for selection and duplicate checks. All-day events carry plain
// dates, timed ones UTC text, and the zone shown is that of the start.
Json previewEvent(const std::string &key, const std::string &title, const Moment &start, const Moment &end, bool series) {
    Json event = {{"key", key}, {"title", title}, {"all_day", start.allDay}, {"timezone", start.zone.toStdString()},
                  {"duplicate", false}, {"from_series", series}};
    if (start.allDay) {
        event["starts_at"] = start.at.date().toString(Qt::ISODate).toStdString();
        event["ends_at"] = end.at.date().toString(Qt::ISODate).toStdString();
    } else {
        event["starts_at"] = utcText(start.at);
        event["ends_at"] = utcText(end.at);
    }
    return event;
}

} // namespace

Preview parse(const QByteArray &content, QDate from, QDate through, const QString &timezone) {
    Preview preview;
    QTimeZone fallback(timezone.toUtf8());
    QString fallbackName = timezone;
    if (!fallback.isValid()) {
        preview.warnings.push_back("Unknown time zone " + timezone.toStdString() + "; times without a zone were read in UTC.");
        fallback = QTimeZone::utc();
        fallbackName = QStringLiteral("UTC");
    }
    const QDateTime rangeStart = from.startOfDay(fallback);
    // The last day counts in full: the range ends, exclusively, at the midnight after it. From 1
    // May through 1 May covers that whole day in the fallback zone.
    const QDateTime rangeEnd = through.addDays(1).startOfDay(fallback);

    icalcomponent *root = icalparser_parse_string(content.constData());
    if (!root) {
        // Distinct from a file without events: the preview handler refuses an unreadable one,
        // while an empty one gets a reply with a warning.
        preview.readable = false;
        return preview;
    }
    int index = 0;
    bool any = false;
    for (icalcomponent *event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        any = true;
        ++index;
        const char *uidText = icalcomponent_get_uid(event);
        // The counter rises before any event is skipped, so the substitute name follows the
        // position in the file: a third event without a UID becomes "event-3".
        const std::string uid = uidText && *uidText ? uidText : "event-" + std::to_string(index);
        const char *summary = icalcomponent_get_summary(event);
        const std::string title = summary ? summary : "";
        const icaltimetype dtstart = icalcomponent_get_dtstart(event);
        if (icaltime_is_null_time(dtstart)) {
            preview.warnings.push_back("\"" + title + "\" has no start and was skipped.");
            continue;
        }
        const Moment start = momentOf(dtstart, fallback, fallbackName, preview.warnings);
        const icaltimetype dtend = icalcomponent_get_dtend(event);
        Moment end = icaltime_is_null_time(dtend) ? start : momentOf(dtend, fallback, fallbackName, preview.warnings);
        // The end is exclusive, so an all-day event on 1 May without an end gets 2 May.
        if (icaltime_is_null_time(dtend) && start.allDay) end.at = start.at.addDays(1);
        const qint64 length = start.at.secsTo(end.at);
        // Keeps what overlaps the range, not just what starts in it. An event ending exactly at
        // the range start is out; the minimum of one second keeps a zero-length event that falls
        // exactly there.
        const auto inRange = [&](const QDateTime &at) { return at < rangeEnd && at.addSecs(std::max<qint64>(length, 1)) > rangeStart; };

        icalproperty *rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        if (!rule) {
            if (inRange(start.at)) preview.events.push_back(previewEvent(uid, title, start, end, false));
            continue;
        }
        icalrecur_iterator *occurrences = icalrecur_iterator_new(icalproperty_get_rrule(rule), dtstart);
        if (!occurrences) {
            preview.warnings.push_back("\"" + title + "\" repeats in a way this workspace cannot read; it was skipped.");
            continue;
        }
        int count = 0;
        // The limit counts occurrences visited, including those before the range: a daily series
        // stops after 10000 days, about 27 years from its start.
        for (icaltimetype next = icalrecur_iterator_next(occurrences); !icaltime_is_null_time(next) && count < kMaxOccurrences;
             next = icalrecur_iterator_next(occurrences), ++count) {
            Moment at = momentOf(next, fallback, fallbackName, preview.warnings);
            // Occurrences come in ascending order, so nothing later can fit. This also ends rules
            // that have no end of their own, and leaving by break still reaches the free below.
            if (at.at >= rangeEnd) break;
            if (!inRange(at.at)) continue;
            Moment until = at;
            until.at = at.at.addSecs(length);
            // The start makes each occurrence distinct: "abc|2024-05-01" for an all-day one,
            // "abc|2024-05-01T07:00:00Z" for a timed one.
            const std::string key = uid + "|" + (at.allDay ? at.at.date().toString(Qt::ISODate).toStdString() : utcText(at.at));
            preview.events.push_back(previewEvent(key, title, at, until, true));
        }
        icalrecur_iterator_free(occurrences);
    }
    // Frees the whole tree, including the UID and summary text; both were copied into strings
    // above.
    icalcomponent_free(root);
    if (!any) preview.warnings.push_back("The file holds no events.");
    return preview;
}

namespace {

struct Review {
    int64_t calendarId = 0;
    QByteArray input; // what the preview was asked for, to be asked again with the import
    Json events;
    bool used = false;
};

struct Imports {
    std::function<QDateTime()> now;
    // Calendar id → the keys and UIDs of the events it holds from files (and the seeded one).
    std::map<int64_t, std::set<std::string>> present;
    // Keyed by review token. Used entries stay here, marked as used.
    std::map<std::string, Review> reviews;
};

FakeReply refused(const std::string &message, int status = 422) {
    return FakeReply::json({{"code", "validation_failed"}, {"message", message}}, status);
}

// Needs both flags set; an unknown calendar id counts as not writable.
bool writable(const State &state, int64_t calendarId) {
    for (const Json &calendar : state.calendars) {
        if (calendar["id"] == calendarId) return JsonValues(calendar).flag("can_write_events") && JsonValues(calendar).flag("is_active");
    }
    return false;
}

// The request's input as text, so a token stays tied to what was previewed.
QByteArray inputOf(const Json &body) {
    // Only these five fields are compared, so the import may add its token and selection, but must
    // repeat these exactly, down to spaces around the timezone.
    const JsonValues values(body);
    return json::dumpBytes({{"calendar_id", values.number("calendar_id")},
                            {"content", values.textUtf8("content")},
                            {"from", values.textUtf8("from")},
                            {"through", values.textUtf8("through")},
                            {"timezone", values.textUtf8("timezone")}});
}

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<State> state,
             std::function<QDateTime()> now) {
    auto imports = std::make_shared<Imports>();
    imports->now = now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); };
    // Makes a file with this UID show as a duplicate when previewed for the personal calendar;
    // other calendars start with no known keys.
    imports->present[calendar_seed::kPersonal].insert(kSeededUid);
    for (Json &event : state->events) {
        if (event["id"] == 102) event["uid"] = kSeededUid;
    }

    calendar_routes::route(server, workspace, state, "POST", QStringLiteral("/api/v1/meetings/import/preview"),
                           [imports](State &calendar, const FakeRequest &request) {
        const JsonValues body(request.json);
        const int64_t calendarId = body.number("calendar_id");
        if (!writable(calendar, calendarId)) return refused("Choose a calendar you can add events to.");
        const QString content = body.text("content");
        if (content.trimmed().isEmpty()) return refused("Choose an ICS file first.");
        // Measured in UTF-8 bytes, not characters; exactly 1048576 bytes still passes.
        if (content.toUtf8().size() > 1024 * 1024) return refused("Choose an ICS file no larger than 1 MB.");
        const QDate from = QDate::fromString(body.text("from"), QStringLiteral("yyyy-MM-dd"));
        const QDate through = QDate::fromString(body.text("through"), QStringLiteral("yyyy-MM-dd"));
        if (!from.isValid() || !through.isValid()) return refused("Give the dates as YYYY-MM-DD.");
        if (through < from) return refused("The range must end on or after its first day.");
        Preview preview = parse(content.toUtf8(), from, through, body.text("timezone").trimmed());
        if (!preview.readable) return refused("This file could not be read as a calendar.");
        const std::set<std::string> &present = imports->present[calendarId];
        for (Json &event : preview.events) {
            const std::string key = event["key"].get<std::string>();
            const std::string uid = key.substr(0, key.find('|'));
            // A known bare UID marks the whole series, a known occurrence key only that
            // occurrence: having imported 1 May leaves 8 May selectable.
            event["duplicate"] = present.count(key) > 0 || present.count(uid) > 0;
        }
        const std::string token = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        imports->reviews[token] = {.calendarId = calendarId, .input = inputOf(request.json), .events = preview.events};
        return FakeReply::json({{"events", preview.events},
                                {"review_token", token},
                                {"expires", utcText(imports->now().addSecs(30 * 60))},
                                {"warnings", preview.warnings}});
    });

    calendar_routes::route(server, workspace, state, "POST", QStringLiteral("/api/v1/meetings/import"),
                           [imports](State &calendar, const FakeRequest &request) {
        const JsonValues body(request.json);
        const auto review = imports->reviews.find(body.textUtf8("review_token"));
        // The lookup must be tested first, since the other two conditions read the entry found.
        if (review == imports->reviews.end() || review->second.used || review->second.input != inputOf(request.json)) {
            return refused("This preview is no longer valid. Preview the file again.");
        }
        std::set<std::string> selected;
        const Json &keys = body.value("selected");
        if (keys.is_array()) {
            for (const Json &key : keys) {
                if (key.is_string()) selected.insert(key.get<std::string>());
            }
        }
        Json ref = Json::object();
        for (const Json &known : calendar.calendars) {
            if (known["id"] == review->second.calendarId) {
                ref = {{"id", known["id"]}, {"name", known["name"]}, {"color", known["color"]}, {"display_color", nullptr}};
            }
        }
        int64_t imported = 0;
        int64_t skipped = 0;
        std::set<std::string> &present = imports->present[review->second.calendarId];
        for (const Json &event : review->second.events) {
            // Tested before the selection, so duplicates count as skipped whether or not they were
            // selected.
            if (event["duplicate"].get<bool>()) {
                ++skipped;
                continue;
            }
            const std::string key = event["key"].get<std::string>();
            // Since the loop runs over the stored preview, a selected key that was not in it has
            // no effect.
            if (!selected.count(key)) continue;
            // An existing event serves as the template and supplies the fields not set below.
            Json added = calendar.events.empty() ? Json::object() : calendar.events[0];
            added["id"] = calendar.nextId++;
            added["title"] = event["title"];
            added["calendar"] = ref;
            added["all_day"] = event["all_day"];
            added["timezone"] = event["timezone"];
            added["is_meeting"] = false;
            added["can_join"] = false;
            added["participants"] = Json::array();
            added["uid"] = key;
            added.erase("reminder_minutes");
            if (event["all_day"].get<bool>()) {
                const QDate first = QDate::fromString(json::toQString(event["starts_at"].get<std::string>()), Qt::ISODate);
                const QDate last = QDate::fromString(json::toQString(event["ends_at"].get<std::string>()), Qt::ISODate);
                // Stored events hold moments, so the date becomes midnight in the process's local
                // zone: at UTC+2, 2024-05-01 is stored as "2024-04-30T22:00:00Z".
                added["starts_at"] = utcText(first.startOfDay());
                added["ends_at"] = utcText(last.startOfDay());
            } else {
                added["starts_at"] = event["starts_at"];
                added["ends_at"] = event["ends_at"];
            }
            calendar.events.push_back(std::move(added));
            present.insert(key);
            ++imported;
        }
        // Spends the token even if nothing was selected; another import needs a new preview.
        review->second.used = true;
        return FakeReply::json({{"imported", imported}, {"skipped", skipped}});
    });
}

} // namespace import_routes
