#pragma once
// The files module's calls beside the listing (FilesController): a library document's download
// address and bytes, the folder tree the choosers offer, who has access to an item, and an item's
// activity, versions and comments. Each fails as its request does.

#include "core/base/json.h"
#include "core/files/library_item.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

namespace files {

inline constexpr auto kFilesPath = "/api/v1/files/";
inline constexpr auto kFolderTreePath = "/api/v1/files/folder-tree";
// GET ?q=: the people access can be given to (the reply's "users").
inline constexpr auto kShareUsersPath = "/api/v1/files/share/users";

// "The file download address is invalid."
QString invalidDownloadAddressMessage();

// The document's download details (the reply: "url" and what the viewer shows of it).
QCoro::Task<Json> download(Session &session, int64_t fileId);
// The document's download address: "url" of its download details, checked with
// api::attachmentUri; none when the address fails the check.
QCoro::Task<std::optional<QUrl>> downloadAddress(Session &session, int64_t fileId);
// The download address as above (one that fails the check is a FormatException with the message
// above), fetched without the token (ApiClient::plainBytes).
QCoro::Task<QByteArray> documentBytes(ApiClient &client, int64_t fileId);

// Every folder the user may move or copy into (the reply).
QCoro::Task<Json> folderTree(Session &session);

// Access to an item: the reply of its members ("members", "roles", "can_manage"); a grant or a
// revocation answers with the new "members".
QString sharePath(const LibraryItem &item);
QCoro::Task<Json> shareMembers(Session &session, LibraryItem item);
// The people matching the text (form-encoded): the reply.
QCoro::Task<Json> shareUsers(Session &session, QString text);
QCoro::Task<Json> grantAccess(Session &session, LibraryItem item, int64_t userId, QString role);
QCoro::Task<Json> revokeAccess(Session &session, LibraryItem item, int64_t memberId);

// An item's details: its activity (a folder's or a document's), a document's versions and its
// comments, each the reply.
QCoro::Task<Json> activity(Session &session, LibraryItem item);
QCoro::Task<Json> versions(Session &session, int64_t fileId);
QCoro::Task<Json> comments(Session &session, int64_t fileId);
QCoro::Task<> addComment(Session &session, int64_t fileId, QString text);
QCoro::Task<> deleteComment(Session &session, int64_t fileId, int64_t commentId);
// Makes a new current version from the version.
QCoro::Task<> restoreVersion(Session &session, int64_t fileId, int64_t versionId);

} // namespace files
