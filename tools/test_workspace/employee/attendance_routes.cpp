/*
 * Keeps each user's workplace and shifts in memory and answers the record, check-in and check-out
 * requests from them. The handlers share one Attendance, which ready() fills on first use, so
 * state is reached through ready() rather than directly. Both writes run clock() inside
 * employee_writes::once(), after the caller's gate is checked. The newest-first order of a
 * worker's shifts carries meaning: the first one alone decides whether the user is checked in.
 */
#include "attendance_routes.h"

#include "employee_writes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDateTime>
#include <algorithm>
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

// An invalid out marks the shift as open; there is no separate flag. The position is stored at
// check-in but is not part of what shiftJson() reports.
struct Shift {
    int64_t id = 0;
    QDateTime in;
    QDateTime out;
    int minutesLate = 0;
    std::string notes;
    Json position;
};

struct Worker {
    Json unit;
    // Newest first; the open shift, when there is one, is the first.
    std::vector<Shift> shifts;
};

// The large flag has to be set before the first ready(), which reads it once while seeding.
struct Attendance {
    bool large = false;
    bool seeded = false;
    int64_t nextId = 1;
    std::map<int64_t, Worker> workers;
    // Check-in and check-out share this map, so a key that succeeded for one gets that same reply
    // if it is sent to the other.
    employee_writes::Replies replies;

    Attendance &ready();
};

std::string iso(const QDateTime &at) { return at.isValid() ? at.toString(Qt::ISODate).toStdString() : std::string(); }

// An open shift has null for its end and duration. The duration drops leftover seconds: 7 minutes
// 59 seconds gives 7.
Json shiftJson(const Shift &shift) {
    const bool open = !shift.out.isValid();
    return {{"id", shift.id},
            {"checked_in_at", iso(shift.in)},
            {"checked_out_at", open ? Json() : Json(iso(shift.out))},
            {"is_open", open},
            {"duration_minutes", open ? Json() : Json(shift.in.secsTo(shift.out) / 60)},
            {"is_late", shift.minutesLate > 0},
            {"minutes_late", shift.minutesLate},
            {"notes", shift.notes.empty() ? Json() : Json(shift.notes)}};
}

// The open shift appears twice, as "open_shift" and as the first of "recent", and the list is sent
// whole, without pages.
Json recordOf(const Worker &worker) {
    Json recent = Json::array();
    for (const Shift &shift : worker.shifts) recent.push_back(shiftJson(shift));
    const bool open = !worker.shifts.empty() && !worker.shifts.front().out.isValid();
    return {{"open_shift", open ? shiftJson(worker.shifts.front()) : Json()},
            {"recent", std::move(recent)},
            {"business_unit", worker.unit}};
}

// A finished shift on the day `daysAgo` before today, from 09:00 plus the minutes late.
Shift pastShift(int64_t id, int daysAgo, int minutesLate, int hours, std::string notes = {}) {
    const QDateTime start(QDate::currentDate().addDays(-daysAgo), QTime(9, 0), Qt::UTC);
    Shift shift{.id = id, .in = start.addSecs(60 * minutesLate), .minutesLate = minutesLate, .notes = std::move(notes)};
    // The end is counted from the actual start, so lateness moves the shift without shortening it:
    // 12 minutes late with 8 hours runs from 09:12 to 17:29, 497 minutes.
    shift.out = shift.in.addSecs(3600 * hours + 60 * 17);
    return shift;
}

Attendance &Attendance::ready() {
    if (seeded) return *this;
    // Set before the seeding, so later calls return the same workers with the changes made to them
    // since.
    seeded = true;
    Worker demo{.unit = {{"id", 3}, {"name", "Harbour Trading HQ"}, {"timezone", "Asia/Kuala_Lumpur"}, {"requires_geo", false}}};
    Worker sam{.unit = {{"id", 4}, {"name", "Harbour Trading Warehouse"}, {"timezone", "Asia/Kuala_Lumpur"}, {"requires_geo", true}}};
    // A braced list is evaluated left to right, so demo's shifts get ids 1 to 3 and sam's 4 and 5,
    // the same on every run.
    demo.shifts = {pastShift(nextId++, 1, 0, 8, "Covered the front desk until 6"), pastShift(nextId++, 2, 12, 8),
                   pastShift(nextId++, 3, 0, 7)};
    sam.shifts = {pastShift(nextId++, 1, 0, 9), pastShift(nextId++, 2, 0, 8)};
    if (large) {
        // Starts at 4 days ago, right after the three shifts above, which keeps the list newest
        // first. Every seventh shift is late by 5 to 44 minutes: i = 7 is 11 days ago and 12
        // minutes late.
        for (int i = 0; i < attendance_routes::kLargeCount; ++i)
            demo.shifts.push_back(pastShift(nextId++, 4 + i, i % 7 == 0 ? 5 + i % 40 : 0, 8, i % 5 == 0 ? "Night stock count" : ""));
    }
    workers.emplace(kDemo, std::move(demo));
    workers.emplace(kSam, std::move(sam));
    return *this;
}

