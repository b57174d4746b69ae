#include "core/platform/android_notification_sound.h"

namespace android_notification_sound {

QString alertChannelId(const QString &base, bool sound) {
    return base + (sound ? QStringLiteral("_bell_v1") : QStringLiteral("_silent"));
}

QCoro::Task<QString> androidAlertChannel(QString base, bool sound) {
    co_return alertChannelId(base, sound);
}

} // namespace android_notification_sound
