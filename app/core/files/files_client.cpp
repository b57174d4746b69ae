/*
 * Maps operations on library items to API requests and leaves the Json replies for the caller to
 * read. Calls that return a reply pass on the client's task directly, while writes without a
 * result go through send, which drops the reply. The download address is the one value interpreted
 * here: downloadAddress and documentBytes share a single check and differ in how they report an
 * address that fails it. No state is kept between calls, and a failed request reaches whoever
 * awaits the task.
 */
#include "core/files/files_client.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

#include <utility>

namespace files {

namespace {

// kFilesPath already ends in a slash, so file 7 with "download" gives "/api/v1/files/7/download".
QString filePath(int64_t fileId, const QString &what) {
    return QLatin1String(kFilesPath) + QString::number(fileId) + QLatin1Char('/') + what;
}

QCoro::Task<std::optional<QUrl>> checkedDownloadAddress(ApiClient &client, int64_t fileId) {
    auto asking = client.request(filePath(fileId, QStringLiteral("download")));
    const Json reply = co_await std::move(asking);
    // The request is awaited before the try, so its own failures reach the caller; only an
    // unusable address turns into none.
    try {
        co_return api::attachmentUri(JsonValues(reply).text("url"), client.base());
    } catch (const FormatException &) {
        // A link that is no address at all is as unusable as one with the wrong scheme.
        co_return std::nullopt;
    }
}

// Path, method and body are taken by value: the coroutine's frame then owns them, whatever happens
// to the caller's temporaries.
QCoro::Task<> send(Session &session, QString path, QString method, std::optional<Json> body = std::nullopt) {
    RequestOptions options{.method = std::move(method), .body = std::move(body)};
    co_await session.client().request(std::move(path), std::move(options));
}

} // namespace

QString invalidDownloadAddressMessage() { return QStringLiteral("The file download address is invalid."); }

QCoro::Task<Json> download(Session &session, int64_t fileId) {
    return session.client().request(filePath(fileId, QStringLiteral("download")));
}

QCoro::Task<std::optional<QUrl>> downloadAddress(Session &session, int64_t fileId) {
    return checkedDownloadAddress(session.client(), fileId);
}

QCoro::Task<QByteArray> documentBytes(ApiClient &client, int64_t fileId) {
    const std::optional<QUrl> address = co_await checkedDownloadAddress(client, fileId);
    // There are no bytes to return without an address, so none becomes an exception here, before
    // any fetch starts.
    if (!address) throw FormatException(invalidDownloadAddressMessage());
    auto fetching = client.plainBytes(*address);
    co_return co_await std::move(fetching);
}

QCoro::Task<Json> folderTree(Session &session) { return session.client().request(QLatin1String(kFolderTreePath)); }

// Shared by three calls: shareMembers reads this path, grantAccess posts to it and revokeAccess
// appends a member id.
QString sharePath(const LibraryItem &item) {
    return QStringLiteral("/api/v1/files/share/") + item.kind + QLatin1Char('/') + QString::number(item.id()) +
           QStringLiteral("/members");
}

QCoro::Task<Json> shareMembers(Session &session, LibraryItem item) { return session.client().request(sharePath(item)); }

QCoro::Task<Json> shareUsers(Session &session, QString text) {
    // Encoding keeps an "&" or "#" in the typed text inside the value of q instead of ending it.
    return session.client().request(QLatin1String(kShareUsersPath) + QStringLiteral("?q=") + query::formComponent(text));
}

QCoro::Task<Json> grantAccess(Session &session, LibraryItem item, int64_t userId, QString role) {
    RequestOptions options{.method = QStringLiteral("POST"),
                           .body = Json{{"user_id", userId}, {"role", json::fromQString(role)}}};
    return session.client().request(sharePath(item), std::move(options));
}

QCoro::Task<Json> revokeAccess(Session &session, LibraryItem item, int64_t memberId) {
    RequestOptions options{.method = QStringLiteral("DELETE")};
    return session.client().request(sharePath(item) + QLatin1Char('/') + QString::number(memberId), std::move(options));
}

QCoro::Task<Json> activity(Session &session, LibraryItem item) {
    return session.client().request(QStringLiteral("/api/v1/files/activity/%1/%2").arg(item.kind).arg(item.id()));
}

QCoro::Task<Json> versions(Session &session, int64_t fileId) {
    return session.client().request(filePath(fileId, QStringLiteral("versions")));
}

QCoro::Task<Json> comments(Session &session, int64_t fileId) {
    return session.client().request(filePath(fileId, QStringLiteral("comments")));
}

// The text is sent as given; any trimming or test for emptiness is up to the caller.
QCoro::Task<> addComment(Session &session, int64_t fileId, QString text) {
    return send(session, filePath(fileId, QStringLiteral("comments")), QStringLiteral("POST"),
                Json{{"body", json::fromQString(text)}});
}

QCoro::Task<> deleteComment(Session &session, int64_t fileId, int64_t commentId) {
    // The slash after "comments" lets the id follow: comment 3 of file 7 is
    // "/api/v1/files/7/comments/3".
    return send(session, filePath(fileId, QStringLiteral("comments/")) + QString::number(commentId),
                QStringLiteral("DELETE"));
}

QCoro::Task<> restoreVersion(Session &session, int64_t fileId, int64_t versionId) {
    // The reply is dropped, so a caller that shows the versions has to ask for them again.
    return send(session, filePath(fileId, QStringLiteral("versions/%1/restore").arg(versionId)), QStringLiteral("POST"));
}

} // namespace files
