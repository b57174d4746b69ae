/*
 * Works out which calendar reminders are due for a user, lets the user dismiss or snooze them, and
 * turns newly due ones into workspace notifications. Nothing runs on a timer: Reminders::due
 * compares the events in the shared State with the clock at each request, and the user's
 * dismissals and snoozes adjust the result. The dismiss and snooze routes accept only an alert
 * that due reports at that moment. Reading new notifications calls notify, which records what it
 * has sent so that an alert is announced once per due moment. The install function also adds two
 * events to State to have something to show.
 */
#include "reminder_routes.h"

#include "calendar_routes.h"
#include "calendar_seed.h"
#include "core/base/api.h"
#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <map>
#include <set>

namespace reminder_routes {

namespace {

using calendar_routes::State;

// Qt::ISODate drops the milliseconds and marks UTC with a "Z", as in "2024-05-01T10:08:00Z".
std::string utcText(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate).toStdString(); }

// A missing, non-string or unreadable time gives nullopt, so callers can skip the event or fall
// back.
std::optional<QDateTime> timeOf(const Json &value) {
    if (!value.is_string()) return std::nullopt;
    const auto time = api::isoTime(json::toQString(value.get<std::string>()));
    return time && time->isValid() ? time : std::nullopt;
}

// Whole minutes from now to the start: "In 5 minutes" until the last second before it.
int64_t minutesUntil(const QDateTime &now, const QDateTime &start) {
    const int64_t seconds = now.secsTo(start);
    // Rounds up before the start and towards zero after it: 241 seconds give 5, 1 second gives 1,
    // 0 and -59 give 0, and -60 gives -1.
    return seconds > 0 ? (seconds + 59) / 60 : -((-seconds) / 60);
}

// What one user has done with the alerts. It is created empty at the user's first request, so one
// user's dismissal does not hide an alert from another.
struct OfUser {
    // Ids are only ever added here, so a dismissed alert stays away for as long as the workspace
    // runs.
    std::set<int64_t> dismissed;
    // Alert id → the moment its snooze ends.
    std::map<int64_t, QDateTime> snoozed;
    // Alert id → the moment it fell due when its notification went out.
    std::map<int64_t, QDateTime> notified;
    // Kept in the order of creation and so by rising id, which lets the read route reverse the
    // list to get the newest first.
    Json notifications = Json::array();
};

struct Reminders {
    // All time decisions go through this function, so a caller can supply its own clock through
    // the options.
    std::function<QDateTime()> now;
    // Alerts already due at this moment are listed but not announced as notifications.
    QDateTime started;
    int extraDue = 0;
    std::map<int64_t, OfUser> users;
    int64_t nextNotification = kFirstNotificationId;

    // One alert of an event that has a reminder, with the moment it falls due.
    struct Due {
        Json alert;
        // The reminder time or, after a snooze, the end of the snooze. It tells one announcement
        // of an alert from the next.
        QDateTime since;
    };

    std::vector<Due> due(const State &calendar, OfUser &user) {
        // The clock is read once, so the alerts of one answer are judged against the same moment.
        const QDateTime at = now();
        std::vector<Due> found;
        const auto consider = [&](int64_t id, int64_t eventId, const std::string &title, const QDateTime &start,
                                  const QDateTime &end, int64_t minutes) {
            // An alert disappears when its event ends, even if nobody dismissed it.
            if (user.dismissed.count(id) || at >= end) return;
            // An event at 10:08 with a 10-minute reminder is due from 09:58. A snooze replaces
            // that moment, so a snooze until 10:13 hides the alert until then.
            QDateTime since = start.addSecs(-minutes * 60);
            if (const auto snooze = user.snoozed.find(id); snooze != user.snoozed.end()) since = snooze->second;
            if (at < since) return;
            found.push_back({Json{{"id", id},
                                  {"event_id", eventId},
                                  {"title", title},
                                  {"starts_at", utcText(start)},
                                  {"occurrence_start", ""},
                                  {"minutes_until_start", minutesUntil(at, start)}},
                             since});
        };
        for (const Json &event : calendar.events) {
            const JsonValues values(event);
            // A null reminder means none, while 0 is a real one that falls due at the start
            // itself.
            if (!event.contains("reminder_minutes") || event["reminder_minutes"].is_null()) continue;
            const auto start = timeOf(values.value("starts_at"));
            if (!start) continue;
            // An event without a readable end is taken to last one hour.
            const auto end = timeOf(values.value("ends_at")).value_or(start->addSecs(3600));
            consider(values.number("id"), values.number("id"), values.textUtf8("title"), *start, end,
                     values.number("reminder_minutes"));
        }
        for (int index = 0; index < extraDue; ++index) {
            // The extra alerts start one hour after the workspace and then a minute apart, with a
            // reminder a day ahead. The first fell due 23 hours before the workspace started, and
            // number 500 still 14 hours and 41 minutes before, so they show up at once.
            const QDateTime start = started.addSecs(3600 + index * 60);
            // The ids run on from kFirstExtraId, while the event ids repeat after kBusyEvents, so
            // several alerts can link to the same event.
            consider(kFirstExtraId + index, calendar_seed::kFirstBusyId + index % calendar_seed::kBusyEvents,
                     "Due reminder " + std::to_string(index + 1), start, start.addSecs(24 * 3600), 24 * 60);
        }
        return found;
    }

