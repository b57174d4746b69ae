#pragma once
// The external guests of one meeting: people from outside the workspace invited by name and an
// optional e-mail address, each with the personal join link the server issued. Reads go straight
// through the account's client; the invitation and the revocation run through the caller's
// BusinessWrite, so a retry after an unknown outcome repeats the same request id.
//
//     CalendarGuestApi guests(session.client(), eventId);
//     const Json rows = co_await guests.list();          // the reply's "guests"
//     co_await guests.invite(write, "Ana", std::nullopt);

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusinessWrite;

class CalendarGuestApi {
public:
    CalendarGuestApi(ApiClient &client, int64_t eventId) : _client(client), _eventId(eventId) {}

    // "/api/v1/meetings/<id>/guests".
    QString path() const;
    // The reply's "guests" (each "id", "name", "email", "join_url").
    QCoro::Task<Json> list();
    // POST {"name", "email"}: the e-mail is null when none was given.
    QCoro::Task<Json> invite(BusinessWrite &write, QString name, std::optional<QString> email);
    // DELETE of one guest with the body {}.
    QCoro::Task<Json> revoke(BusinessWrite &write, int64_t guestId);

private:
    ApiClient &_client;
    int64_t _eventId;
};
