#pragma once
// The seeded users of the local test workspace. Each module folder grants them the module names and
// gates it needs (route_modules.h, RouteModule::grants); what is here is theirs whatever is built.

#include "core/base/json.h"

namespace seed {

// The workspace's display name.
inline constexpr auto kBrand = "Orvel Test Workspace";

// Every seeded user, each {"username": ..., "me": the record "/api/v1/me" answers for that user},
// with every module folder's grants. All of them sign in with the workspace's one password.
Json users();

} // namespace seed
