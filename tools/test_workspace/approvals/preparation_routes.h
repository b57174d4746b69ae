#pragma once
// The approver's preparation of Sam's purchase request PR-0033 in the local test workspace: demo,
// who decides its first step, completes a form of every field type (fields that show under
// conditions on other answers, a document field) and compares three supplier quotes, one that Sam
// preferred. Answers, the quote choice, document uploads and removals are each recorded once per
// Idempotency-Key of the user: a repeated key gets the first reply again and changes nothing.
// Refusals: an empty budget code, an estimated cost sent as anything but decimal text, an unknown
// quote, a document that is empty or over 20 MB.

#include "core/base/json.h"

#include <cstdint>
#include <functional>
#include <string>

class FakeWorkspaceServer;
class TestWorkspace;

namespace preparation_routes {

// Whether the request waits for this user's decision now: (type, id, user name).
using Awaiting = std::function<bool(const std::string &, int64_t, const std::string &)>;
// The preparation record of a request as the user sees it (empty when it has none): (type, id,
// whether the user decides it now).
using Preparation = std::function<Json(const std::string &, int64_t, bool)>;

inline constexpr auto kType = "purchase_request";
inline constexpr int64_t kId = 33;
inline constexpr int64_t kMaxDocumentBytes = 20971520;

Preparation install(FakeWorkspaceServer &server, const TestWorkspace &workspace, Awaiting awaiting);

} // namespace preparation_routes
