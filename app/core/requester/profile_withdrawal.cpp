/*
 * Sends a withdrawal in two steps: a fresh read that confirms it is still allowed, then the write
 * itself. An uncertain or busy write skips the read and goes straight to the write, which decides
 * what happens next.
 */
#include "core/requester/profile_withdrawal.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/requester/profile_requests.h"

ProfileWithdrawal::ProfileWithdrawal(Session &session, const Json &request, QObject *parent)
    : QObject(parent), _session(&session), _id(JsonValues(request).number("id")) {}

namespace {
ApiException ended() { return ApiException(0, QStringLiteral("cancelled"), QStringLiteral("This session has ended.")); }
} // namespace

QCoro::Task<Json> ProfileWithdrawal::withdraw() {
    QPointer self(this);
    // A local copy, because the member cannot be read once this object is gone.
    QPointer<Session> session = _session;
    if (!session || session->isClosed()) throw ended();
    const int64_t id = _id;
    if (!_write.uncertain() && !_write.busy()) {
        const std::optional<Json> fresh = co_await profile_requests::find(*session, id);
        if (!fresh || !JsonValues(*fresh).flag("can_withdraw"))
            throw FormatException(QString::fromLatin1(requester::kNotWithdrawable));
        // Either object may have been destroyed during the read, and the write below needs both.
        if (!self || !session) throw ended();
    }
    BusinessWriteOptions options{.method = QStringLiteral("POST"), .body = Json::object()};
    QString path = QLatin1String(requester::kProfilePath) + QLatin1Char('/') + QString::number(id) + QStringLiteral("/withdraw");
    co_return co_await _write.run(session->client(), std::move(path), std::move(options));
}
