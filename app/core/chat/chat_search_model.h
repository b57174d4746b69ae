#pragma once
// The hits of one chat search category as a list model: one row per hit id, with the texts a row
// shows (title, excerpt, detail line), its avatar, and whether it is the hit opened last or being
// opened. A new query or category is a new list (a reset); opening marks change single rows.

#include "core/base/json.h"

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

enum class ChatSearchCategory { messages, people, groups };

namespace chat_search {
// "messages", "people", "groups": the names used in keys.
QString name(ChatSearchCategory category);
// "Messages", "People", "Groups".
QString label(ChatSearchCategory category);
// The number of hits from which the list may have been cut: 30 messages, 25 people, none for groups.
std::optional<int> limit(ChatSearchCategory category);
} // namespace chat_search

class ChatSearchResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // "people:12"
        IdRole,                     // qint64
        TitleRole,                  // also the display role
        ExcerptRole,                // empty when none
        DetailRole,
        AvatarNameRole,
        AvatarUrlRole,
        GroupRole,                  // bool: group avatar
        MembersRole,                // the group's "member_avatars" (JSON text)
        OpenedRole,                 // bool
        OpeningRole,                // bool
        QueryRole,                  // the query the row matched
    };

    struct Row {
        QString key;
        int64_t id = 0;
        Json record;
        QString title;
        QString excerpt;
        QString detail;
        QString avatarName;
        QString avatarUrl;
        bool group = false;
    };

    explicit ChatSearchResultModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new list: the hits of the category for the query. scoped: a search inside one conversation
    // (message rows are titled by their author); userId: the signed-in user (their own person row
    // reads "Notes to self").
    void setResults(ChatSearchCategory category, const QString &query, bool scoped, int64_t userId, const Json &hits);
    void setOpening(const std::optional<QString> &key);
    void setOpened(const std::optional<QString> &key);

    ChatSearchCategory category() const { return _category; }
    const QString &query() const { return _query; }
    const Row &row(int row) const { return _rows[static_cast<size_t>(row)]; }
    std::optional<int> rowOf(const QString &key) const;

    // What a row shows, from a hit record.
    static Row describe(ChatSearchCategory category, const QString &query, bool scoped, int64_t userId, const Json &hit);

private:
    void markRow(const std::optional<QString> &key, int role);

    ChatSearchCategory _category = ChatSearchCategory::messages;
    QString _query;
    std::vector<Row> _rows;
    std::optional<QString> _opening;
    std::optional<QString> _opened;
};
