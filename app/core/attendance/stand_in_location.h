#pragma once
// Where check-in takes the device's position from, and the stand-in position for trying attendance
// on the local test workspace on a machine without a location service.
//
// ORVEL_LOCATION=stand-in swaps the device's position for one fixed, labelled position, and only
// for a session whose workspace is on 127.0.0.1: a real workspace ignores the variable, so it can
// never put a made-up place on a real check-in.

#include "core/attendance/location_provider.h"

#include <QString>
#include <functional>

class Session;

namespace attendance {

// The asynchronous operation that yields one position map (captureAttendanceLocation over a
// provider), as the attendance controller takes it.
using LocationSource = std::function<QCoro::Task<Json>()>;

inline constexpr auto kStandInVariable = "ORVEL_LOCATION";
inline constexpr auto kStandInValue = "stand-in";
inline constexpr auto kStandInLabel = "Stand-in location of the local test workspace";

// The fixed position: always on, always granted, never mocked.
class StandInLocationProvider final : public LocationProvider {
public:
    static constexpr double kLatitude = 52.5163;
    static constexpr double kLongitude = 13.3777;
    static constexpr double kAccuracy = 25;

    QCoro::Task<bool> serviceEnabled() override;
    QCoro::Task<Permission> checkPermission() override;
    QCoro::Task<Permission> requestPermission() override;
    QCoro::Task<LocationFix> currentPosition(std::chrono::milliseconds timeLimit) override;
};

// The variable asks for the stand-in and the workspace's base address is on 127.0.0.1.
bool standInHonoured(const QString &workspaceBase);
bool standInHonoured(const Session &session);

// The session's source: the stand-in when honoured, else GeoClue (one provider per position).
LocationSource deviceLocation(const Session &session);

} // namespace attendance
