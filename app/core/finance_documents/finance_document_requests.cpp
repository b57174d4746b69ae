/*
 * Builds register, record and lookup addresses from the kind's paths and requests each through the
 * session's client with exact number decoding. Register and record calls return the client's task,
 * so the caller gets the whole reply; lookups pass theirs through a coroutine that extracts the
 * rows.
 */
#include "core/finance_documents/finance_document_requests.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

#include <utility>

namespace finance_document {
namespace {

RequestOptions exact() {
    RequestOptions options;
    options.exactNumbers = true;
    return options;
}

// Both parameters are by value so that the coroutine frame owns them across the wait; references
// could dangle once lookupRows returns.
QCoro::Task<Json> rowsOf(QCoro::Task<Json> request, std::string listKey) {
    const Json reply = co_await std::move(request);
    co_return api::rows(JsonValues(reply).list(listKey));
}

} // namespace

QString recordPath(FinanceDocument kind, int64_t id) { return path(kind) + QLatin1Char('/') + QString::number(id); }

QCoro::Task<Json> registerPage(Session &session, FinanceDocument kind, const QString &tab, const QString &search,
                               int page) {
    const QString address = path(kind) + QLatin1Char('?') +
                            query::form({{QStringLiteral("tab"), tab},
                                         {QStringLiteral("q"), search},
                                         {QStringLiteral("page"), QString::number(page)}});
    return session.client().request(address, exact());
}

QCoro::Task<Json> recordReply(Session &session, FinanceDocument kind, int64_t id) {
    return session.client().request(recordPath(kind, id), exact());
}

QCoro::Task<Json> lookupRows(Session &session, FinanceDocument kind, Lookup lookup, const QString &search,
                             const query::Pairs &extra) {
    query::Pairs pairs{{QStringLiteral("q"), search}};
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    // The source names the address and the list key names the reply's member, and they can differ:
    // kSegments asks "segments?q=..." but reads "options".
    const QString address = lookups(kind) + QLatin1Char('/') + QString::fromUtf8(lookup.source) + QLatin1Char('?') +
                            query::form(pairs);
    // The request starts here, while the session is surely alive; only its reply is awaited.
    return rowsOf(session.client().request(address, exact()), lookup.listKey);
}

} // namespace finance_document
