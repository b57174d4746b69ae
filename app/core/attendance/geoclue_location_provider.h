#pragma once
// The device's position on the Linux desktop: Qt Positioning's GeoClue 2 source over the system
// bus.
//
// What it can tell:
//  - the service: off when Qt has no "geoclue2" source or the bus neither runs GeoClue nor can
//    start it;
//  - the permission: Qt 6.4 has no permission interface (QPermission came with Qt 6.5); GeoClue's
//    agent decides when a position is asked for, so the permission reads as undetermined and a
//    refusal then (the source's AccessError) is raised as LocationAccessDenied;
//  - the position: one requestUpdate with the time limit; the accuracy is the source's horizontal
//    accuracy, NaN when it gives none (refused by captureAttendanceLocation);
//  - mocked: Qt 6.4 reports no such flag, so no position reads as mocked.

#include "core/attendance/location_provider.h"

#include <QString>

namespace attendance {

class GeoClueLocationProvider final : public LocationProvider {
public:
    // desktopId: the application's desktop entry name, which GeoClue's agent shows and decides on.
    explicit GeoClueLocationProvider(QString desktopId);
    ~GeoClueLocationProvider() override;

    QCoro::Task<bool> serviceEnabled() override;
    QCoro::Task<Permission> checkPermission() override;
    QCoro::Task<Permission> requestPermission() override;
    QCoro::Task<LocationFix> currentPosition(std::chrono::milliseconds timeLimit) override;

    // The text of the source's failures other than a refusal, as the employee reads them.
    static QString timeoutMessage();
    static QString failureMessage();

private:
    QString _desktopId;
};

} // namespace attendance
