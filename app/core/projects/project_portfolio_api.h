#pragma once
// The portfolio's part of the projects interface: the workspace's initiatives (a page of the list,
// one initiative's overview) and the three reports the server computes over all projects. The
// paths live here and nowhere else; like ProjectsApi it keeps nothing but the account's client.
//
//     PortfolioApi api(session.client());
//     const Json page = co_await api.initiatives(QStringLiteral(" web "), {}, 2); // "initiatives", "has_more"
//     const Json report = co_await api.report(project_portfolio::kTimeByEmployee, {}, from, to);

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

namespace project_portfolio {

inline constexpr auto kInitiativesPath = "/api/v1/initiatives";
inline constexpr auto kReportsPath = "/api/v1/projects/reports/";

// The reports, by the name the server knows them.
inline constexpr auto kStatusReport = "status";
inline constexpr auto kClientSummary = "client-summary";
inline constexpr auto kTimeByEmployee = "time-by-employee";

inline constexpr auto kInvalidRange = "Enter a valid date range.";

// "/api/v1/initiatives/<id>" followed by the rest ("/members", ...).
QString initiativePath(int64_t initiativeId, const QString &rest = {});

// Whether the report reads a date range (every report but the status one).
bool reportUsesDates(const QString &report);

// kInvalidRange unless both texts are real "YYYY-MM-DD" dates and "to" is not before "from"
// (equal dates pass); none when the range may be sent.
std::optional<QString> dateRangeFault(const QString &from, const QString &to);

} // namespace project_portfolio

class PortfolioApi {
public:
    explicit PortfolioApi(ApiClient &client) : _client(&client) {}
    // The account's client; the session must outlive the calls.
    explicit PortfolioApi(Session &session);

    // One page (from 1) of the initiatives matching the search text (sent as typed) and status
    // ("" for any); empty values are left out of the query.
    QCoro::Task<Json> initiatives(QString search, QString status, int page) const;
    // One initiative's overview: "initiative" and "stats".
    QCoro::Task<Json> initiative(int64_t initiativeId) const;
    // A report: the status report by status ("" asks for "all"), the others over the date range.
    QCoro::Task<Json> report(QString report, QString status, QString from, QString to) const;

private:
    ApiClient *_client;
};
