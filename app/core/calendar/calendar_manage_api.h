#pragma once
// The meetings API of the calendars themselves, as opposed to their events: creating, changing,
// hiding, archiving and deleting calendars, their members, the user's private subscription link
// (the calendar feed), and the import of a calendar file through the server's preview.
//
// Writes run through a BusinessWrite the calling screen owns (its request id travels as
// "Idempotency-Key"); reads and the import preview go straight through the client.
//
//     CalendarManageApi api(session.client());
//     co_await api.update(write, calendarId, {{"name", "Team"}, {"color", "#2A9D8F"}});

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusinessWrite;

namespace calendar_manage_api {

// "/api/v1/meetings/calendars"
QString calendarsPath();
// "/api/v1/meetings/calendars/<id>"
QString calendarPath(int64_t calendarId);
// "/api/v1/meetings/feed"
QString feedPath();

} // namespace calendar_manage_api

class CalendarManageApi {
public:
    explicit CalendarManageApi(ApiClient &client) : _client(client) {}

    // The calendars the user can manage: "calendars", "can_create", "colors".
    QCoro::Task<Json> calendars();
    QCoro::Task<Json> create(BusinessWrite &write, Json body);
    // PUT of the calendar with the body: its settings, or {"is_active"} to archive or restore.
    QCoro::Task<Json> update(BusinessWrite &write, int64_t calendarId, Json body);
    QCoro::Task<Json> setHidden(BusinessWrite &write, int64_t calendarId, bool hidden);
    QCoro::Task<Json> remove(BusinessWrite &write, int64_t calendarId);

    // The subscription link's reply ("webcal_url", "url"): shown, replaced, revoked.
    QCoro::Task<Json> feed();
    QCoro::Task<Json> replaceFeed(BusinessWrite &write);
    QCoro::Task<Json> revokeFeed(BusinessWrite &write);

    // "owner", "can_manage", "members".
    QCoro::Task<Json> members(int64_t calendarId);
    // Adds the person, or changes their role: "viewer" or "editor".
    QCoro::Task<Json> share(BusinessWrite &write, int64_t calendarId, int64_t userId, QString role);
    QCoro::Task<Json> removeMember(BusinessWrite &write, int64_t calendarId, int64_t membershipId);

    // The calendars a file may be imported into, and the workspace's time zone: the whole reply
    // ("calendars", "timezone").
    QCoro::Task<Json> importTargets();
    // The server's preview of the file's events: "events", "review_token", "expires", "warnings".
    QCoro::Task<Json> preview(Json input);
    // Imports the selected events of a preview: "imported", "skipped".
    QCoro::Task<Json> import(BusinessWrite &write, Json body);

private:
    QCoro::Task<Json> run(BusinessWrite &write, QString path, QString method, Json body);

    ApiClient &_client;
};
