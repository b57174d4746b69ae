/*
 * Turns a photo link into a path on the workspace and downloads it through the session's client.
 * The path check comes first, so a refused link throws before any request is made.
 */
#include "core/requester/profile_photo.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

namespace profile_photo {

std::optional<QString> workspacePath(const QString &link, const QString &workspace) {
    std::optional<QUrl> address;
    try {
        address = api::attachmentUri(link, workspace);
    } catch (const FormatException &) {
        return std::nullopt;
    }
    const QUrl base(workspace);
    // Scheme and host compare without regard to case. A port that is not written reads as -1, so
    // an explicit :443 does not match an omitted one.
    if (!address || address->scheme().toLower() != base.scheme().toLower() ||
        address->host().toLower() != base.host().toLower() || address->port(-1) != base.port(-1))
        return std::nullopt;
    // Resolved, the path has no dot segments left; an encoded one stays encoded and is sent as is.
    const QString path = address->path(QUrl::FullyEncoded);
    // The closing slash matters: "/api/v10/x" must not pass.
    if (!path.startsWith(QLatin1String("/api/v1/"))) return std::nullopt;
    return address->hasQuery() ? path + QLatin1Char('?') + address->query(QUrl::FullyEncoded) : path;
}

QCoro::Task<QByteArray> bytes(Session &session, QString link) {
    ApiClient &client = session.client();
    const std::optional<QString> path = workspacePath(link, client.base());
    if (!path) throw FormatException(QStringLiteral("This picture cannot be shown."));
    co_return co_await client.bytes(*path);
}

} // namespace profile_photo
