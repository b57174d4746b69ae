#include "core/calendar/calendar_api.h"

#include "core/base/api.h"
#include "core/net/business_write.h"

namespace {
constexpr auto kMeetingsPath = "/api/v1/meetings/";
}

QCoro::Task<Json> CalendarApi::join(BusinessWrite &write, int64_t eventId) {
    const QString path = QLatin1String(kMeetingsPath) + QString::number(eventId) + QStringLiteral("/join");
    BusinessWriteOptions options;
    const Json reply = co_await write.run(_client, path, std::move(options));
    co_return JsonValues(reply).obj("join");
}
