/*
 * Builds the addresses and JSON bodies of group requests, sends them through the session's API
 * client, and shapes group and member rows for display. The path helpers extend one conversation
 * path, so the picture requests and the member paths all hang below it. Creating posts to the
 * channel collection and unwraps the "conversation" object of the reply, as updating does, while
 * the picture calls hand back the whole reply. No state is kept between calls, and a failed
 * request throws to whoever awaits the task.
 */
#include "core/chat/chat_groups.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

namespace chat_groups {

QString conversationPath(int64_t conversationId) { return chat_paths::conversation(conversationId); }
QString membersPath(int64_t conversationId) { return conversationPath(conversationId) + QStringLiteral("/members"); }
// For conversation 7 and user 31 this appends "/members" and then "/31" to the path of
// conversation 7.
QString memberPath(int64_t conversationId, int64_t userId) {
    return membersPath(conversationId) + QLatin1Char('/') + QString::number(userId);
}
QString imagePath(int64_t conversationId) { return conversationPath(conversationId) + QStringLiteral("/image"); }
QString leavePath(int64_t conversationId) { return conversationPath(conversationId) + QStringLiteral("/leave"); }

const QList<HistoryScope> &historyScopes() {
    // Built on the first call and shared afterwards, so the returned reference stays valid for
    // callers that keep it.
    static const QList<HistoryScope> scopes{{"all", "All conversation history"},
                                            {"last_30d", "Last 30 days"},
                                            {"last_7d", "Last 7 days"},
                                            {"none", "New messages only"}};
    return scopes;
}

QCoro::Task<Json> createGroup(Session &session, QString name, QString topic, QString visibility, QList<int64_t> memberIds) {
    // Starting from an explicit array makes an empty member list go out as [] and not as null.
    Json ids = Json::array();
    for (const int64_t id : memberIds) ids.push_back(id);
    Json body{{"name", json::fromQString(name)},
              {"topic", json::fromQString(topic)},
              {"visibility", json::fromQString(visibility)},
              {"member_ids", std::move(ids)}};
    RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    const Json reply = co_await session.client().request(QString::fromLatin1(kChannelsPath), std::move(options));
    co_return JsonValues(reply).obj("conversation");
}

QCoro::Task<Json> updateGroup(Session &session, int64_t conversationId, Json body) {
    RequestOptions options{.method = QStringLiteral("PATCH"), .body = std::move(body)};
    const Json reply = co_await session.client().request(conversationPath(conversationId), std::move(options));
    co_return JsonValues(reply).obj("conversation");
}

QCoro::Task<Json> setGroupImage(Session &session, int64_t conversationId, QString fileName, QByteArray bytes,
                                ProgressCallback onProgress) {
    auto upload = session.client().uploadFile(imagePath(conversationId), QStringLiteral("image"), fileName, std::move(bytes),
                                              std::move(onProgress));
    co_return co_await std::move(upload);
}

QCoro::Task<Json> removeGroupImage(Session &session, int64_t conversationId) {
    RequestOptions options{.method = QStringLiteral("DELETE")};
    co_return co_await session.client().request(imagePath(conversationId), std::move(options));
}

Json chosenGroup(const Json &group) {
    Json chosen = api::object(group);
    // "name" stays in the copy beside the new "title", and the caller's group is left unchanged.
    chosen["title"] = JsonValues(group).textUtf8("name");
    chosen["type"] = "channel";
    return chosen;
}

QString openGroupSubtitle(const Json &group) {
    const JsonValues values(group);
    QString subtitle = QString::number(values.number("member_count")) + QStringLiteral(" members");
    const QString topic = values.text("topic");
    // The separator comes with the topic, so a group of 12 without one reads "12 members", and
    // with the topic "Design" it reads "12 members · Design".
    if (!topic.isEmpty()) subtitle += QStringLiteral(" · ") + topic;
    return subtitle;
}

QList<std::pair<QString, QString>> memberMenu(const Json &member, bool canManage, bool canManageMembers, int64_t selfId) {
    const JsonValues values(member);
    QList<std::pair<QString, QString>> entries;
    if (canManage) {
        // The value of a role entry is the role to change to, not the present one. The user's own
        // row gets this entry too; just removal is held back there.
        if (values.text("role") == QLatin1String("owner")) entries.append({QStringLiteral("Make member"), QStringLiteral("member")});
        else entries.append({QStringLiteral("Make owner"), QStringLiteral("owner")});
    }
    if (canManageMembers && values.number("user_id") != selfId) entries.append({QStringLiteral("Remove"), QStringLiteral("remove")});
    return entries;
}

} // namespace chat_groups
