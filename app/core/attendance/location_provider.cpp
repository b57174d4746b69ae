#include "core/attendance/location_provider.h"

#include "core/base/errors.h"

#include <QString>
#include <cmath>

namespace attendance {

LocationProvider::~LocationProvider() = default;

namespace {

FormatException refusal(const char *text) { return FormatException(QString::fromUtf8(text)); }

} // namespace

QCoro::Task<Json> captureAttendanceLocation(std::shared_ptr<LocationProvider> provider) {
    if (!co_await provider->serviceEnabled()) throw refusal(kLocationOff);
    using Permission = LocationProvider::Permission;
    Permission permission = co_await provider->checkPermission();
    if (permission == Permission::Denied) permission = co_await provider->requestPermission();
    if (permission == Permission::DeniedForever) throw refusal(kLocationBlocked);
    if (permission == Permission::Denied) throw refusal(kLocationNotGranted);

    LocationFix fix;
    try {
        fix = co_await provider->currentPosition(kPositionTimeLimit);
    } catch (const LocationAccessDenied &) {
        // The same refusal as a permission denied before asking, learnt later.
        throw refusal(kLocationNotGranted);
    }
    // A position that is not a real number, or that the platform says is made up, is not a place
    // the employee was: nothing is sent with it.
    if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude) || !std::isfinite(fix.accuracy) || fix.mocked) {
        throw refusal(kLocationUnverified);
    }
    Json position = Json::object();
    position["latitude"] = fix.latitude;
    position["longitude"] = fix.longitude;
    position["accuracy"] = fix.accuracy;
    co_return position;
}

} // namespace attendance
