/*
 * Maps each calendar management action to a path, a method and a JSON body. Changes go through
 * run(), which hands them to the caller's BusinessWrite; plain reads and the import preview go
 * directly to the client. Replies are returned whole, with no unwrapping or checking here. The
 * BusinessWrite is passed by reference and must stay alive until the task ends.
 */
#include "core/calendar/calendar_manage_api.h"

#include "core/calendar/calendar_api.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"

namespace calendar_manage_api {

QString calendarsPath() { return QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/calendars"); }

// Base of all paths for one calendar: for id 12, its members are at
// "/api/v1/meetings/calendars/12/members".
QString calendarPath(int64_t calendarId) { return calendarsPath() + QLatin1Char('/') + QString::number(calendarId); }

QString feedPath() { return QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/feed"); }

} // namespace calendar_manage_api

namespace paths = calendar_manage_api;

// Path, method and body are taken by value because the coroutine may suspend after the caller's
// temporaries are gone. The callers below are plain functions that return this task as it is.
QCoro::Task<Json> CalendarManageApi::run(BusinessWrite &write, QString path, QString method, Json body) {
    BusinessWriteOptions options{.method = std::move(method), .body = std::move(body)};
    co_return co_await write.run(_client, std::move(path), std::move(options));
}

QCoro::Task<Json> CalendarManageApi::calendars() {
    co_return co_await _client.request(paths::calendarsPath() + QStringLiteral("/manage"));
}

QCoro::Task<Json> CalendarManageApi::create(BusinessWrite &write, Json body) {
    return run(write, paths::calendarsPath(), QStringLiteral("POST"), std::move(body));
}

QCoro::Task<Json> CalendarManageApi::update(BusinessWrite &write, int64_t calendarId, Json body) {
    return run(write, paths::calendarPath(calendarId), QStringLiteral("PUT"), std::move(body));
}

// Sends the wanted state rather than a toggle, so repeating the call asks for the same result.
QCoro::Task<Json> CalendarManageApi::setHidden(BusinessWrite &write, int64_t calendarId, bool hidden) {
    return run(write, paths::calendarPath(calendarId) + QStringLiteral("/visibility"), QStringLiteral("POST"),
               Json{{"hidden", hidden}});
}

QCoro::Task<Json> CalendarManageApi::remove(BusinessWrite &write, int64_t calendarId) {
    return run(write, paths::calendarPath(calendarId), QStringLiteral("DELETE"), Json::object());
}

QCoro::Task<Json> CalendarManageApi::feed() { co_return co_await _client.request(paths::feedPath()); }

// Shares its path with feed() and revokeFeed(); only the method tells reading, replacing and
// revoking apart.
QCoro::Task<Json> CalendarManageApi::replaceFeed(BusinessWrite &write) {
    return run(write, paths::feedPath(), QStringLiteral("POST"), Json::object());
}

QCoro::Task<Json> CalendarManageApi::revokeFeed(BusinessWrite &write) {
    return run(write, paths::feedPath(), QStringLiteral("DELETE"), Json::object());
}

QCoro::Task<Json> CalendarManageApi::members(int64_t calendarId) {
    co_return co_await _client.request(paths::calendarPath(calendarId) + QStringLiteral("/members"));
}

QCoro::Task<Json> CalendarManageApi::share(BusinessWrite &write, int64_t calendarId, int64_t userId, QString role) {
    return run(write, paths::calendarPath(calendarId) + QStringLiteral("/members"), QStringLiteral("POST"),
               Json{{"user_id", userId}, {"role", role.toStdString()}});
}

// Takes the membership's id, not the user id that share() sends; the two must not be swapped.
QCoro::Task<Json> CalendarManageApi::removeMember(BusinessWrite &write, int64_t calendarId, int64_t membershipId) {
    return run(write, paths::calendarPath(calendarId) + QStringLiteral("/members/") + QString::number(membershipId),
               QStringLiteral("DELETE"), Json::object());
}

// Reads the plain calendars path, whereas calendars() reads the "/manage" one below it.
QCoro::Task<Json> CalendarManageApi::importTargets() { co_return co_await _client.request(paths::calendarsPath()); }

// A POST because it carries the input in its body, yet it takes no BusinessWrite; only import()
// goes through one.
QCoro::Task<Json> CalendarManageApi::preview(Json input) {
    RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(input)};
    co_return co_await _client.request(QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/import/preview"),
                                       std::move(options));
}

QCoro::Task<Json> CalendarManageApi::import(BusinessWrite &write, Json body) {
    return run(write, QLatin1String(calendar_api::kMeetingsPath) + QStringLiteral("/import"), QStringLiteral("POST"),
               std::move(body));
}
