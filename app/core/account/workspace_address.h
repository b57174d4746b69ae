#pragma once
// The address of the workspace an account talks to, for screens that show it ("Workspace", the
// accounts' rows, the switcher's host) or resolve a server's relative link against it
// (api::attachmentUri). Screens read it here rather than from the account's client, which only
// controllers and endpoint functions hold.
//
//     const std::optional<QUrl> link = api::attachmentUri(path, workspace_address::of(session));

#include <QString>

class Session;

namespace workspace_address {

// The client's base address, as the account was signed in to it ("https://example.org").
QString of(const Session &session);

} // namespace workspace_address
