#pragma once
// The device's position as a check-in or check-out needs it: one current position, asked for only
// after the employee confirmed the action, and refused unless it is real.
//
//     std::shared_ptr<LocationProvider> provider = ...;          // GeoClue, the stand-in, a test's
//     const Json position = co_await attendance::captureAttendanceLocation(provider);
//     // {"latitude": 52.52, "longitude": 13.40, "accuracy": 12.0}
//
// LocationProvider is our own small interface over the platform's location service: whether the
// service is on, the permission and asking for it, one position within a time limit, and whether
// the platform reports that position as mocked. Each platform answers only what it knows; a
// provider that cannot tell a state reports the neutral one (permission undetermined, not mocked).

#include "core/base/json.h"

#include <chrono>
#include <limits>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace attendance {

inline constexpr auto kLocationOff = "Turn on location services, then try again.";
inline constexpr auto kLocationBlocked = "Location is blocked. Allow location for Orvel in device settings.";
inline constexpr auto kLocationNotGranted = "Location permission was not granted.";
inline constexpr auto kLocationUnverified = "A current device location could not be verified. Try again.";
// How long one position may take.
inline constexpr std::chrono::milliseconds kPositionTimeLimit{25'000};

// One position as the platform gave it; NaN for what it did not give.
struct LocationFix {
    double latitude = std::numeric_limits<double>::quiet_NaN();
    double longitude = std::numeric_limits<double>::quiet_NaN();
    // The radius around the position, in metres.
    double accuracy = std::numeric_limits<double>::quiet_NaN();
    bool mocked = false;
};

// Raised by LocationProvider::currentPosition when the platform refused access while the position
// was being asked for (a platform that decides only then, as GeoClue's agent does).
class LocationAccessDenied : public std::runtime_error {
public:
    LocationAccessDenied() : std::runtime_error("location access denied") {}
};

class LocationProvider {
public:
    enum class Permission {
        Denied,        // not granted; asking may change that
        DeniedForever, // the user blocked it; only the device settings change that
        WhileInUse,
        Always,
        Undetermined,  // never asked, or the platform decides when a position is asked for
    };

    virtual ~LocationProvider();

    // Whether the device's location service is on and reachable.
    virtual QCoro::Task<bool> serviceEnabled() = 0;
    virtual QCoro::Task<Permission> checkPermission() = 0;
    // Asks the user; gives the answer.
    virtual QCoro::Task<Permission> requestPermission() = 0;
    // One current position with high accuracy and no distance filter within the time limit. Fails
    // with LocationAccessDenied when access is refused while asking, and otherwise as the platform
    // fails (its time-out included).
    virtual QCoro::Task<LocationFix> currentPosition(std::chrono::milliseconds timeLimit) = 0;
};

// {"latitude", "longitude", "accuracy"} of one current position. Fails with a FormatException of
// one of the texts above (service off, blocked, not granted, a position not finite or mocked), or
// with the platform's failure of the position request as it gave it (a time-out among them).
QCoro::Task<Json> captureAttendanceLocation(std::shared_ptr<LocationProvider> provider);

} // namespace attendance
