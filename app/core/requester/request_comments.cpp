#include "core/requester/request_comments.h"

#include "core/account/session.h"

#include <QHash>

RequestComments &RequestComments::of(Session &session) {
    static QHash<Session *, RequestComments *> made;
    RequestComments *&comments = made[&session];
    if (!comments) comments = new RequestComments;
    return *comments;
}

bool RequestComments::posting(int64_t) const { return false; }

bool RequestComments::uncertain(int64_t) const { return false; }

QString RequestComments::heldText(int64_t) const { return {}; }

QCoro::Task<> RequestComments::post(int64_t, QString) { co_return; }

void RequestComments::settleFrom(int64_t, const Json &) {}