    // Notifications of the reminders that fell due since the workspace started, once each time
    // they fall due.
    void notify(const State &calendar, OfUser &user) {
        for (const Due &alert : due(calendar, user)) {
            const int64_t id = alert.alert["id"].get<int64_t>();
            // Leaves out what was due from the outset and the extra alerts, so a long test list
            // does not flood the client. An alert that was due from the outset passes once it is
            // snoozed, because its due moment is then later than the start.
            if (alert.since <= started || id >= kFirstExtraId) continue;
            // The same due moment means it was already announced. After a snooze the moment
            // differs, so the alert is announced again.
            if (const auto sent = user.notified.find(id); sent != user.notified.end() && sent->second == alert.since) continue;
            user.notified[id] = alert.since;
            const int64_t minutes = alert.alert["minutes_until_start"].get<int64_t>();
            user.notifications.push_back(
                {{"id", nextNotification++},
                 {"title", "Calendar reminder"},
                 {"body", alert.alert["title"].get<std::string>() + " starts in " + std::to_string(std::max<int64_t>(minutes, 0)) +
                              " minutes"},
                 {"url", "/calendar/events/" + std::to_string(alert.alert["event_id"].get<int64_t>())},
                 {"created_at", utcText(now())},
                 {"read", false}});
        }
    }
};

FakeReply refused(const char *message, int status = 422) {
    return FakeReply::json({{"code", "validation_failed"}, {"message", message}}, status);
}

// "/api/v1/meetings/reminders/<id>/<action>"
int64_t alertIdOf(const QString &path) { return api::parseInteger(path.section(QLatin1Char('/'), 5, 5).toStdString()); }

// Calendar events placed around the workspace's start, each with a reminder ten minutes ahead.
Json reminderEvent(const State &calendar, int64_t id, const char *title, const QDateTime &start) {
    // Copies an existing event so that the new one has the other fields the seeded events carry;
    // the lines below overwrite what must differ.
    Json event = calendar.events.empty() ? Json::object() : calendar.events[0];
    event["id"] = id;
    event["title"] = title;
    event["starts_at"] = utcText(start);
    event["ends_at"] = utcText(start.addSecs(30 * 60));
    event["is_meeting"] = false;
    event["can_join"] = false;
    event["participants"] = Json::array();
    event["reminder_minutes"] = 10;
    // In the hidden "Busy" calendar, so the views of the page and its tests stay as seeded.
    for (const Json &known : calendar.calendars) {
        // If there is no such calendar, the event keeps the calendar of the event it was copied
        // from.
        if (known["id"] == calendar_seed::kBusy) {
            event["calendar"] = {{"id", known["id"]}, {"name", known["name"]}, {"color", known["color"]},
                                 {"display_color", known["display_color"]}};
        }
    }
    return event;
}

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<State> state, Options options) {
    auto reminders = std::make_shared<Reminders>();
    // The clock has to be set before the next line uses it for the start time.
    reminders->now = options.now ? options.now : [] { return QDateTime::currentDateTimeUtc(); };
    reminders->started = reminders->now();
    reminders->extraDue =
        options.extraDue >= 0 ? options.extraDue : qEnvironmentVariableIntValue("ORVEL_WORKSPACE_DUE_REMINDERS");
    // On the minute, as an editor would place them.
    const QDateTime minute = QDateTime::fromSecsSinceEpoch(reminders->started.toSecsSinceEpoch() / 60 * 60, Qt::UTC);
    // With that start the first event begins at 10:08 and has been due since 09:58. The second
    // begins at 10:15 and falls due at 10:05, so it is the one that gets announced.
    state->events.push_back(reminderEvent(*state, kDueNowId, "Sprint planning", minute.addSecs(6 * 60)));
    state->events.push_back(reminderEvent(*state, kDueSoonId, "Design sync", minute.addSecs(13 * 60)));

    const TestWorkspace *owner = &workspace;
    const auto route = [&](const QByteArray &method, const QString &pattern, auto handler) {
        calendar_routes::route(server, workspace, state, method, pattern,
                               [owner, reminders, handler](State &calendar, const FakeRequest &request) {
                                   // References into a std::map stay valid when other users are
                                   // added, so the handler can work on the entry directly.
                                   OfUser &user = reminders->users[owner->userIdOf(request)];
                                   return handler(*reminders, calendar, user, request);
                               });
    };
    route("GET", QStringLiteral("/api/v1/meetings/reminders/due"),
          [](Reminders &all, State &calendar, OfUser &user, const FakeRequest &) {
              Json alerts = Json::array();
              // The list is a temporary made for this request, so its alerts can be moved out.
              for (Reminders::Due &due : all.due(calendar, user)) alerts.push_back(std::move(due.alert));
              return FakeReply::json({{"alerts", std::move(alerts)}});
          });
    route("POST", QStringLiteral("/api/v1/meetings/reminders/*/dismiss"),
          [](Reminders &all, State &calendar, OfUser &user, const FakeRequest &request) {
              const int64_t id = alertIdOf(request.path);
              for (const Reminders::Due &due : all.due(calendar, user)) {
                  if (due.alert["id"] != id) continue;
                  user.dismissed.insert(id);
                  // The dismissal already hides the alert, so the snooze entry has no further use.
                  user.snoozed.erase(id);
                  return FakeReply::json({{"dismissed", true}});
              }
              return refused("This reminder is no longer due.", 404);
          });
    route("POST", QStringLiteral("/api/v1/meetings/reminders/*/snooze"),
          [](Reminders &all, State &calendar, OfUser &user, const FakeRequest &request) {
              const int64_t id = alertIdOf(request.path);
              const int64_t minutes = JsonValues(request.json).number("minutes");
              const QDateTime at = all.now();
              for (const Reminders::Due &due : all.due(calendar, user)) {
                  if (due.alert["id"] != id) continue;
                  // Can be read without a check because due wrote this text itself from a valid
                  // time.
                  const QDateTime start = *timeOf(due.alert["starts_at"]);
                  // The value -1 means until the event starts, which makes sense only while the
                  // start lies ahead.
                  if (minutes == -1) {
                      if (start <= at) return refused("That snooze option is no longer available.");
                      user.snoozed[id] = start;
                  } else if (minutes == 5 || minutes == 10 || minutes == 15 || minutes == 30 || minutes == 60) {
                      // Counts from now and not from the old due moment. The snooze may run past
                      // the start: the alert then returns with a negative minute count, provided
                      // the event has not ended.
                      user.snoozed[id] = at.addSecs(minutes * 60);
                  } else {
                      return refused("That snooze option is no longer available.");
                  }
                  return FakeReply::json({{"snoozed_until", utcText(user.snoozed[id])}});
              }
              return refused("This reminder is no longer due.", 404);
          });

    // New notifications: the reminders that fell due meanwhile, ahead of the workspace's own
    // notifications (which answer every other read).
    server.route("GET", QStringLiteral("/api/v1/notifications"), [owner, state, reminders](const FakeRequest &request) {
        const QString since = request.queryItem(QStringLiteral("since"));
        // Without "since" or a signed-in user the request is passed on before any notification is
        // created.
        if (since.isEmpty() || owner->userOf(request).is_null()) return FakeReply::pass();
        OfUser &user = reminders->users[owner->userIdOf(request)];
        // Must run before the list is filtered, since this is what creates the notifications. An
        // alert dismissed before this read is therefore not announced.
        reminders->notify(*state, user);
        const int64_t after = api::parseInteger(since.toStdString());
        Json fresh = Json::array();
        for (const Json &item : user.notifications) {
            // Keeps what the client has not seen: with since=900000 the notification 900000 is
            // left out and 900001 is returned.
            if (item["id"].get<int64_t>() > after) fresh.push_back(item);
        }
        if (fresh.empty()) return FakeReply::pass();
        // Newest first, as the workspace lists them.
        std::reverse(fresh.begin(), fresh.end());
        return FakeReply::json({{"notifications", fresh}, {"unread", int64_t(fresh.size())}, {"has_more", false},
                                {"next_cursor", nullptr}});
    });
}

} // namespace reminder_routes
