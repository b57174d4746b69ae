/*
 * The constructor writes a configuration into a temporary folder, starts dbus-daemon on it and
 * reads the bus address from its output. An early return leaves the address empty, which
 * isRunning() reports as false. The connections handed out are closed before the daemon is
 * stopped.
 */
#include "private_bus.h"

#include <QFile>

namespace testing_support {

PrivateBus::PrivateBus() {
    if (!_folder.isValid()) return;
    const QString config = _folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(_folder.path())
                   .toUtf8());
    file.close();
    _daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the process that _daemon controls, so terminate reaches
    // it. Descriptor 1 is standard output, where the address is read below.
    _daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    _daemon.start();
    if (!_daemon.waitForStarted(10000)) return;
    // Waits for a whole line, since output may arrive in pieces. The loop also ends when the
    // daemon exits or stays silent for ten seconds.
    while (!_daemon.canReadLine() && _daemon.waitForReadyRead(10000)) {
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const auto &name : _connections) QDBusConnection::disconnectFromBus(name);
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.terminate();
        // Killed only if it ignores the polite request for five seconds; the last wait lets the
        // process end before _daemon is destroyed.
        if (!_daemon.waitForFinished(5000)) _daemon.kill();
        _daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect(const QString &name) {
    // Connection names are process-wide: the bus's address keeps two buses' names apart.
    const QString unique = name + QLatin1Char('@') + _address;
    _connections << unique;
    return QDBusConnection::connectToBus(_address, unique);
}

} // namespace testing_support
