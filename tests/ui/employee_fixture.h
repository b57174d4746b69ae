#pragma once
// A signed-in "demo" on the local test workspace holding the seven staff-records gates (unless
// told otherwise), with the records documents served from `documents` by area id, the acknowledge
// and claim writes answered by `onWrite`, and a themed desktop window whose root navigator holds
// the screen under test.

#include "core/account/session.h"
#include "core/base/json.h"
#include "signed_in.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QHash>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

namespace employee_testing {

inline Json allGates() {
    return Json::array({"view-my-payslips", "view-benefits-self", "view-warnings-self", "view-learning-self",
                        "view-shifts-self", "view-contracts-self", "view-appraisals-self"});
}

struct SignedInEmployee {
    // Before the server, so they outlive the requests it still answers while the account signs out.
    // The document each area's GET answers with, by area id; an area without one answers 404.
    QHash<QString, Json> documents;
    // Replaces the GET's answer when set (a failure, a delay).
    std::function<FakeReply(const QString &area)> onRead;
    // The answer to acknowledge and claim; by default 200 with {}.
    std::function<FakeReply(const FakeRequest &request)> onWrite;
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    Navigator *root = nullptr;

    explicit SignedInEmployee(Json gates = allGates(), int width = 1280) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this, gates](const FakeRequest &request) {
            const Json user = workspace.routes.userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            Json me = user["me"];
            me["gates"] = gates;
            return FakeReply::json(me);
        });
        workspace.server.route("GET", QStringLiteral("/api/v1/me/*"), [this](const FakeRequest &request) {
            const QString area = request.path.section(QLatin1Char('/'), -1);
            if (onRead) return onRead(area);
            if (!documents.contains(area)) return FakeReply::json({{"message", "Not found."}}, 404);
            return FakeReply::json(documents.value(area));
        });
        const auto write = [this](const FakeRequest &request) {
            return onWrite ? onWrite(request) : FakeReply::json(Json::object());
        };
        workspace.server.route("POST", QStringLiteral("/api/v1/me/*/*/acknowledge"), write);
        workspace.server.route("POST", QStringLiteral("/api/v1/me/shifts/*/claim"), write);
        session = &signedIn.signIn(workspace);
        window.resize(width, 820);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ~SignedInEmployee() {
        delete root;
        theme::setPlatformForTesting(std::nullopt);
    }
    template <typename Page> Page *show(Page *page) {
        root = new Navigator(page, &window);
        window.layout()->addWidget(root);
        window.show();
        return page;
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
    // The requests the server received with that method whose path ends so.
    QList<FakeRequest> received(const QByteArray &method, const QString &pathEnd) const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests()) {
            if (request.method == method && request.path.endsWith(pathEnd)) found.append(request);
        }
        return found;
    }
    // The acknowledge and claim writes the server received.
    QList<FakeRequest> writes() const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests()) {
            if (request.method == "POST" && request.path.startsWith(QLatin1String("/api/v1/me/"))) found.append(request);
        }
        return found;
    }
};

} // namespace employee_testing
