#pragma once
// A signed-in "demo" on the local test workspace with the request areas' gates given per test (all
// four unless told), and a themed desktop window whose root navigator holds the page under test, so
// request pages open as the application's modal over it.

#include "core/account/session.h"
#include "signed_in.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QVBoxLayout>
#include <QWidget>

namespace requester_testing {

inline Json allGates() {
    return Json::array({"view-increment-requests-self", "view-bonus-requests-self", "view-manpower-requests-self",
                        "view-info-change-requests-self"});
}

struct SignedInRequester {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    Navigator *root = nullptr;

    explicit SignedInRequester(Json gates = allGates(), int width = 1280) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this, gates](const FakeRequest &request) {
            const Json user = workspace.routes.userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            Json me = user["me"];
            me["gates"] = gates;
            return FakeReply::json(me);
        });
        session = &signedIn.signIn(workspace);
        window.resize(width, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ~SignedInRequester() {
        delete root;
        theme::setPlatformForTesting(std::nullopt);
    }
    // Shows the page as the root navigator's first page.
    template <typename Page> Page *show(Page *page) {
        root = new Navigator(page, &window);
        window.layout()->addWidget(root);
        window.show();
        return page;
    }
    // The requests the server received with that method whose path ends so.
    QList<FakeRequest> received(const QByteArray &method, const QString &pathEnd) const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests()) {
            if (request.method == method && request.path.endsWith(pathEnd)) found.append(request);
        }
        return found;
    }
};

} // namespace requester_testing
