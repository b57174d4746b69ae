#pragma once
// The process's time zone for one scope: TZ set to the zone while it lives, then put back as it
// was (or unset), also when a check fails and leaves the scope early.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace testing_support {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray &zone)
        : _hadZone(qEnvironmentVariableIsSet("TZ")), _before(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (_hadZone) {
            qputenv("TZ", _before);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    const bool _hadZone;
    const QByteArray _before;
};

} // namespace testing_support
