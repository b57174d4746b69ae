#include "core/mail/mail_summary.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"

namespace mail {

Resource &summary(Session &session) {
    return session.resource(QLatin1String(kSummaryPath), {.cache = true, .background = true});
}

int64_t focusedUnread(const Session &session) {
    const Resource *summary = session.findResource(QLatin1String(kSummaryPath));
    if (!summary || !summary->data()) return 0;
    return JsonValues(JsonValues(*summary->data()).value("unified")).number("focused_unread");
}

void refreshSummary(Session &session) {
    if (Resource *summary = session.findResource(QLatin1String(kSummaryPath))) async::spawn(summary->reload());
}

} // namespace mail
