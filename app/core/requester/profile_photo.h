#pragma once
// The profile photo a request shows (the one on record, "current_url"): the server's link is
// resolved against the workspace (api::attachmentUri) and fetched only when it lies on the
// workspace's own origin, under its API, with the account's token. A link elsewhere is not
// fetched at all: the token never leaves the workspace, and no other host learns who looks.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace profile_photo {

// The API path (with its query) of a photo link on the workspace's origin, or none for a blank or
// malformed link, another scheme, user information, another host or port, or a path outside the API.
std::optional<QString> workspacePath(const QString &link, const QString &workspace);

// The photo's bytes; fails with FormatException for a link workspacePath refuses, and as the
// download fails.
QCoro::Task<QByteArray> bytes(Session &session, QString link);

} // namespace profile_photo
