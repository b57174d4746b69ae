#pragma once
// The application's view of a native desktop update service: the phase an update is in, the
// version it concerns and the last error, with the two requests "check" and "install". Only the
// service's replies change the phase; this build has no such service, so the phase stays
// unavailable for the whole run and no request is ever sent.

#include "core/base/json.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/base/async.h"

// In declaration order; each phase is known to the service by its name.
enum class DesktopUpdatePhase { unavailable, idle, checking, current, downloading, verifying, available, ready, restarting, error };

namespace desktop_updates {

inline constexpr auto kChannel = "co.sevrand.orvel/desktop-updates";
inline constexpr auto kCheckMethod = "check";
inline constexpr auto kInstallMethod = "install";

QString phaseName(DesktopUpdatePhase phase);

} // namespace desktop_updates

class DesktopUpdates : public QObject {
    Q_OBJECT
public:
    // Calls a method of the update service on the channel and gives its reply.
    using Channel = std::function<QCoro::Task<Json>(QString method)>;
    // Run by the update service before it installs and restarts; may refuse by failing.
    using PrepareRestart = std::function<QCoro::Task<>()>;

    // Without a channel (this build) every request would fail as "the native side is missing".
    explicit DesktopUpdates(Channel channel = {}, QObject *parent = nullptr);

    DesktopUpdatePhase phase() const { return _phase; }
    const QString &version() const { return _version; }
    const QString &error() const { return _error; }
    // An install request is under way, or the phase is checking, downloading, verifying or restarting.
    bool busy() const;

    // Kept for the update service; never called here.
    void setPrepareRestart(PrepareRestart hook) { _prepareRestart = std::move(hook); }
    const PrepareRestart &prepareRestart() const { return _prepareRestart; }

    // Idempotent: later calls share the first call's outcome. Attaches to nothing in this build.
    QCoro::Task<> start();
    // Asks for a check unless the phase is unavailable, a request is running or an update already waits.
    QCoro::Task<> check();
    // Asks the service to install the waiting update and restart (phase ready or available only).
    QCoro::Task<> restart();
    // After this, replies are ignored and no change is announced.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    friend class DesktopUpdatesTest;
    friend class DesktopUpdateDisplaysTest; // drives the phases the displays show

    QCoro::Task<> _start();
    // Never fails: a failure becomes the error text ("Could not ... Please try again.").
    QCoro::Task<> _invoke(QString method);
    // Takes a reply map; fails (after taking its phase) when "version" or "error" is not text.
    void _receive(const Json &reply);
    void _changed();

    Channel _channel;
    DesktopUpdatePhase _phase = DesktopUpdatePhase::unavailable;
    QString _version;
    QString _error;
    PrepareRestart _prepareRestart;
    std::optional<async::Completer<>> _started;
    bool _disposed = false;
    bool _restarting = false;
};
