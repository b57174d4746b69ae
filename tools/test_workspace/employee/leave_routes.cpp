/*
 * Keeps leave types and requests per user in memory, and lists, files and cancels requests. The
 * handlers share one Leave, which ready() seeds with dates relative to the current day. Balances
 * are not stored: they are worked out from the requests each time, so filing, cancelling or a
 * decision made in Approvals shows at once. Both writes run inside employee_writes::once(), and
 * workingDays() is the one measure of length for display, balances and limits.
 */
#include "leave_routes.h"

#include "employee_writes.h"

#include "core/base/api.h"
#include "core/business_common/business.h"
#include "test_workspace.h"

#include <QString>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using employee_writes::refusal;

namespace {

constexpr int64_t kDemo = 1;
constexpr int64_t kSam = 2;

struct LeaveType {
    int64_t id = 0;
    std::string name;
    // Untracked when none.
    std::optional<double> entitled;
};

// Both dates are included in the leave. The status is the stored one; readers go through
// decidedStatus(), which can replace it for one request.
struct Request {
    int64_t id = 0;
    int64_t type = 0;
    std::string status;
    QDate start;
    QDate end;
    bool startHalf = false;
    bool endHalf = false;
    std::string l1;
    std::string l2;
    std::string reason;
};

struct Holder {
    std::vector<LeaveType> types;
    // Newest first.
    std::vector<Request> requests;
};

// The large flag and the workspace have to be set before the first request: ready() reads the one
// while seeding, decidedStatus() the other.
struct Leave {
    bool large = false;
    bool seeded = false;
    // Filed requests count up from 100, above the seeded ids of demo (21 to 26) and far below
    // those of the large set, which start at 1000000.
    int64_t nextId = 100;
    std::map<int64_t, Holder> holders;
    employee_writes::Replies replies;
    TestWorkspace *workspace = nullptr;

