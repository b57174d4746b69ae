#pragma once
// The records of the local test workspace, kept in one place so that each new screen adds what it
// shows here.

#include "core/base/json.h"

namespace seed {

// The workspace's display name.
inline constexpr auto kBrand = "Orvel Test Workspace";

// Every seeded user, each {"username": ..., "me": the record "/api/v1/me" answers for that user}.
// All of them sign in with the workspace's one password.
Json users();

} // namespace seed
