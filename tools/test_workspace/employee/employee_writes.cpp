/*
 * Identifies the caller and runs writes for the employee routes so that a repeated key does not
 * repeat the write. Handlers call callerOf() first and pass the id it yields to once().
 */
#include "employee_writes.h"

#include "employee_routes.h"
#include "core/base/api.h"
#include "test_workspace.h"

#include <algorithm>

namespace employee_writes {

Caller callerOf(const TestWorkspace &workspace, const FakeRequest &request, const char *gate) {
    const Json user = workspace.userOf(request);
    if (user.is_null()) return {.refused = TestWorkspace::unauthenticated()};
    // Without a gate, being signed in is enough.
    if (gate) {
        const Json &gates = JsonValues(user["me"]).value("gates");
        if (!gates.is_array() || std::find(gates.begin(), gates.end(), Json(gate)) == gates.end())
            return {.refused = refusal(403, "forbidden", "This application is unavailable for this account.")};
    }
    return {.id = JsonValues(user["me"]["user"]).number("id"), .refused = std::nullopt};
}

FakeReply refusal(int status, const char *code, const char *message) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

FakeReply once(Replies &replies, TestWorkspace &workspace, const FakeRequest &request, int64_t userId,
               const std::function<FakeReply()> &write) {
    const QByteArray key = request.header("Idempotency-Key");
    if (!key.isEmpty()) {
        const auto earlier = replies.find({userId, key});
        if (earlier != replies.end()) return earlier->second;
    }
    // Runs for a new key, for a request without one and for a key whose earlier tries were
    // refused, since refusals are not kept.
    FakeReply reply = write();
    const bool done = reply.status >= 200 && reply.status < 300;
    if (done && !key.isEmpty()) replies.emplace(std::pair{userId, key}, reply);
    // The full reply is stored before this, so a retry with the same key gets the answer the
    // client missed.
    if (done && workspace.takeFault(QString::fromLatin1(employee_routes::kDropReply))) return FakeReply::dropMidBody();
    return reply;
}

} // namespace employee_writes