    Leave &ready();
};

QString day(QDate date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// Whole days as integers, so "3" shows rather than "3.0".
Json days(double value) { return value == std::floor(value) ? Json(int64_t(value)) : Json(value); }

// Returns null for a type the holder does not have. The pointer leads into holder.types, which
// does not change after seeding.
const LeaveType *typeOf(const Holder &holder, int64_t id) {
    for (const LeaveType &type : holder.types) {
        if (type.id == id) return &type;
    }
    return nullptr;
}

double requestDays(const Request &request) {
    return leave_routes::workingDays(request.start, request.end, request.startHalf, request.endHalf);
}

// The status of sam's request decided in Approvals, as the approvals records have it now.
std::string decidedStatus(const Leave &leave, const Request &request) {
    // The record callback may be unset, so it is tested before it is called; the stored status
    // then stands.
    if (request.id != leave_routes::kDecidedInApprovals || !leave.workspace || !leave.workspace->approvalRecords().record)
        return request.status;
    const Json record = leave.workspace->approvalRecords().record("leave", request.id);
    const std::string status = JsonValues(record).textUtf8("status");
    // Approvals knows a single pending state, shown here as the first of the two waiting ones. No
    // status at all falls back to the stored one, and other values pass through as they are.
    if (status == "pending") return "pending_l1";
    return status.empty() ? request.status : status;
}

bool waiting(const std::string &status) { return status == "pending_l1" || status == "pending_l2"; }

// The request decided in Approvals can't be cancelled here. Others can while they wait, whatever
// their dates, or once approved if they start after today; approved leave that starts today is too
// late.
bool cancellable(const Leave &leave, const Request &request) {
    if (request.id == leave_routes::kDecidedInApprovals) return false;
    const std::string status = decidedStatus(leave, request);
    return waiting(status) || (status == "approved" && request.start > QDate::currentDate());
}

// Status and can_cancel are worked out for every reply, so they follow both the current date and
// the approvals records. A type the holder lacks gives an empty name.
Json requestJson(const Leave &leave, const Holder &holder, const Request &request) {
    const LeaveType *type = typeOf(holder, request.type);
    return {{"id", request.id},
            {"type_name", type ? type->name : std::string()},
            {"status", decidedStatus(leave, request)},
            {"start_date", day(request.start).toStdString()},
            {"start_half_day", request.startHalf},
            {"end_date", day(request.end).toStdString()},
            {"end_half_day", request.endHalf},
            {"working_days", days(requestDays(request))},
            {"l1_approver", request.l1},
            {"l2_approver", request.l2},
            {"reason", request.reason},
            {"can_cancel", cancellable(leave, request)}};
}

// Days of the type from this year on (earlier years are closed): approved, and approved or waiting.
std::pair<double, double> taken(const Leave &leave, const Holder &holder, int64_t type) {
    double used = 0;
    double held = 0;
    for (const Request &request : holder.requests) {
        // The start date alone decides, so a request is counted whole or not at all: one from 30
        // December last year into January is left out. Requests for later years count against the
        // same entitlement.
        if (request.type != type || request.start.year() < QDate::currentDate().year()) continue;
        const std::string status = decidedStatus(leave, request);
        if (status == "approved") used += requestDays(request);
        // Approved days are in both sums, so held is never less than used.
        if (status == "approved" || waiting(status)) held += requestDays(request);
    }
    return {used, held};
}

// Shows approved days as used but also takes waiting ones off the remainder. For demo's seeded
// annual leave, 5 days are approved and 3 + 0.5 wait, so used is 5 and remaining is 14 - 8.5 =
// 5.5.
Json balanceJson(const Leave &leave, const Holder &holder, const LeaveType &type) {
    const auto [used, held] = taken(leave, holder, type.id);
    Json balance = {{"type", {{"id", type.id}, {"name", type.name}}}, {"used", days(used)}};
    // An untracked type has a null remainder and no "entitled" key at all.
    balance["remaining"] = type.entitled ? days(*type.entitled - held) : Json();
    if (type.entitled) balance["entitled"] = days(*type.entitled);
    return balance;
}

Json recordOf(const Leave &leave, const Holder &holder) {
    Json balances = Json::array();
    for (const LeaveType &type : holder.types) balances.push_back(balanceJson(leave, holder, type));
    Json requests = Json::array();
    for (const Request &request : holder.requests) requests.push_back(requestJson(leave, holder, request));
    return {{"year", QDate::currentDate().year()}, {"balances", std::move(balances)}, {"requests", std::move(requests)}};
}

// The Monday of the week `weeks` from this one.
QDate monday(int weeks) {
    const QDate today = QDate::currentDate();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so on a Wednesday monday(0) goes back 2
    // days and monday(1) forward 5.
    return today.addDays(1 - today.dayOfWeek() + 7 * weeks);
}

Leave &Leave::ready() {
    if (seeded) return *this;
    seeded = true;
    Holder demo{.types = {{1, "Annual leave", 14}, {2, "Sick leave", 10}, {3, "Unpaid leave", std::nullopt}}};
    // Its weekday changes with today, and early in January it falls in last year, so the seeded
    // sick leave does not give a fixed number of used days.
    const QDate past = QDate::currentDate().addDays(-14);
    // Covers each status the code knows, with future dates set by monday() so that the working
    // days stay the same whatever day the server starts.
    demo.requests = {
        {.id = 26, .type = 1, .status = "pending_l1", .start = monday(5), .end = monday(5).addDays(2), .l1 = "Sam Rivera",
         .l2 = "People team", .reason = "School holidays"},
        {.id = 25, .type = 1, .status = "pending_l2", .start = monday(3).addDays(4), .end = monday(3).addDays(4),
         .startHalf = true, .l1 = "Sam Rivera", .l2 = "People team", .reason = "Afternoon appointment"},
        {.id = 24, .type = 1, .status = "approved", .start = monday(8), .end = monday(8).addDays(4), .l1 = "Sam Rivera",
         .l2 = "People team", .reason = "Family trip"},
        {.id = 23, .type = 2, .status = "approved", .start = past, .end = past.addDays(1), .l1 = "Sam Rivera",
         .l2 = "People team"},
        {.id = 22, .type = 1, .status = "rejected", .start = monday(2), .end = monday(2).addDays(1), .l1 = "Sam Rivera",
         .reason = "Quarter-end close; please pick another week"},
        {.id = 21, .type = 3, .status = "cancelled", .start = monday(6), .end = monday(6), .l1 = "Sam Rivera"}};
    if (large) {
        // Everything generated starts on or before 1 December of last year, so taken() skips it
        // and demo's balances are the same with and without the large set.
        const QDate longAgo(QDate::currentDate().year() - 1, 12, 1);
        for (int i = 0; i < leave_routes::kLargeCount; ++i) {
            // Steps of 3 days with lengths of 1 to 3 days keep the requests from overlapping. For
            // i = 4 that is type 2, rejected, from 19 to 20 November.
            const QDate start = longAgo.addDays(-3 * i);
            demo.requests.push_back({.id = 1000000 + i, .type = 1 + i % 3, .status = i % 4 == 0 ? "rejected" : "approved",
                                     .start = start, .end = start.addDays(i % 3), .startHalf = i % 5 == 0,
                                     .l1 = "Sam Rivera", .l2 = i % 2 ? "People team" : "",
                                     .reason = i % 6 == 0 ? "Earlier leave " + std::to_string(i) : ""});
        }
    }
    Holder sam{.types = {{1, "Annual leave", 12}, {2, "Sick leave", 10}}};
    sam.requests = {{.id = leave_routes::kDecidedInApprovals, .type = 1, .status = "pending_l1", .start = monday(1),
                     .end = monday(1).addDays(2), .l1 = "Demo User", .l2 = "People team",
                     .reason = "Family trip; handover notes are in the team folder."},
                    {.id = 11, .type = 2, .status = "approved", .start = past.addDays(-7), .end = past.addDays(-7),
                     .l1 = "Demo User"}};
    holders.emplace(kDemo, std::move(demo));
    holders.emplace(kSam, std::move(sam));
    return *this;
}

std::string approverOf(int64_t userId) { return userId == kDemo ? "Sam Rivera" : "Demo User"; }

// Checks the type, the dates, the reason, the working days and the balance in that order, and
// stores the request only when all pass. It always starts as "pending_l1".
FakeReply file(Leave &leave, int64_t userId, const Json &body) {
    // A user without seeded leave gets an empty Holder here and, having no types, is refused at
    // the type check.
    Holder &holder = leave.ready().holders[userId];
    const JsonValues values(body);
    const Json &typeId = values.value("leave_type_id");
    const LeaveType *type = typeId.is_number_integer() ? typeOf(holder, typeId.get<int64_t>()) : nullptr;
    if (!type) return refusal(422, "invalid_leave_type", "Choose a leave type you hold.");
    const QString startText = values.text("start_date");
    const QString endText = values.text("end_date");
    // The text is checked before it is parsed, so the dates compared below are real ones.
    if (!business::validBusinessDate(startText) || !business::validBusinessDate(endText))
        return refusal(422, "invalid_dates", "Enter valid dates in YYYY-MM-DD format.");
    const QDate start = QDate::fromString(startText, Qt::ISODate);
    const QDate end = QDate::fromString(endText, Qt::ISODate);
    if (end < start) return refusal(422, "invalid_dates", "End date must be on or after the start date.");
    const std::string reason = values.text("reason").trimmed().toStdString();
    // Measured after trimming and in UTF-16 units: 1000 pass, 1001 do not, and a character outside
    // the basic plane counts as 2.
    if (QString::fromStdString(reason).size() > 1000) return refusal(422, "invalid_reason", "The reason is too long.");
    // The id is used up even if a check below refuses the request, so ids may have gaps. The end
    // half day is kept only when the leave spans more than one date.
    Request request{.id = leave.nextId++, .type = type->id, .status = "pending_l1", .start = start, .end = end,
                    .startHalf = values.flag("start_half_day"), .endHalf = start != end && values.flag("end_half_day"),
                    .l1 = approverOf(userId), .l2 = "People team", .reason = reason};
    const double wanted = requestDays(request);
    // Catches leave that lies wholly on a weekend.
    if (wanted <= 0) return refusal(422, "no_working_days", "The dates you chose hold no working days.");
    if (type->entitled) {
        // Waiting requests already hold their days, and the new one is not in the list yet, so it
        // is not counted twice. With 5.5 left, a full week of 5 passes, while 6 days are refused
        // with "5.5 days available". Untracked types skip this check.
        const double left = *type->entitled - taken(leave, holder, type->id).second;
        if (wanted > left) {
            return refusal(422, "insufficient_balance",
                           ("Not enough " + type->name + ": " + days(left).dump() + " days available.").c_str());
        }
    }
    // Goes in front to keep the list newest first; the reply reads it back from there.
    holder.requests.insert(holder.requests.begin(), request);
    return FakeReply::json({{"request", requestJson(leave, holder, holder.requests.front())}});
}

// Looks only among the caller's own requests, so another user's id answers 404. One already
// cancelled is no longer cancellable and answers 422.
FakeReply cancel(Leave &leave, int64_t userId, int64_t id) {
    Holder &holder = leave.ready().holders[userId];
    for (Request &request : holder.requests) {
        if (request.id != id) continue;
        if (!cancellable(leave, request))
            return refusal(422, "not_cancellable", "This leave request can no longer be cancelled.");
        // The request stays in the list, but taken() no longer counts it, which gives its days
        // back to the balance.
        request.status = "cancelled";
        return FakeReply::json({{"request", requestJson(leave, holder, request)}});
    }
    return refusal(404, "not_found", "This leave request was not found.");
}

} // namespace

namespace leave_routes {

// Counts Monday to Friday with both ends included; public holidays are not known here. Invalid or
// reversed dates give 0. Friday to Monday with a half first day is 2 - 0.5 = 1.5.
double workingDays(QDate start, QDate end, bool startHalfDay, bool endHalfDay) {
    if (!start.isValid() || !end.isValid() || end < start) return 0;
    double count = 0;
    for (QDate at = start; at <= end; at = at.addDays(1)) count += at.dayOfWeek() <= 5 ? 1 : 0;
    const auto working = [](QDate date) { return date.dayOfWeek() <= 5; };
    // A single day is handled apart so that both flags together give 0.5 and not 0. On a weekend
    // the count is already 0.
    if (start == end) return working(start) && (startHalfDay || endHalfDay) ? 0.5 : count;
    // A half day that falls on a weekend takes nothing off, since that day was not counted.
    if (startHalfDay && working(start)) count -= 0.5;
    if (endHalfDay && working(end)) count -= 0.5;
    return count;
}

// The workspace is held by plain pointer, in the Leave and in the handlers, so it must outlive
// both.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large) {
    auto leave = std::make_shared<Leave>();
    leave->large = large;
    leave->workspace = &workspace;
    TestWorkspace *routes = &workspace;
    server.route("GET", "/api/v1/me/leave", [leave, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request, "view-leave-self");
        if (caller.refused) return *caller.refused;
        // The holder argument is evaluated before recordOf() runs, so the data is seeded by the
        // time it is read.
        return FakeReply::json(recordOf(*leave, leave->ready().holders[caller.id]));
    });
    server.route("POST", "/api/v1/me/leave", [leave, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request, "view-leave-self");
        if (caller.refused) return *caller.refused;
        return employee_writes::once(leave->replies, *routes, request, caller.id,
                                     [&] { return file(*leave, caller.id, request.json); });
    });
    server.route("POST", "/api/v1/me/leave/*/cancel", [leave, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request, "view-leave-self");
        if (caller.refused) return *caller.refused;
        // In "/api/v1/me/leave/26/cancel" segment 5 is the id, counting the empty one before the
        // first slash as 0.
        const std::optional<int64_t> id = api::tryParseInteger(request.path.section(QLatin1Char('/'), 5, 5).toStdString());
        if (!id) return refusal(404, "not_found", "This leave request was not found.");
        // A cancel sent again with its key gets the first reply instead of a 422. Filing and
        // cancelling share one map of replies, so a key must not be reused between them.
        return employee_writes::once(leave->replies, *routes, request, caller.id, [&] { return cancel(*leave, caller.id, *id); });
    });
}

} // namespace leave_routes
