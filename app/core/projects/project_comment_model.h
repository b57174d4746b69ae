#pragma once
// A task's discussion as a flat list model: every comment of the "conversation" tree in reading
// order (a comment, then its replies, depth first), each row with its depth. A new task reply
// becomes removes, inserts, moves and changes of single rows (KeyedListModel), so an open
// discussion keeps its scroll position and focus across the reload after every write.
//
// The tree is walked without recursion, so no depth of nesting can exhaust the stack; missing or
// unusable keys read as the lenient readers' defaults (JsonValues), a "replies" that is not a list
// has no replies. Rows are keyed by the comment's "id"; a comment without a usable id, or with an
// id seen before in the same reply, is keyed by its place in the tree instead.

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace project_comments {

// "created_at" with its first "T" replaced by a space, cut to 16 characters.
QString commentTime(const QString &createdAt);

} // namespace project_comments

class ProjectCommentModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // qint64, 0 when the comment has none
        DepthRole,                 // 0 for a top-level comment
        AuthorRole,
        TimeRole,
        QuoteAuthorRole,
        QuoteExcerptRole,
        HasQuoteRole,
        EditedRole,
        FileNamesRole,     // QStringList
        ReactionsRole,     // QStringList: "<emoji> <count>"
        CanEditRole,
        CanDeleteRole,
        RevisionRole,      // changes whenever the row's comment changes (for painted layouts)
    };

    explicit ProjectCommentModel(QObject *parent = nullptr);

    // Brings the rows to the conversation (the task's list of top-level comments).
    void setConversation(const Json &conversation);

    // The comment of a row, without its "replies".
    const Json &comment(int row) const { return _rows[size_t(row)].comment; }
    int depth(int row) const { return _rows[size_t(row)].depth; }
    // The row of a comment id, or -1.
    int rowOf(int64_t id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString key;
        int64_t id = 0;
        int depth = 0;
        Json comment;
        quint64 revision = 0;
        QString accessible;
    };
    Row makeRow(QString key, int depth, Json comment);

    std::vector<Row> _rows;
    quint64 _revision = 0;
};
