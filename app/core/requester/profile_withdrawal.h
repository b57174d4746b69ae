#pragma once
// Withdrawing one profile-change request: the list is read afresh first (another device may have
// withdrawn it, HR may have decided it), then the withdrawal goes out as a held write. While its
// outcome is unknown (no answer, status 0 or 500 and above, an unreadable 2xx) the same request id
// is kept and the retry sends it again at once, without asking the list again; a refusal the server
// answered forgets it, so the next attempt re-reads the list.
//
//     auto *withdrawal = new ProfileWithdrawal(session, request, screen);
//     co_await withdrawal->withdraw();   // fails with the one line to show
//     withdrawal->uncertain()            // offer "Retry withdrawal"

#include "core/base/json.h"
#include "core/net/business_write.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

namespace requester {
// The refusal when the fresh list no longer offers the withdrawal.
inline constexpr auto kNotWithdrawable = "This request can no longer be withdrawn.";
} // namespace requester

class ProfileWithdrawal : public QObject {
    Q_OBJECT
public:
    // The request as the list gave it ("id" read as a number).
    ProfileWithdrawal(Session &session, const Json &request, QObject *parent = nullptr);

    int64_t requestId() const { return _id; }
    bool busy() const { return _write.busy(); }
    // The last attempt may have taken effect: the next one resends it under the same request id.
    bool uncertain() const { return _write.uncertain(); }
    // The request id a resend would carry, while uncertain.
    std::optional<QString> pendingRequestId() const { return _write.requestId(); }

    // Re-checks the request unless uncertain, then POSTs the withdrawal with the body {}. Fails with
    // FormatException(kNotWithdrawable) when the fresh list no longer holds the request or no longer
    // lets it be withdrawn, with the held write's refusals, and as the requests fail.
    QCoro::Task<Json> withdraw();

private:
    QPointer<Session> _session;
    int64_t _id;
    BusinessWrite _write;
};
