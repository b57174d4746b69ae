/*
 * Shows a request's discussion as list rows and posts new comments to it. setComments turns each
 * JSON comment into a finished Row, with its fallback texts already filled in, so data only hands
 * fields out. The sender's post checks the draft and the record first, then sends through _write
 * and reports through _error, _success and _posting, announced by changed(). It suspends while the
 * server answers, so it looks at a guarded pointer to itself before touching members again.
 */
#include "core/approvals/approval_comments.h"

#include "core/account/session.h"
#include "core/approvals/approvals_api.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/text_rules.h"
#include "core/net/api_client.h"

#include <QLocale>

namespace approval_comments {

bool canComment(const Json &record) {
    const JsonValues values(record);
    return values.text("type") == QLatin1String("increment") && values.flag("can_comment");
}

bool postable(const QString &text) {
    const int length = text_rules::codePoints(text.trimmed());
    return length >= 1 && length <= kMaxLength;
}

QString commentTime(const QString &text) {
    const std::optional<QDateTime> time = api::isoTime(text);
    if (!time) return text;
    // A fixed locale keeps the month names English whatever the system language.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(time->toLocalTime(), QStringLiteral("dd MMM yyyy, HH:mm"));
}

} // namespace approval_comments

ApprovalCommentsModel::ApprovalCommentsModel(QObject *parent) : QAbstractListModel(parent) {}

ApprovalCommentsModel::Row ApprovalCommentsModel::rowOf(const Json &comment) {
    const JsonValues values(comment);
    const Json authorRecord = values.obj("author"); // JsonValues only refers to its record
    const JsonValues author(authorRecord);
    Row row;
    row.author = author.text("name").isEmpty() ? QStringLiteral("Unknown") : author.text("name");
    row.avatarUrl = author.text("avatar_url");
    row.mine = values.flag("mine");
    row.approversOnly = values.text("visibility") == QLatin1String(approval_comments::kApproversOnly);
    row.deleted = values.flag("deleted");
    row.edited = values.flag("edited") && !row.deleted;
    row.body = row.deleted ? QStringLiteral("This comment was deleted.") : values.text("body");
    row.time = values.text("created_at").isEmpty() ? QString() : approval_comments::commentTime(values.text("created_at"));
    return row;
}

void ApprovalCommentsModel::setComments(const Json &comments) {
    QList<Row> rows;
    for (const Json &comment : api::rows(comments)) rows.append(rowOf(comment));
    // With 3 rows held and 5 received, rows 0 to 2 are compared in place and 3 to 4 inserted; with
    // 5 held and 3 received, 3 to 4 are removed. An unchanged row emits nothing, so reloading the
    // same list leaves the views alone.
    const int common = int(std::min(rows.size(), _rows.size()));
    for (int at = 0; at < common; ++at) {
        if (_rows[at] == rows[at]) continue;
        _rows[at] = rows[at];
        Q_EMIT dataChanged(index(at), index(at));
    }
    if (rows.size() > _rows.size()) {
        // The range is inclusive, hence the - 1, and _rows may change size only between the begin
        // and end calls, or attached views fall out of step with the model.
        beginInsertRows({}, int(_rows.size()), int(rows.size()) - 1);
        _rows.append(rows.mid(common));
        endInsertRows();
    } else if (rows.size() < _rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(_rows.size()) - 1);
        _rows.resize(rows.size());
        endRemoveRows();
    }
}

// A valid parent is a row, and rows of a flat list have no children.
int ApprovalCommentsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant ApprovalCommentsModel::data(const QModelIndex &index, int role) const {
    // Refuses an invalid or out-of-range index before it is used to reach into _rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case BodyRole: return row.body;
    case Qt::AccessibleTextRole: {
        // The spoken order is author, marks, body, time, such as "Unknown, You, Edited, Looks
        // fine" for an edited comment of one's own without a name or time.
        QStringList said{row.author};
        if (row.mine) said << QStringLiteral("You");
        if (row.approversOnly) said << QStringLiteral("Approvers only");
        if (row.edited) said << QStringLiteral("Edited");
        said << row.body;
        if (!row.time.isEmpty()) said << row.time;
        return said.join(QStringLiteral(", "));
    }
    case AuthorRole: return row.author;
    case AvatarUrlRole: return row.avatarUrl;
    case MineRole: return row.mine;
    case ApproversOnlyRole: return row.approversOnly;
    case EditedRole: return row.edited;
    case DeletedRole: return row.deleted;
    case TimeRole: return row.time;
    default: return {};
    }
}

QHash<int, QByteArray> ApprovalCommentsModel::roleNames() const {
    // Starts from the base names so that the standard roles keep theirs.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{AuthorRole, "author"}, {AvatarUrlRole, "avatarUrl"}, {MineRole, "mine"},
                  {ApproversOnlyRole, "approversOnly"}, {EditedRole, "edited"}, {DeletedRole, "deleted"},
                  {BodyRole, "body"}, {TimeRole, "time"}});
    return names;
}

ApprovalCommentSender::ApprovalCommentSender(QObject *parent) : QObject(parent) {}

void ApprovalCommentSender::setVisibility(const QString &visibility) {
    // Whatever is not the approvers-only value becomes everyone, so _visibility holds one of two
    // texts and post can compare it exactly.
    const QString chosen = visibility == QLatin1String(approval_comments::kApproversOnly)
                               ? QString::fromLatin1(approval_comments::kApproversOnly)
                               : QString::fromLatin1(approval_comments::kEveryone);
    if (chosen == _visibility) return;
    _visibility = chosen;
    Q_EMIT changed();
}

QCoro::Task<> ApprovalCommentSender::post(Session &session, Json record, QString text, bool enabled,
                                          std::function<void()> onPosted) {
    QPointer self(this);
    if (_posting || !enabled || session.isClosed() || !approval_comments::postable(text) ||
        !approval_comments::canComment(record))
        co_return;
    const JsonValues values(record);
    if (_visibility == QLatin1String(approval_comments::kApproversOnly) && !values.flag("can_comment_internal")) {
        // The right went while the draft was written: nothing leaves the device.
        _error = QString::fromLatin1(approval_comments::kInternalRevoked);
        Q_EMIT changed();
        co_return;
    }
    QString path;
    try {
        // Built before _posting is set, so a refused type or id can return without anything to
        // undo.
        path = approvals_api::commentPath(values.text("type"), values.number("id"));
    } catch (const FormatException &error) {
        _error = error.message();
        Q_EMIT changed();
        co_return;
    }
    // Set before the first wait: a second call made while this one is suspended returns at the
    // top.
    _posting = true;
    _error.clear();
    _success.clear();
    Q_EMIT changed();
    BusinessWriteOptions options{.body = {{"body", text.trimmed().toStdString()}, {"visibility", _visibility.toStdString()}}};
    bool posted = false;
    QString failure;
    try {
        co_await _write.run(session.client(), path, std::move(options));
        posted = true;
    } catch (...) {
        // _write is a member, so it may be asked only while the sender still lives.
        if (self) failure = _write.uncertain() ? QString::fromLatin1(approval_comments::kUnconfirmed)
                                               : api::errorText(std::current_exception());
    }
    if (!self) co_return;
    if (posted) {
        _success = QString::fromLatin1(approval_comments::kPosted);
        // The callback runs with _posting still true, and it may destroy the sender, hence the
        // second look at self.
        if (onPosted) onPosted();
        if (!self) co_return;
    } else {
        _error = failure;
    }
    _posting = false;
    Q_EMIT changed();
}
