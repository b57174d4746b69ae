#pragma once
// The calendar's server calls, as far as other modules need them: the join call that hands out a
// meeting's media room address and access token.

#include "core/base/json.h"

#include <cstdint>
#include <qcoro/qcorotask.h>

class ApiClient;
class BusinessWrite;

class CalendarApi {
public:
    explicit CalendarApi(ApiClient &client) : _client(client) {}

    // POST "/api/v1/meetings/<id>/join" with the body {} through the caller's write (so an uncertain
    // join is repeated under the same request id); the reply's "join" map ("url", "token"), an
    // empty map when it has none. Fails with the write's errors.
    QCoro::Task<Json> join(BusinessWrite &write, int64_t eventId);

private:
    ApiClient &_client;
};
