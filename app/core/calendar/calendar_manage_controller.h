#pragma once
// What the calendars' management screens load and write: the calendars and their settings, the
// subscription link, a calendar's members, importing a file's events, and the external guests of
// a meeting. Each screen makes its own; its writes go one at a time through the controller's one
// BusinessWrite, so a write whose outcome is unknown is retried under the same request id and a
// different one waits until it is settled.
//
//     CalendarManageController manage(session);
//     const Json reply = co_await manage.calendars();
//     co_await manage.setHidden(calendarId, true);
//     ... on failure: manage.uncertain() tells whether it may have taken effect.
//
// The writes end for their callers even when the controller goes while they run.

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusinessWrite;
class CalendarApi;
class CalendarManageApi;
class Session;

class CalendarManageController {
public:
    explicit CalendarManageController(Session &session);
    ~CalendarManageController();
    CalendarManageController(const CalendarManageController &) = delete;
    CalendarManageController &operator=(const CalendarManageController &) = delete;

    // A write is being sent and its reply awaited.
    bool busy() const;
    // The last write failed in a way that may have taken effect on the server.
    bool uncertain() const;

    // The calendars the user can manage: "calendars", "can_create", "colors".
    QCoro::Task<Json> calendars();
    QCoro::Task<Json> create(Json body);
    // The calendar's settings, or {"is_active"} to archive or restore it.
    QCoro::Task<Json> update(int64_t calendarId, Json body);
    QCoro::Task<Json> setHidden(int64_t calendarId, bool hidden);
    QCoro::Task<Json> remove(int64_t calendarId);

    // The subscription link ("webcal_url", "url"): shown, replaced, revoked.
    QCoro::Task<Json> feed();
    QCoro::Task<Json> replaceFeed();
    QCoro::Task<Json> revokeFeed();

    // "owner", "can_manage", "members".
    QCoro::Task<Json> members(int64_t calendarId);
    // Adds the person, or changes their role: "viewer" or "editor".
    QCoro::Task<Json> share(int64_t calendarId, int64_t userId, QString role);
    QCoro::Task<Json> removeMember(int64_t calendarId, int64_t membershipId);
    // People whose name matches the (trimmed) text.
    QCoro::Task<Json> users(QString text);

    // The calendars a file may be imported into and the workspace's time zone.
    QCoro::Task<Json> importTargets();
    // The server's preview of the file's events: "events", "review_token", "expires", "warnings".
    QCoro::Task<Json> preview(Json input);
    // Imports the selected events of a preview: "imported", "skipped".
    QCoro::Task<Json> import(Json body);

    // The external guests of a meeting ("id", "name", "email", "join_url" each).
    QCoro::Task<Json> guests(int64_t eventId);
    // Invites a guest by name; the e-mail is null when none was given.
    QCoro::Task<Json> invite(int64_t eventId, QString name, std::optional<QString> email);
    QCoro::Task<Json> revoke(int64_t eventId, int64_t guestId);

private:
    ApiClient &_client;
    std::unique_ptr<CalendarManageApi> _api;
    std::unique_ptr<CalendarApi> _people;
    std::unique_ptr<BusinessWrite> _write;
};
