#pragma once
// One workspace notification read on its own, for the detail a notification target opens.

#include "core/base/json.h"

#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

namespace activity {

// The notification with the id (the "notification" object of its reply; empty when the reply has
// none); fails as the request does.
QCoro::Task<Json> notification(Session &session, int64_t notificationId);

} // namespace activity
