#pragma once
// The comments posted on the account's salary increment requests, one held write per request: while
// a comment's outcome is unknown its text and request id stay with the account (not with the screen
// that posted it), so reopening the request offers only "Retry comment", which sends the same body
// under the same "Idempotency-Key"; a success, a refusal, or a reload whose comments show it settles
// it.

#include "core/base/json.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

class RequestComments : public QObject {
    Q_OBJECT
public:
    // The account's (a session component plugged by the requests module).
    static RequestComments &of(Session &session);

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
};
