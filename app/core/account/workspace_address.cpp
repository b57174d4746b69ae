/*
 * Asks the session's client at each call, so no copy is kept.
 */
#include "core/account/workspace_address.h"

#include "core/account/session.h"
#include "core/net/api_client.h"

namespace workspace_address {

QString of(const Session &session) { return session.client().base(); }

} // namespace workspace_address
