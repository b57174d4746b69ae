#pragma once
// The routes of the local test workspace on a FakeWorkspaceServer: password sign-in, the "me"
// record of the seeded users and sign-out. Tokens live in memory, so restarting the workspace signs
// every client out.

#include "fake_workspace_server.h"

#include <QHash>
#include <QString>

struct TestWorkspaceOptions {
    // The password of every seeded user.
    QString password = QStringLiteral("demo");
};

class TestWorkspace {
public:
    // Installs the routes on the server; both must live as long as the server answers.
    explicit TestWorkspace(FakeWorkspaceServer &server, TestWorkspaceOptions options = {});

    TestWorkspace(const TestWorkspace &) = delete;
    TestWorkspace &operator=(const TestWorkspace &) = delete;

    // The seeded user holding the request's bearer token, or null. Module routes (each in a file of
    // its own, installed from the constructor) answer 401 without one.
    Json userOf(const FakeRequest &request) const;
    static FakeReply unauthenticated();

private:
    FakeReply login(const FakeRequest &request);
    FakeReply me(const FakeRequest &request) const;
    FakeReply logout(const FakeRequest &request);

    TestWorkspaceOptions _options;
    Json _users;
    QHash<QByteArray, QString> _tokens; // token -> user name
};
