// Locking the session's screen on Linux desktops: the desktop's screen saver service on the
// session bus when there is one, otherwise logind's lock of the caller's session on the system
// bus, which every session's screen locker follows. Both are asynchronous, so the user-interface
// thread never waits for a bus.

#include "native_services.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>

namespace orvel_native {
namespace {

constexpr int busTimeoutMs = 10000;

// Calls `message` on `bus` and hands `next` whether it succeeded.
void callBus(const QDBusConnection &bus, const QDBusMessage &message, std::function<void(bool)> next) {
    if (!bus.isConnected()) {
        next(false);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, busTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, next = std::move(next)] {
        watcher->deleteLater();
        next(!watcher->isError());
    });
}

} // namespace

void LockScreen(std::function<void(bool locked)> done) {
    const auto screenSaver =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Lock"));
    callBus(QDBusConnection::sessionBus(), screenSaver, [done = std::move(done)](bool locked) {
        if (locked) {
            done(true);
            return;
        }
        // "auto" is the caller's own session, or the user's graphical one.
        auto logind = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("LockSession"));
        logind << QStringLiteral("auto");
        callBus(QDBusConnection::systemBus(), logind, done);
    });
}

} // namespace orvel_native
