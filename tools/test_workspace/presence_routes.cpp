/*
 * Answers the presence request by looking each requested id up in a fixed table, so nothing is
 * kept between requests and the reply depends on the query and the sign-in alone.
 */
#include "presence_routes.h"

#include "fake_workspace_server.h"
#include "test_workspace.h"

#include <QUrlQuery>

namespace presence_routes {

namespace {

// Sam is online, Alex away, Lina busy; anyone else is left out of the reply (offline).
const char *statusOf(int64_t userId) {
    switch (userId) {
    case 1: return "online";
    case 2: return "online";
    case 3: return "away";
    case 4: return "busy";
    default: return nullptr;
    }
}

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    server.route("GET", "/api/v1/chat/presence", [&workspace](const FakeRequest &request) {
        if (workspace.userOf(request).is_null()) return TestWorkspace::unauthenticated();
        Json presence = Json::object();
        const QUrlQuery query(request.query);
        // The key repeats once per person in the query. Text that is no number is skipped rather
        // than failing the whole request, and a repeated id just writes the same entry again.
        for (const QString &value : query.allQueryItemValues(QStringLiteral("user_ids[]"))) {
            bool ok = false;
            const int64_t id = value.toLongLong(&ok);
            if (!ok) continue;
            if (const char *status = statusOf(id)) presence[std::to_string(id)] = {{"status", status}};
        }
        return FakeReply::json({{"presence", presence}});
    });
}

} // namespace presence_routes
