#pragma once
// The local test workspace on a fake server of its own, and plain HTTP calls to it as one of its
// seeded users: what the tests of the workspace's routes share.

#include "fetch.h"
#include "test_workspace.h"
#include "wait.h"

#include <QNetworkAccessManager>

namespace testing_support {

struct LocalWorkspace {
    FakeWorkspaceServer server;
    TestWorkspace workspace{server};
    QNetworkAccessManager manager;

    // The Authorization header of a seeded user (refused users get one no route accepts).
    FakeHeaders signIn(const char *username) { return wait(bearerOf(manager, server, username)); }

    // A call as the user: a body, when given, goes as JSON; extra headers (an Idempotency-Key)
    // follow the user's.
    Fetched call(const FakeHeaders &user, const QByteArray &method, const QString &path, const Json &body = nullptr,
                 const FakeHeaders &extra = {}) {
        FakeHeaders headers = user;
        for (const auto &header : extra) headers.push_back(header);
        if (!body.is_null()) headers.push_back({"Content-Type", "application/json"});
        return wait(fetch(manager, method, server.url(path), body.is_null() ? QByteArray() : json::dumpBytes(body), headers));
    }
    // The same call's reply as JSON (null when it is not JSON).
    Json reply(const FakeHeaders &user, const QByteArray &method, const QString &path, const Json &body = nullptr,
               const FakeHeaders &extra = {}) {
        return json::decode(call(user, method, path, body, extra).body).value_or(Json());
    }
};

} // namespace testing_support
