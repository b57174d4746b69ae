#include "core/approvals/approvals_api.h"

#include "core/account/session.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

namespace approvals_api {

QString pathSegment(const QString &text, const QString &refusal) {
    // The address keeps "." and ".." as steps up the path even when percent-encoded (it decodes
    // unreserved characters), so no encoding makes them one segment.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) throw FormatException(refusal);
    return query::component(text);
}

QString requestPath(const QString &type, int64_t id) {
    return QLatin1String(approvals::kPendingPath) + QLatin1Char('/') + pathSegment(type, QString::fromUtf8(kUnknownRequest)) +
           QLatin1Char('/') + QString::number(id);
}

QString decidePath(const QString &type, int64_t id) { return requestPath(type, id) + QStringLiteral("/decide"); }

QString commentPath(const QString &type, int64_t id) { return requestPath(type, id) + QStringLiteral("/comment"); }

QCoro::Task<Json> readRequest(Session &session, QString type, int64_t id) {
    const QString path = requestPath(type, id);
    const Json reply = co_await session.client().request(path);
    co_return api::object(JsonValues(reply).value("item"));
}

} // namespace approvals_api
