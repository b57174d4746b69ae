#pragma once
// The model behind the attendance screen: the signed-in employee's attendance record, and the
// check-in or check-out that changes it.
//
//     auto *attendance = new AttendanceController(session, {}, screen);   // the device's position
//     connect(attendance, &AttendanceController::changed, screen, &Screen::redraw);
//     async::spawn(attendance->reload());
//     async::spawn(attendance->clock(includeLocation, note));             // once confirmed
//     attendance->dispose();                                              // when the screen closes
//
// Before acting, the record is read again, and the action goes ahead only when its open shift is
// still the one the employee saw; the request names that shift in "expected_shift_id" (0 for a
// check-in), so the server refuses a stale one. The position is taken only then, when the
// workplace requires it or the employee asked for it. Each action goes out under a request id of
// its own: a repeat after an outcome in doubt is a new request, which the expected shift keeps
// from being recorded twice.
//
// Neither operation fails: every failure becomes the one-line error(). Nothing applies a reply or
// notifies once the controller is disposed or its session closed.

#include "core/attendance/stand_in_location.h"
#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class RecentShiftsModel;
class Session;

namespace attendance {

inline constexpr auto kAttendancePath = "/api/v1/attendance";
inline constexpr auto kCheckInPath = "/api/v1/attendance/check-in";
inline constexpr auto kCheckOutPath = "/api/v1/attendance/check-out";
inline constexpr auto kPermission = "view-attendance-self";

inline constexpr auto kUnavailable = "Attendance is unavailable for this account.";
inline constexpr auto kNotLoaded = "Attendance could not be loaded.";
inline constexpr auto kRefreshFirst = "Refresh attendance before trying again.";
inline constexpr auto kChangedElsewhere =
    "Your attendance changed elsewhere. Review the updated shift before continuing.";
inline constexpr auto kNoWorkplace = "A business unit must be assigned before checking in.";
inline constexpr auto kIncomplete = "The attendance result was incomplete.";
inline constexpr auto kUnconfirmedPrefix = "The result could not be confirmed. Refresh attendance before trying again. ";
inline constexpr auto kCheckedIn = "Checked in successfully.";
inline constexpr auto kCheckedOut = "Checked out successfully.";

// A record the controller accepts: a map with a list under "recent" and the key "open_shift".
bool acceptable(const Json &record);
// The record's open shift id: "open_shift" → "id" read as a whole number; 0 when none.
int64_t openShiftId(const Json &record);

} // namespace attendance

class AttendanceController : public Notifier {
    Q_OBJECT
public:
    // No request is made before reload(). Without a source the device's position is used
    // (attendance::deviceLocation).
    explicit AttendanceController(Session &session, attendance::LocationSource locationSource = {},
                                  QObject *parent = nullptr);
    ~AttendanceController() override;

    // The last record shown; empty at first, after a failed load, after a failed write attempt and
    // after the server refused the account (401, 403, 404).
    const Json &data() const { return _data; }
    // The record's "recent" list as rows.
    RecentShiftsModel *shifts() const { return _shifts; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool disposed() const { return _disposed; }
    const QString &error() const { return _error; }
    // The success text of the last check-in or check-out; cleared only when the next one starts.
    const QString &message() const { return _message; }

    // A shift is open.
    bool checkedIn() const;
    // The workplace demands a position for every check-in and check-out.
    bool requiresLocation() const;

    // Loads the record. Does nothing once disposed or closed, or while an action runs.
    QCoro::Task<> reload();
    // Checks in when no shift is open, else out. Does nothing once disposed or closed, while a load
    // or an action runs, or without a record. notes: the note as typed.
    QCoro::Task<> clock(bool includeLocation, QString notes);

    // FormatException kUnavailable unless the account has the attendance gate.
    void checkAccess() const;
    // Replaces where positions come from (tests, the stand-in).
    void setLocationSource(attendance::LocationSource source);

    // Final: running replies are dropped and nothing notifies afterwards.
    void dispose();

private:
    bool closed() const;
    void notify();
    void setData(Json record);

    QPointer<Session> _session;
    attendance::LocationSource _locationSource;
    RecentShiftsModel *_shifts;
    Json _data = Json::object();
    bool _loading = false;
    bool _busy = false;
    bool _disposed = false;
    QString _error;
    QString _message;
    async::Generation _generation;
};
