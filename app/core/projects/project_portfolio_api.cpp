/*
 * Builds the portfolio's request paths and queries and hands them to the account's client. The
 * calls are thin: each returns the client's own task, so the reply and its failures reach the
 * caller unchanged. Path building and the date check are free functions that need no client, and
 * report() does not run the date check itself.
 */
#include "core/projects/project_portfolio_api.h"

#include "core/account/session.h"
#include "core/business_common/business.h"
#include "core/net/api_client.h"
#include "core/projects/projects.h"

namespace project_portfolio {

// The rest is appended as it stands and brings its own slash: 7 with "/members" gives
// "/api/v1/initiatives/7/members".
QString initiativePath(int64_t initiativeId, const QString &rest) {
    return QLatin1String(kInitiativesPath) + QLatin1Char('/') + QString::number(initiativeId) + rest;
}

bool reportUsesDates(const QString &report) { return report != QLatin1String(kStatusReport); }

// The order of the tests matters: the texts are compared only after both passed as dates. From
// month 03 to month 02 of one year is refused, as "02" sorts before "03".
std::optional<QString> dateRangeFault(const QString &from, const QString &to) {
    // Both are "YYYY-MM-DD" once checked, so their text order is their date order.
    if (!business::validBusinessDate(from) || !business::validBusinessDate(to) || to < from) return QString::fromLatin1(kInvalidRange);
    return std::nullopt;
}

} // namespace project_portfolio

PortfolioApi::PortfolioApi(Session &session) : _client(&session.client()) {}

QCoro::Task<Json> PortfolioApi::initiatives(QString search, QString status, int page) const {
    const projects::QueryValues query{{QStringLiteral("q"), Json(search.toStdString())},
                                      {QStringLiteral("status"), Json(status.toStdString())},
                                      {QStringLiteral("page"), Json(page)}};
    return _client->request(QLatin1String(project_portfolio::kInitiativesPath) + projects::projectQuery(query));
}

QCoro::Task<Json> PortfolioApi::initiative(int64_t initiativeId) const {
    return _client->request(project_portfolio::initiativePath(initiativeId));
}

QCoro::Task<Json> PortfolioApi::report(QString report, QString status, QString from, QString to) const {
    projects::QueryValues query;
    // Only the filter the report reads is sent; the other arguments are dropped.
    if (project_portfolio::reportUsesDates(report)) {
        query = {{QStringLiteral("from"), Json(from.toStdString())}, {QStringLiteral("to"), Json(to.toStdString())}};
    } else {
        query = {{QStringLiteral("status"), Json(status.isEmpty() ? std::string("all") : status.toStdString())}};
    }
    return _client->request(QLatin1String(project_portfolio::kReportsPath) + report + projects::projectQuery(query));
}
