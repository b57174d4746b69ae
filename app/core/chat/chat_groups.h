#pragma once
// Group conversations on the workspace: creating one, its settings and picture, its members and
// their roles, the open groups anyone may join, and leaving. Paths and bodies only; the dialogs
// that send them live with the people screens. No request carries a request id.

#include "core/base/json.h"
#include "core/net/http.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

namespace chat_groups {

inline constexpr auto kChannelsPath = "/api/v1/chat/channels";
inline constexpr auto kOpenGroupsPath = "/api/v1/chat/channels/open";
// The largest group picture sent (4 MiB).
inline constexpr qint64 kMaxImageBytes = 4194304;

QString conversationPath(int64_t conversationId);
QString membersPath(int64_t conversationId);
QString memberPath(int64_t conversationId, int64_t userId);
QString imagePath(int64_t conversationId);
QString leavePath(int64_t conversationId);

// How much history a new member sees: (value, label) in the order offered.
struct HistoryScope {
    const char *value;
    const char *label;
};
const QList<HistoryScope> &historyScopes();

// The two visibilities of a group, (value, label); the directory and the editor word "open"
// differently.
inline constexpr auto kPrivate = "private";
inline constexpr auto kOpen = "open";

// Creates a group with the members (ids in the order chosen); gives its "conversation".
QCoro::Task<Json> createGroup(Session &session, QString name, QString topic, QString visibility, QList<int64_t> memberIds);
// Saves name, topic and visibility (trimmed by the caller); gives the reply's "conversation".
QCoro::Task<Json> updateGroup(Session &session, int64_t conversationId, Json body);
// Sends a new picture as the multipart file "image"; gives the whole reply.
QCoro::Task<Json> setGroupImage(Session &session, int64_t conversationId, QString fileName, QByteArray bytes,
                                ProgressCallback onProgress = {});
QCoro::Task<Json> removeGroupImage(Session &session, int64_t conversationId);

// A group of the open list as a conversation entry: a copy with "title" its "name" and "type"
// "channel".
Json chosenGroup(const Json &group);
// The open list's subtitle: the member count, " members", and " · " with the topic when there is one.
QString openGroupSubtitle(const Json &group);

// The entries of a member's menu, (label, value): the role change when the user may manage, then
// "Remove" when the user may manage members and the member is someone else.
QList<std::pair<QString, QString>> memberMenu(const Json &member, bool canManage, bool canManageMembers, int64_t selfId);

} // namespace chat_groups
