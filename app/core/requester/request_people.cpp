#include "core/requester/request_people.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

namespace requester {

QCoro::Task<Json> searchPeople(Session &session, RequesterArea area, QString text) {
    // The text is one query value: "&" or "#" in a name must not split or end the query.
    const QString address = path(area) + QStringLiteral("/options?search=") + query::component(text.trimmed());
    // Started before the first suspension: the session may be gone by the time the reply comes.
    auto reading = session.client().request(address);
    const Json reply = co_await std::move(reading);
    co_return JsonValues(reply).list("people");
}

} // namespace requester
