#pragma once
// Whether a finance page's path is a safe address inside the workspace. The catalog lists, and
// the screen opens, only pages whose path passes: a path from the server must never lead to
// another host, another scheme or a path the server did not mean (a backslash, a blank or a bad
// escape that a browser or a router would read differently).

#include <QString>
#include <QUrl>
#include <optional>

namespace finance {

// The path resolved against the workspace base address, when the path starts with one "/" (not
// "//"), holds no backslash, no character up to U+0020 and no "%" without two hexadecimal digits
// after it, and the result is on the workspace's origin; otherwise none (also when the path or
// the base address does not parse).
std::optional<QUrl> financeUri(const QString &base, const QString &path);
// Whether the address is http(s), carries no user information, and has the scheme, host and port
// of the workspace base address.
bool financeSameOrigin(const QString &base, const QUrl &address);

} // namespace finance
