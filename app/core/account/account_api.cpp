/*
 * Times one read of the account record on the session's own clock, giving 0 when the session is
 * destroyed before the reply arrives.
 */
#include "core/account/account_api.h"

#include "core/account/session.h"
#include "core/net/api_client.h"

#include <QPointer>

namespace account_api {

QCoro::Task<qint64> connectionTest(Session &session) {
    QPointer<Session> owner(&session);
    const qint64 started = session.clock().nowMs();
    auto reading = session.client().request(QString::fromLatin1(kMePath));
    co_await std::move(reading);
    co_return owner ? owner->clock().nowMs() - started : 0;
}

} // namespace account_api