bool finite(const Json &value) { return value.is_number() && std::isfinite(value.get<double>()); }

// The position a check-in or check-out carries: none, or all three finite numbers; nullopt when it
// is neither.
std::optional<Json> positionOf(const Json &body) {
    // One key is enough to demand all three, even when its value is null, so {"latitude": null} is
    // a malformed position and not an absent one.
    const bool any = body.contains("latitude") || body.contains("longitude") || body.contains("accuracy");
    if (!any) return Json();
    const JsonValues values(body);
    if (!finite(values.value("latitude")) || !finite(values.value("longitude")) || !finite(values.value("accuracy")))
        return std::nullopt;
    return Json{{"latitude", body["latitude"]}, {"longitude", body["longitude"]}, {"accuracy", body["accuracy"]}};
}

// Checks the workplace, the expected shift, the direction and then the position, and changes a
// shift only after all of them pass. A refused call therefore leaves the shifts as they were and
// can be sent again.
FakeReply clock(Attendance &attendance, int64_t userId, const Json &body, bool checkIn) {
    // An unknown user gets an empty Worker here, whose null unit leads to the refusal below.
    Worker &worker = attendance.ready().workers[userId];
    if (worker.unit.is_null() || worker.unit.empty())
        return refusal(422, "no_business_unit", "A business unit must be assigned before checking in.");
    const bool open = !worker.shifts.empty() && !worker.shifts.front().out.isValid();
    // Ids start at 1, so 0 can stand for no open shift.
    const int64_t openId = open ? worker.shifts.front().id : 0;
    const Json &expected = JsonValues(body).value("expected_shift_id");
    // A missing or non-integer value is refused like a stale one, so the client has to state which
    // shift it believes is open.
    if (!expected.is_number_integer() || expected.get<int64_t>() != openId)
        return refusal(409, "stale_shift", "Your attendance changed elsewhere. Refresh and try again.");
    // Equal means checking in while a shift is open, or checking out while none is.
    if (checkIn == open)
        return refusal(409, "stale_shift", checkIn ? "You are already checked in." : "You are not checked in.");
    const std::optional<Json> position = positionOf(body);
    if (!position) return refusal(422, "invalid_location", "The location must be three finite numbers.");
    if (JsonValues(worker.unit).flag("requires_geo") && position->is_null())
        return refusal(422, "location_required", "Your workplace requires a current location.");
    const std::string notes = QString::fromStdString(JsonValues(body).textUtf8("notes")).trimmed().toStdString();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (checkIn) {
        const QTime start(9, 0);
        // Whole minutes past 09:00 UTC, so 09:12:40 counts as 12 and 09:00:30 as 0, which is not
        // late.
        const int late = std::max(0, int(QDateTime(now.date(), start, Qt::UTC).secsTo(now) / 60));
        // Inserted in front because the first shift is the one looked at for being open. Lateness
        // counts only before 12:00; a check-in at 14:00 is recorded with 0 minutes late.
        worker.shifts.insert(worker.shifts.begin(), Shift{.id = attendance.nextId++, .in = now,
                                                          .minutesLate = now.time() > start && now.time() < QTime(12, 0) ? late : 0,
                                                          .notes = notes, .position = *position});
    } else {
        // The direction check above guarantees that the list is not empty and that its first shift
        // is open.
        Shift &shift = worker.shifts.front();
        shift.out = now;
        // A note given at check-out is added to the one from check-in, and an empty note leaves
        // the earlier one alone.
        if (!notes.empty()) shift.notes = shift.notes.empty() ? notes : shift.notes + " · " + notes;
    }
    return FakeReply::json({{"shift", shiftJson(worker.shifts.front())}});
}

} // namespace

namespace attendance_routes {

// The handlers hold the workspace by plain pointer, so it must outlive them; the Attendance is
// kept alive by the handlers themselves.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large) {
    auto attendance = std::make_shared<Attendance>();
    attendance->large = large;
    TestWorkspace *routes = &workspace;
    server.route("GET", "/api/v1/attendance", [attendance, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request, "view-attendance-self");
        if (caller.refused) return *caller.refused;
        return FakeReply::json(recordOf(attendance->ready().workers[caller.id]));
    });
    for (const bool checkIn : {true, false}) {
        server.route("POST", checkIn ? "/api/v1/attendance/check-in" : "/api/v1/attendance/check-out",
                     [attendance, routes, checkIn](const FakeRequest &request) {
                         const employee_writes::Caller caller =
                             employee_writes::callerOf(*routes, request, "view-attendance-self");
                         if (caller.refused) return *caller.refused;
                         // Capturing by reference works because once() runs the write, if at all,
                         // before it returns.
                         return employee_writes::once(attendance->replies, *routes, request, caller.id, [&] {
                             return clock(*attendance, caller.id, request.json, checkIn);
                         });
                     });
    }
}

} // namespace attendance_routes
