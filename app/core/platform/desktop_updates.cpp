/*
 * Keeps the phase, version and error text of a desktop update, as told by the replies of a service
 * reached through the channel. A check or restart first tests the phase, then goes through
 * _invoke, which calls the channel and hands the reply to _receive or turns a failure into error
 * text. The phase starts as unavailable, and both requests return without a call while it stays
 * so. The object may be destroyed while a reply is pending, so a QPointer is tested after each
 * await before members are touched.
 */
#include "core/platform/desktop_updates.h"

#include "core/base/errors.h"

#include <QPointer>
#include <array>

namespace desktop_updates {

namespace {

// Read in both directions: phaseName looks up the name, and _receive finds a phase by comparing
// the names of all candidates. A phase without an entry would be named "unavailable".
constexpr std::array kPhases{
    std::pair{DesktopUpdatePhase::unavailable, "unavailable"}, std::pair{DesktopUpdatePhase::idle, "idle"},
    std::pair{DesktopUpdatePhase::checking, "checking"},       std::pair{DesktopUpdatePhase::current, "current"},
    std::pair{DesktopUpdatePhase::downloading, "downloading"}, std::pair{DesktopUpdatePhase::verifying, "verifying"},
    std::pair{DesktopUpdatePhase::available, "available"},     std::pair{DesktopUpdatePhase::ready, "ready"},
    std::pair{DesktopUpdatePhase::restarting, "restarting"},   std::pair{DesktopUpdatePhase::error, "error"},
};

} // namespace

QString phaseName(DesktopUpdatePhase phase) {
    for (const auto &[value, name] : kPhases) {
        if (value == phase) return QLatin1String(name);
    }
    return QStringLiteral("unavailable");
}

} // namespace desktop_updates

namespace {

bool inProgress(DesktopUpdatePhase phase) {
    return phase == DesktopUpdatePhase::checking || phase == DesktopUpdatePhase::downloading ||
           phase == DesktopUpdatePhase::verifying || phase == DesktopUpdatePhase::restarting;
}

bool updateWaiting(DesktopUpdatePhase phase) {
    return phase == DesktopUpdatePhase::ready || phase == DesktopUpdatePhase::available;
}

// The reply's text entry, empty when missing; anything else is not a reply of the service.
QString textEntry(const Json &reply, const char *name) {
    // A null entry is present but not a string, so it throws just as a number would; only a
    // missing key gives empty text.
    const auto found = reply.find(name);
    if (found == reply.end()) return {};
    if (!found->is_string()) throw FormatException(QStringLiteral("The update service sent an unexpected reply."));
    return json::toQString(found->get<std::string>());
}

} // namespace

DesktopUpdates::DesktopUpdates(Channel channel, QObject *parent) : QObject(parent), _channel(std::move(channel)) {}

// _restarting covers the wait for the install reply, while the phase may still be ready or
// available.
bool DesktopUpdates::busy() const { return _restarting || inProgress(_phase); }

QCoro::Task<> DesktopUpdates::start() {
    // The completer is put in place before _start runs, so a call made meanwhile finds it and
    // shares its future.
    if (!_started) {
        _started.emplace();
        async::completeWith(*_started, _start());
    }
    return _started->future();
}

QCoro::Task<> DesktopUpdates::_start() {
    // No update service on this platform: nothing to attach to, so the phase stays unavailable.
    co_return;
}

QCoro::Task<> DesktopUpdates::check() {
    if (_phase == DesktopUpdatePhase::unavailable || busy() || updateWaiting(_phase)) co_return;
    co_await _invoke(QLatin1String(desktop_updates::kCheckMethod));
}

QCoro::Task<> DesktopUpdates::restart() {
    if (_restarting || inProgress(_phase) || !updateWaiting(_phase)) co_return;
    QPointer<DesktopUpdates> self(this);
    _restarting = true;
    _changed();
    co_await _invoke(QLatin1String(desktop_updates::kInstallMethod));
    // After destruction, neither the flag nor the signal may be touched.
    if (!self) co_return;
    _restarting = false;
    _changed();
}

QCoro::Task<> DesktopUpdates::_invoke(QString method) {
    QPointer<DesktopUpdates> self(this);
    // The local copy keeps the callable and its captures alive during the await, even if this
    // object goes away.
    auto channel = _channel;
    bool failed = false;
    try {
        if (!channel) {
            throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("No update service is available."));
        }
        const Json reply = co_await channel(method);
        if (self) _receive(reply);
    } catch (...) {
        // Also reached when _receive throws. With {"phase": "ready", "version": 7} the phase is
        // already ready, the old version stays, and the error text is set below.
        failed = true;
    }
    if (!self || !failed) co_return;
    const bool install = method == QLatin1String(desktop_updates::kInstallMethod);
    _error = QStringLiteral("Could not ") +
             (install ? QStringLiteral("restart to update") : QStringLiteral("check for updates")) +
             QStringLiteral(". Please try again.");
    _changed();
}

void DesktopUpdates::_receive(const Json &reply) {
    if (_disposed || !reply.is_object()) return;
    // A reply with no phase or an unknown one leaves this value, after which check() no longer
    // asks.
    _phase = DesktopUpdatePhase::unavailable;
    const auto phase = reply.find("phase");
    if (phase != reply.end() && phase->is_string()) {
        const QString name = json::toQString(phase->get<std::string>());
        // Relies on the enumerators running from 0 without gaps and on error being the last; one
        // added after it would not be recognised.
        for (int i = 0; i <= static_cast<int>(DesktopUpdatePhase::error); ++i) {
            const auto candidate = static_cast<DesktopUpdatePhase>(i);
            if (desktop_updates::phaseName(candidate) == name) {
                _phase = candidate;
                break;
            }
        }
    }
    _version = textEntry(reply, "version");
    _error = textEntry(reply, "error");
    _changed();
}

void DesktopUpdates::dispose() {
    _disposed = true;
    // No call handler was installed on the channel in this build, so there is none to remove.
}

void DesktopUpdates::_changed() {
    if (!_disposed) Q_EMIT changed();
}
