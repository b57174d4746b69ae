#pragma once
// A location provider that answers as the test tells it: the service on or off, the permission and
// the answer to asking for it, and the position (or the failure) a position request gives. It
// counts what it was asked, so a test can tell that nothing was asked for.

#include "core/attendance/location_provider.h"
#include "core/attendance/stand_in_location.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace testing_support {

class ScriptedLocationProvider final : public attendance::LocationProvider {
public:
    bool enabled = true;
    Permission permission = Permission::WhileInUse;
    // The answer when asked; the permission stays as it was when none.
    std::optional<Permission> answer;
    attendance::LocationFix fix{.latitude = 48.1374, .longitude = 11.5755, .accuracy = 8};
    // Given instead of the position when set.
    std::exception_ptr failure;

    int serviceChecks = 0;
    int permissionRequests = 0;
    int positionRequests = 0;
    std::chrono::milliseconds timeLimit{0};

    QCoro::Task<bool> serviceEnabled() override {
        ++serviceChecks;
        co_return enabled;
    }
    QCoro::Task<Permission> checkPermission() override { co_return permission; }
    QCoro::Task<Permission> requestPermission() override {
        ++permissionRequests;
        if (answer) permission = *answer;
        co_return permission;
    }
    QCoro::Task<attendance::LocationFix> currentPosition(std::chrono::milliseconds limit) override {
        ++positionRequests;
        timeLimit = limit;
        if (failure) std::rethrow_exception(failure);
        co_return fix;
    }
};

// A controller's location source over the provider, which the test keeps to script and inspect.
inline attendance::LocationSource scriptedSource(std::shared_ptr<ScriptedLocationProvider> provider) {
    return [provider]() { return attendance::captureAttendanceLocation(provider); };
}

} // namespace testing_support
