#pragma once
// The comments posted on the account's salary increment requests, one held write per request: while
// a comment's outcome is unknown its text and request id stay with the account (not with the screen
// that posted it), so reopening the request offers only "Retry comment", which sends the same body
// under the same "Idempotency-Key"; a success, a refusal, or a reload whose comments show it settles
// it.

#include "core/account/session_components.h"
#include "core/base/json.h"
#include "core/net/business_write.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

class RequestComments : public QObject {
    Q_OBJECT
public:
    // The account's (a session component plugged by the requests module).
    static RequestComments &of(Session &session);

    explicit RequestComments(Session &session, QObject *parent = nullptr);

    bool posting(int64_t requestId) const;
    bool uncertain(int64_t requestId) const;
    // The text held while uncertain (empty otherwise).
    QString heldText(int64_t requestId) const;
    // Posts the trimmed text (the held text while uncertain); fails with the write's failure.
    QCoro::Task<> post(int64_t requestId, QString text);
    // A loaded request's comments: an uncertain comment they hold (same body) is settled.
    void settleFrom(int64_t requestId, const Json &comments);

Q_SIGNALS:
    void changed(int64_t requestId);

private:
    bool closed() const;
    void notify(int64_t requestId);

    QPointer<Session> _session;
    // One write per request, keyed by its id as text.
    BusinessWrites _writes;
    // The trimmed text of each comment whose outcome is unknown.
    QHash<int64_t, QString> _held;
};

namespace request_comments {

// Nothing to flush or wait for: a comment in flight ends by itself, and nothing applies once the
// session is closed.
inline constexpr SessionComponentKind kComponent{.name = "request comments", .close = ClosePhase::None};

// The requests module's plug of the account's comments.
SessionPlug store();

} // namespace request_comments
