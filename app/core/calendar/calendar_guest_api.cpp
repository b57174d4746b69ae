/*
 * Addresses the guests of one meeting, whose event id is fixed at construction, and builds each
 * request on path(). The reply of list() is unwrapped to its rows, while the two writes return
 * what BusinessWrite gives. The client and the write are held by reference, so both must outlive
 * the running task.
 */
#include "core/calendar/calendar_guest_api.h"

#include "core/base/api.h"
#include "core/calendar/calendar_api.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"

QString CalendarGuestApi::path() const {
    return QLatin1String(calendar_api::kMeetingsPath) + QLatin1Char('/') + QString::number(_eventId) +
           QStringLiteral("/guests");
}

QCoro::Task<Json> CalendarGuestApi::list() {
    const Json reply = co_await _client.request(path());
    co_return JsonValues(reply).list("guests");
}

QCoro::Task<Json> CalendarGuestApi::invite(BusinessWrite &write, QString name, std::optional<QString> email) {
    Json body = Json::object();
    body["name"] = name.toStdString();
    // The "email" key is always sent: no address becomes null, but an address given as empty text
    // goes out as "".
    body["email"] = email ? Json(email->toStdString()) : Json();
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    co_return co_await write.run(_client, path(), std::move(options));
}

QCoro::Task<Json> CalendarGuestApi::revoke(BusinessWrite &write, int64_t guestId) {
    BusinessWriteOptions options{.method = QStringLiteral("DELETE"), .body = Json::object()};
    co_return co_await write.run(_client, path() + QLatin1Char('/') + QString::number(guestId), std::move(options));
}
