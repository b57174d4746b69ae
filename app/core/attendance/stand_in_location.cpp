#include "core/attendance/stand_in_location.h"

#include "core/account/session.h"
#include "core/attendance/geoclue_location_provider.h"
#include "core/net/api_client.h"

#include <QGuiApplication>
#include <QUrl>
#include <memory>

namespace attendance {

QCoro::Task<bool> StandInLocationProvider::serviceEnabled() { co_return true; }

QCoro::Task<LocationProvider::Permission> StandInLocationProvider::checkPermission() { co_return Permission::WhileInUse; }

QCoro::Task<LocationProvider::Permission> StandInLocationProvider::requestPermission() { co_return Permission::WhileInUse; }

QCoro::Task<LocationFix> StandInLocationProvider::currentPosition(std::chrono::milliseconds) {
    co_return LocationFix{.latitude = kLatitude, .longitude = kLongitude, .accuracy = kAccuracy, .mocked = false};
}

bool standInHonoured(const QString &workspaceBase) {
    if (qEnvironmentVariable(kStandInVariable) != QLatin1String(kStandInValue)) return false;
    // The address as the client keeps it; only the loopback address itself, never a name that
    // could be made to point anywhere.
    const QUrl base(workspaceBase);
    return base.isValid() && base.host() == QLatin1String("127.0.0.1");
}

bool standInHonoured(const Session &session) { return standInHonoured(session.client().base()); }

namespace {

QString desktopId() {
    const QString id = QGuiApplication::desktopFileName();
    return id.isEmpty() ? QCoreApplication::applicationName() : id;
}

} // namespace

LocationSource deviceLocation(const Session &session) {
    // Decided per position, from the address the session was made with.
    return [base = session.client().base()]() -> QCoro::Task<Json> {
        std::shared_ptr<LocationProvider> provider;
        if (standInHonoured(base)) provider = std::make_shared<StandInLocationProvider>();
        else provider = std::make_shared<GeoClueLocationProvider>(desktopId());
        return captureAttendanceLocation(std::move(provider));
    };
}

} // namespace attendance
