#pragma once
// An account registry on fake time, with a real preferences store in a temporary folder and
// in-memory device tokens, signed in to one or more local test workspaces (the seeded users "demo",
// user 1, and "sam", user 2, password "demo"). Only for test areas that link the test workspace's
// routes.

#include "core/account/account_registry.h"
#include "core/account/session.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "memory_credentials.h"
#include "test_workspace.h"
#include "wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <string>

namespace testing_support {

// One local test workspace on its own loopback port.
struct Workspace {
    FakeWorkspaceServer server;
    TestWorkspace routes{server};
    QString base() const { return server.baseUrl(); }
    QString idOf(int64_t user) const { return account_registry::accountId(base(), user); }
    // From now on the "me" record says the workspace offers no calls.
    void withoutCalls() {
        server.route("GET", QStringLiteral("/api/v1/me"), [this](const FakeRequest &request) {
            const Json user = routes.userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            Json me = user["me"];
            me["settings"]["calls"]["available"] = false;
            return FakeReply::json(me);
        });
    }
};

struct SignedIn {
    SignedIn() = default;
    ~SignedIn() { shutDown(); }
    SignedIn(const SignedIn &) = delete;
    SignedIn &operator=(const SignedIn &) = delete;

    // The registry, made afresh (restored from what the store and the tokens hold).
    AccountRegistry &restored(AccountRegistry::Importer importer = {}) {
        shutDown();
        auth = std::make_unique<AccountRegistry>(
            store, credentials, std::move(importer),
            AccountRegistryOptions{.clock = &clock, .sessionOptions = [this] { return SessionOptions{.clock = &clock}; }});
        wait(auth->restore());
        return *auth;
    }
    // Signs a seeded user in (the registry is restored first when there is none).
    Session &signIn(Workspace &workspace, const QString &username = QStringLiteral("demo")) {
        if (!auth) restored();
        wait(auth->signIn(workspace.base(), username, QStringLiteral("demo")));
        // A sign-in that ends without a session (its store full or unwritable) fails here, by name,
        // rather than as a null session in whatever the caller does next.
        Session *session = auth->activeSession();
        if (!session) throw std::runtime_error("signing " + username.toStdString() + " in ended without a session");
        return *session;
    }
    // As quitting does: pending changes and drafts saved, every session closed, then the registry goes.
    void shutDown() {
        if (!auth) return;
        wait(auth->flush());
        for (const WorkspaceAccount &account : auth->accounts()) wait(account.session->close());
        auth.reset();
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir home;
    FakeClock clock;
    std::shared_ptr<PreferencesStore> store =
        wait(PreferencesStore::open(home.filePath(QStringLiteral("preferences.sqlite3"))));
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    std::unique_ptr<AccountRegistry> auth;
};

} // namespace testing_support
