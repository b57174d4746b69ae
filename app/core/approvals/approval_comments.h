#pragma once
// The discussion under a request: its comments as a list model, and the sender of new ones.
//
// Comments carry no id, so the model keeps them by position: a new list from the server changes
// the rows that differ and inserts or removes at the end, which is how a discussion grows.
//
// The sender is one write for the life of its view: a post whose outcome stayed unknown keeps its
// request id, so "Retry comment" repeats the very same post and the server can recognise it. While
// that outcome is unknown nothing else may be posted.

#include "core/base/json.h"
#include "core/net/business_write.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class Session;

namespace approval_comments {

inline constexpr int kMaxLength = 4000;
inline constexpr auto kEveryone = "everyone";
inline constexpr auto kApproversOnly = "approvers_only";
inline constexpr auto kPosted = "Comment posted.";
inline constexpr auto kInternalRevoked =
    "You no longer have permission to post approvers-only comments. Your draft has not been shared.";
inline constexpr auto kUnconfirmed = "The server response was not received. Retry to confirm this same action, or check "
                                     "your request history before starting another.";

// Only salary increments take new comments, and only from users the record allows.
bool canComment(const Json &record);
// The trimmed text has 1 to kMaxLength characters (user-perceived ones, as the input counts them).
bool postable(const QString &text);
// "dd MMM yyyy, HH:mm" in local time, or the text unchanged when it is not an ISO-8601 time.
QString commentTime(const QString &text);

} // namespace approval_comments

class ApprovalCommentsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        AuthorRole = Qt::UserRole + 1,
        AvatarUrlRole,
        MineRole,
        ApproversOnlyRole,
        EditedRole, // edited and not deleted
        DeletedRole,
        BodyRole,   // "This comment was deleted." for a deleted one
        TimeRole,   // commentTime of "created_at", "" without one
    };

    explicit ApprovalCommentsModel(QObject *parent = nullptr);

    // The record's "comments" list, in the order received.
    void setComments(const Json &comments);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString author;
        QString avatarUrl;
        bool mine = false;
        bool approversOnly = false;
        bool edited = false;
        bool deleted = false;
        QString body;
        QString time;
        bool operator==(const Row &) const = default;
    };
    static Row rowOf(const Json &comment);

    QList<Row> _rows;
};

class ApprovalCommentSender : public QObject {
    Q_OBJECT
public:
    explicit ApprovalCommentSender(QObject *parent = nullptr);

    QString visibility() const { return _visibility; }
    void setVisibility(const QString &visibility);
    QString error() const { return _error; }
    QString success() const { return _success; }
    bool posting() const { return _posting; }
    bool uncertain() const { return _write.uncertain(); }
    // The request id of the post whose outcome is unknown, or none.
    std::optional<QString> requestId() const { return _write.requestId(); }

    // Posts the text to the record's discussion with the chosen visibility. Does nothing while a
    // post runs, when not enabled, for a closed session, a text that cannot be posted or a record
    // the user cannot comment on. onPosted runs after a confirmed post while the sender lives.
    QCoro::Task<> post(Session &session, Json record, QString text, bool enabled, std::function<void()> onPosted = {});

Q_SIGNALS:
    void changed();

private:
    BusinessWrite _write;
    QString _visibility = QString::fromLatin1(approval_comments::kEveryone);
    QString _error;
    QString _success;
    bool _posting = false;
};
