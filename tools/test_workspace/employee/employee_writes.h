#pragma once
// What the self-review and agreement routes share: who is calling, and a write that is done once
// per Idempotency-Key and whose reply the fault "employee-drop-reply" may cut off.

#include "core/base/json.h"
#include "fake_workspace_server.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class TestWorkspace;

namespace employee_writes {

struct Caller {
    int64_t id = 0;
    std::optional<FakeReply> refused;
};

// The signed-in user; 403 when a gate is named and the user does not hold it.
Caller callerOf(const TestWorkspace &workspace, const FakeRequest &request, const char *gate = nullptr);

FakeReply refusal(int status, const char *code, const char *message);

// The first reply of every key that succeeded, by user and key.
using Replies = std::map<std::pair<int64_t, QByteArray>, FakeReply>;

// Does the write once per key: a key that already succeeded gets its first reply again without the
// write being done again. A write that succeeded has its reply dropped while the fault is armed.
FakeReply once(Replies &replies, TestWorkspace &workspace, const FakeRequest &request, int64_t userId,
               const std::function<FakeReply()> &write);

} // namespace employee_writes
