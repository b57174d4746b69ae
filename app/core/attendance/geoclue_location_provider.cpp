/*
 * Awaits the bus replies and the position signal, so each coroutine goes on when its answer
 * arrives. captureAttendanceLocation drives the provider in order, from serviceEnabled over
 * checkPermission to currentPosition. The undetermined permission lets that sequence run on, so a
 * refusal first shows up as an error of the position source. Between calls the provider keeps
 * nothing but the desktop id, and each position request makes its own source.
 */
#include "core/attendance/geoclue_location_provider.h"

#include "core/base/async.h"
#include "core/base/errors.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorodbuspendingcall.h>

namespace attendance {

namespace {

const QString kSourceName = QStringLiteral("geoclue2");
const QString kGeoClueService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// The reply's first argument, when the call was answered.
QVariant firstAnswer(const QDBusMessage &reply) {
    // An error reply gives an invalid QVariant, which toBool reads as false and toStringList as an
    // empty list, so an unanswered question counts as a no.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst();
}

QDBusMessage busCall(const QString &method) {
    return QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
}

} // namespace

GeoClueLocationProvider::GeoClueLocationProvider(QString desktopId) : _desktopId(std::move(desktopId)) {}

GeoClueLocationProvider::~GeoClueLocationProvider() = default;

QString GeoClueLocationProvider::timeoutMessage() {
    return QStringLiteral("The current location could not be found in time.");
}

QString GeoClueLocationProvider::failureMessage() {
    return QStringLiteral("The location service stopped before it found the current location.");
}

QCoro::Task<bool> GeoClueLocationProvider::serviceEnabled() {
    if (!QGeoPositionInfoSource::availableSources().contains(kSourceName)) co_return false;
    // Asked without blocking: the system bus may be slow to answer, and the window must not wait.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) co_return false;
    QDBusMessage ownerQuestion = busCall(QStringLiteral("NameHasOwner"));
    ownerQuestion << kGeoClueService;
    const QDBusPendingCall owner = bus.asyncCall(ownerQuestion);
    // The name has an owner just while GeoClue runs, so a false here does not settle it yet: the
    // list of startable names decides.
    if (firstAnswer(co_await owner).toBool()) co_return true;
    // GeoClue usually starts on demand, the first time a client asks for it.
    const QDBusPendingCall startable = bus.asyncCall(busCall(QStringLiteral("ListActivatableNames")));
    co_return firstAnswer(co_await startable).toStringList().contains(kGeoClueService);
}

QCoro::Task<LocationProvider::Permission> GeoClueLocationProvider::checkPermission() {
    co_return Permission::Undetermined;
}

// captureAttendanceLocation asks this after Denied, which checkPermission above does not give.
QCoro::Task<LocationProvider::Permission> GeoClueLocationProvider::requestPermission() {
    co_return Permission::Undetermined;
}

QCoro::Task<LocationFix> GeoClueLocationProvider::currentPosition(std::chrono::milliseconds timeLimit) {
    QVariantMap parameters;
    parameters.insert(QStringLiteral("desktopId"), _desktopId);
    // With no parent given, the unique_ptr is the owner. It lives in the coroutine's frame, so the
    // source outlasts the wait below and is destroyed on return and on a throw alike.
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createSource(kSourceName, parameters, nullptr));
    if (!source) throw FormatException(QString::fromUtf8(kLocationOff));
    // All methods, satellites included: the source then asks GeoClue for its exact accuracy level.
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);

    // Turns the source's signals into one awaitable result: positionUpdated completes it,
    // errorOccurred fails it, and the exception then comes out of the co_await below.
    async::Completer<QGeoPositionInfo> outcome;
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, source.get(),
                     [outcome](const QGeoPositionInfo &info) mutable { outcome.complete(info); });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, source.get(),
                     [outcome](QGeoPositionInfoSource::Error error) mutable {
                         switch (error) {
                         case QGeoPositionInfoSource::NoError:
                             return;
                         case QGeoPositionInfoSource::AccessError:
                             outcome.fail(std::make_exception_ptr(LocationAccessDenied()));
                             return;
                         case QGeoPositionInfoSource::UpdateTimeoutError:
                             // captureAttendanceLocation catches LocationAccessDenied alone, so
                             // this exception and the one below reach its caller with their text
                             // unchanged.
                             outcome.fail(std::make_exception_ptr(
                                 PlatformException(QStringLiteral("timeout"), timeoutMessage())));
                             return;
                         case QGeoPositionInfoSource::ClosedError:
                         case QGeoPositionInfoSource::UnknownSourceError:
                             outcome.fail(std::make_exception_ptr(
                                 PlatformException(QStringLiteral("unavailable"), failureMessage())));
                             return;
                         }
                     });
    // Comes after both connects, so that a signal sent during the call itself is not missed. The
    // 25'000 ms of kPositionTimeLimit fit an int.
    source->requestUpdate(int(timeLimit.count()));
    const QGeoPositionInfo info = co_await outcome.future();

    // An invalid position leaves the NaN defaults standing, and captureAttendanceLocation then
    // refuses it as unverified.
    LocationFix fix;
    if (info.isValid()) {
        fix.latitude = info.coordinate().latitude();
        fix.longitude = info.coordinate().longitude();
        // NaN when the source gives no accuracy.
        fix.accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    }
    co_return fix;
}

} // namespace attendance
