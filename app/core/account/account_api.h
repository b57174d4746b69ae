#pragma once
// The account's own server paths (the signed-in user's record, signing in and out) and the one
// call the Me page's connection test makes.

#include <QtGlobal>
#include <qcoro/qcorotask.h>

class Session;

namespace account_api {

// GET: the signed-in user's record ("me"): the user, the workspace, its modules and gates.
inline constexpr auto kMePath = "/api/v1/me";
inline constexpr auto kLoginPath = "/api/v1/auth/login";
inline constexpr auto kLogoutPath = "/api/v1/auth/logout";

// Reads the signed-in user's record once and completes with how long the round trip took on the
// session's clock, in milliseconds; fails as the request does.
QCoro::Task<qint64> connectionTest(Session &session);

} // namespace account_api
