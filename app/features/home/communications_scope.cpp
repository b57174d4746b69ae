/*
 * Registers the hub under its NotificationSettings type, so a lookup by that type finds it and the
 * cast recovers the hub.
 */
#include "features/home/communications_scope.h"

#include "core/communications/communications.h"
#include "ui/scope.h"

void CommunicationsScope::provide(QWidget *host, Communications *hub) {
    scope::provide<NotificationSettings>(host, hub);
}

Communications *CommunicationsScope::maybeOf(const QWidget *view) {
    return qobject_cast<Communications *>(scope::provided<NotificationSettings>(view));
}
