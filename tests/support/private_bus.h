#pragma once
// A private D-Bus message bus for one test: a dbus-daemon of its own, with no services to start
// on demand, so that nothing of the machine's desktop answers and fakes stand in for it.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !_address.isEmpty(); }
    QString address() const { return _address; }

    // A connection of its own to the bus under `name`, for a fake service; closed with the bus.
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir _folder;
    QProcess _daemon;
    QString _address;
    QStringList _connections;
};

} // namespace testing_support
