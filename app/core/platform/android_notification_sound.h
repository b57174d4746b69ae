#pragma once
// The phone's notification channels: each kind of notification has one channel with the bell and
// one without, so that switching the sound off takes effect without touching the channels the
// user may have adjusted. The desktop has no channels; the id is worked out and not used there.

#include <QString>
#include <qcoro/qcorotask.h>

namespace android_notification_sound {

// The base ("orvel_messages", ...) followed by "_bell_v1" with sound, "_silent" without.
QString alertChannelId(const QString &base, bool sound);

// The channel a notification of that base is raised on.
QCoro::Task<QString> androidAlertChannel(QString base, bool sound);

} // namespace android_notification_sound
