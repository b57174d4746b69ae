/*
 * Loads the attendance record and carries out a check-in or check-out against it. clock() reads
 * the record again, compares its open shift with the one last shown, takes a position if needed,
 * sends the write and reads the record once more. Records go in through setData(), which keeps
 * _data and the rows of _shifts in step. reload() does not start during an action, nor clock()
 * during a load, and the generation drops the reply of a load that a newer one has overtaken.
 */
#include "core/attendance/attendance_controller.h"

#include "core/account/session.h"
#include "core/attendance/recent_shifts_model.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"

#include <exception>
#include <utility>

namespace attendance {

// The key "open_shift" has to be present but may be null, which openShiftId() reads as 0, no open
// shift.
bool acceptable(const Json &record) {
    return record.is_object() && record.contains("open_shift") && JsonValues(record).value("recent").is_array();
}

int64_t openShiftId(const Json &record) { return JsonValues(JsonValues(record).obj("open_shift")).number("id"); }

} // namespace attendance

namespace {

QString text(const char *value) { return QString::fromUtf8(value); }

// Leaves an action whose controller went or whose session closed meanwhile.
struct Abandoned : std::exception {};

// An exception_ptr does not show its type, so the failure is thrown again and caught by type.
bool refusesAccount(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.status() == 401 || error.status() == 403 || error.status() == 404;
    } catch (...) {
        return false;
    }
}

} // namespace

AttendanceController::AttendanceController(Session &session, attendance::LocationSource locationSource, QObject *parent)
    : Notifier(parent), _session(&session),
      _locationSource(locationSource ? std::move(locationSource) : attendance::deviceLocation(session)),
      _shifts(new RecentShiftsModel(this)) {}

AttendanceController::~AttendanceController() = default;

bool AttendanceController::closed() const { return _disposed || !_session || _session->isClosed(); }

void AttendanceController::notify() {
    if (!closed()) notifyChanged();
}

void AttendanceController::dispose() {
    _disposed = true;
    _generation.invalidate();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

void AttendanceController::setLocationSource(attendance::LocationSource source) {
    // An empty source is ignored and the present one stays. An action already running keeps the
    // copy it took at its start.
    if (source) _locationSource = std::move(source);
}

bool AttendanceController::checkedIn() const { return attendance::openShiftId(_data) > 0; }

bool AttendanceController::requiresLocation() const {
    return JsonValues(JsonValues(_data).obj("business_unit")).flag("requires_geo");
}

void AttendanceController::checkAccess() const {
    // A session that no longer exists is refused in the same way as a missing permission.
    if (!_session || !_session->can(QString::fromLatin1(attendance::kPermission)))
        throw FormatException(text(attendance::kUnavailable));
}

void AttendanceController::setData(Json record) {
    // Anything but a map becomes an empty one, and clock() does nothing while the record is empty.
    _data = record.is_object() ? std::move(record) : Json::object();
    // Read from _data, because record may have been moved from.
    _shifts->assign(JsonValues(_data).value("recent"));
}

// ---- Loading ----

QCoro::Task<> AttendanceController::reload() {
    if (closed() || _busy) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    const uint64_t generation = _generation.next();
    _loading = true;
    _error.clear();
    notify();
    // self is tested first: the other two conditions read the object, which may have been
    // destroyed during the wait.
    const auto current = [&] { return self && !self->closed() && self->_generation.isCurrent(generation); };
    try {
        checkAccess();
        const Json reply = co_await session->client().request(QString::fromLatin1(attendance::kAttendancePath));
        if (current()) {
            if (!attendance::acceptable(reply)) throw FormatException(text(attendance::kNotLoaded));
            setData(reply);
        }
    } catch (...) {
        if (current()) {
            _error = api::errorText(std::current_exception());
            setData(Json::object());
        }
    }
    // closed() is not asked here, so a load whose session closed still resets _loading. An
    // overtaken load leaves the flag to the newer one.
    if (!self || !_generation.isCurrent(generation)) co_return;
    _loading = false;
    notify();
}

// ---- Check-in and check-out ----

QCoro::Task<> AttendanceController::clock(bool includeLocation, QString notes) {
    if (closed() || _busy || _loading || _data.empty()) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    // The copy lives in the coroutine until the action ends, even if setLocationSource() replaces
    // the member during a wait.
    const attendance::LocationSource locationSource = _locationSource;
    const int64_t expected = attendance::openShiftId(_data);
    _busy = true;
    _error.clear();
    _message.clear();
    // No load that started earlier applies its result over what happens now.
    _generation.invalidate();
    notify();

    // Once the controller is disposed or the session closed, the action stops where it is and
    // applies nothing.
    const auto gone = [&] { return !self || self->closed(); };
    bool attempted = false;
    try {
        checkAccess();
        const Json fresh = co_await session->client().request(QString::fromLatin1(attendance::kAttendancePath));
        if (gone()) throw Abandoned();
        if (!attendance::acceptable(fresh)) throw FormatException(text(attendance::kRefreshFirst));
        // Shown whatever happens next.
        setData(fresh);
        // If shift 41 was shown and the fresh record has none, 0 differs from 41 and the action
        // stops before anything is sent. The fresh record stays on show for the employee to look
        // at.
        if (attendance::openShiftId(fresh) != expected) throw FormatException(text(attendance::kChangedElsewhere));
        if (JsonValues(fresh).obj("business_unit").empty()) throw FormatException(text(attendance::kNoWorkplace));

        // Starts as null and stays so when no position is wanted; the body then carries no
        // coordinates.
        Json position;
        if (requiresLocation() || includeLocation) {
            position = co_await locationSource();
            if (gone()) throw Abandoned();
        }
        // Asked again because the session's permissions may have changed while the record and
        // position were awaited.
        checkAccess();
        // Set just before the write is built: from here on a failure empties the record, since
        // what was shown may no longer hold.
        attempted = true;

        Json body = Json::object();
        if (position.is_object()) {
            body["latitude"] = position["latitude"];
            body["longitude"] = position["longitude"];
            body["accuracy"] = position["accuracy"];
        }
        body["notes"] = notes.trimmed().toStdString();
        body["expected_shift_id"] = expected;
        // An expected id of 0 means a check-in; 41 means checking out of shift 41.
        const bool checkingIn = expected < 1;
        // A write of its own per action: a fresh request id every time, never resent.
        BusinessWrite write;
        BusinessWriteOptions options{.body = std::move(body)};
        const Json reply = co_await write.run(
            session->client(), QString::fromLatin1(checkingIn ? attendance::kCheckInPath : attendance::kCheckOutPath),
            std::move(options));
        if (gone()) throw Abandoned();
        if (JsonValues(JsonValues(reply).obj("shift")).number("id") < 1) {
            // A success that does not show the shift may or may not have recorded it.
            throw ApiException(200, QString::fromLatin1(api::kInvalidResponseCode), text(attendance::kIncomplete));
        }
        // Set before the record is read again. If that read fails, this text stays, an error is
        // set beside it and the record is emptied.
        _message = text(checkingIn ? attendance::kCheckedIn : attendance::kCheckedOut);
        const Json after = co_await session->client().request(QString::fromLatin1(attendance::kAttendancePath));
        if (gone()) throw Abandoned();
        setData(after);
    } catch (...) {
        // Abandoned is thrown only when gone() is true, so it ends here without leaving an error.
        if (!gone()) {
            const std::exception_ptr failure = std::current_exception();
            _error = api::errorText(failure);
            if (attempted && business::isUncertainBusinessWrite(failure))
                _error = text(attendance::kUnconfirmedPrefix) + _error;
            // A failure before the write keeps the record, unless the server refused the account:
            // a 403 on the first read empties it, a lost connection does not.
            if (attempted || refusesAccount(failure)) setData(Json::object());
        }
    }
    if (!self) co_return;
    _busy = false;
    notify();
}
