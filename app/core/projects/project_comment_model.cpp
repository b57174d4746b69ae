/*
 * Turns a tree of comments into keyed rows and serves them to views by role. flatten walks the
 * reply into a list of key, depth and comment; setConversation hands the keys to syncKeyedRows,
 * whose callbacks build new rows or refresh existing ones through makeRow. Texts needed for
 * accessibility are composed once per row there, while data reads the other texts from the stored
 * comment on request. The revision counter is shared by the whole model.
 */
#include "core/projects/project_comment_model.h"

#include "core/base/api.h"

#include <QSet>
#include <utility>

namespace project_comments {

// Sixteen characters of an ISO timestamp reach to the minute, so seconds and zone are cut off; a
// shorter text is kept whole.
QString commentTime(const QString &createdAt) {
    QString time = createdAt;
    const qsizetype t = time.indexOf(QLatin1Char('T'));
    if (t >= 0) time[t] = QLatin1Char(' ');
    return time.left(16);
}

} // namespace project_comments

namespace {

struct Flat {
    QString key;
    int depth = 0;
    Json comment; // without "replies"
};

// Depth first, without recursion and without copying a subtree (a copy of a JSON value recurses
// as deep as it is nested): a stack of (list, next index) frames pointing into the reply.
std::vector<Flat> flatten(const Json &conversation) {
    std::vector<Flat> flat;
    QSet<int64_t> seen;
    struct Frame {
        const Json *list;
        size_t next = 0;
        QString path;
    };
    // Each frame is one list being walked, so the stack holds the path from the top-level list to
    // the current one. The pointers refer into the conversation, which must stay unchanged until
    // the walk ends.
    std::vector<Frame> stack;
    if (conversation.is_array()) stack.push_back({&conversation, 0, QString()});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next >= frame.list->size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before any replies are pushed, so the frame resumes at the next
        // sibling once they are done.
        const size_t at = frame.next++;
        const Json &entry = (*frame.list)[at];
        const QString path = frame.path + QLatin1Char('.') + QString::number(at);
        // The comment's own keys; its replies are walked in place.
        Json comment = Json::object();
        const Json *replies = nullptr;
        if (entry.is_object()) {
            for (auto item = entry.begin(); item != entry.end(); ++item) {
                if (item.key() == "replies") replies = &item.value();
                else comment[item.key()] = item.value();
            }
        }
        // An id that does not parse as an integer counts as 0 and sends the row to a key made from
        // its place.
        const int64_t id = api::tryParseInteger(json::textForm(JsonValues(comment).value("id"))).value_or(0);
        QString key;
        // The first comment with an id gets the id key and a repeat gets its place, which keeps
        // the keys unique; the two prefixes stop them from colliding. The second reply of the
        // first comment has the path ".0.1" and so the key "at:.0.1". Such a key changes when
        // siblings are inserted before it.
        if (id > 0 && !seen.contains(id)) {
            seen.insert(id);
            key = QStringLiteral("id:") + QString::number(id);
        } else {
            key = QStringLiteral("at:") + path;
        }
        // The current list is itself on the stack, so a top-level comment has 1 - 1 = 0.
        const int depth = int(stack.size()) - 1;
        flat.push_back({std::move(key), depth, std::move(comment)});
        // `frame` may dangle once the stack grows.
        if (replies && replies->is_array() && !replies->empty()) stack.push_back({replies, 0, path});
    }
    return flat;
}

QStringList fileNames(const Json &comment) {
    QStringList names;
    for (const Json &file : api::rows(JsonValues(comment).value("files"))) names << JsonValues(file).text("name");
    return names;
}

QStringList reactions(const Json &comment) {
    QStringList labels;
    for (const Json &reaction : api::rows(JsonValues(comment).value("reactions"))) {
        const JsonValues values(reaction);
        labels << values.text("emoji") + QLatin1Char(' ') + QString::number(values.number("count"));
    }
    return labels;
}

} // namespace

ProjectCommentModel::ProjectCommentModel(QObject *parent) : KeyedListModel(parent) {}

// Takes the comment by value and reads everything it needs before moving it into the row. The
// accessible text joins author, time, reply level, quote, body, edited mark, file count and
// reactions in that order.
ProjectCommentModel::Row ProjectCommentModel::makeRow(QString key, int depth, Json comment) {
    Row row;
    row.key = std::move(key);
    row.depth = depth;
    const JsonValues values(comment);
    row.id = api::tryParseInteger(json::textForm(values.value("id"))).value_or(0);
    const QString author = JsonValues(values.obj("author")).text("name");
    QStringList parts{author.isEmpty() ? QStringLiteral("Unknown author") : author,
                      project_comments::commentTime(values.text("created_at"))};
    // Levels count from 1 while depth counts from 0, so a direct reply at depth 1 reads "reply,
    // level 2".
    if (depth > 0) parts << QStringLiteral("reply, level %1").arg(depth + 1);
    const Json quoted = values.obj("quoted");
    if (!quoted.empty()) parts << QStringLiteral("quoting ") + JsonValues(quoted).text("author_name");
    parts << values.text("body");
    if (values.flag("edited")) parts << QStringLiteral("Edited");
    const qsizetype files = api::rows(values.value("files")).size();
    if (files > 0) parts << (files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files));
    const QStringList reacted = reactions(comment);
    if (!reacted.isEmpty()) parts << QStringLiteral("reactions ") + reacted.join(QStringLiteral(", "));
    // A missing time or an empty body would otherwise leave two commas in a row.
    parts.removeAll(QString());
    row.accessible = parts.join(QStringLiteral(", "));
    row.comment = std::move(comment);
    // Counting across the model means a rebuilt row gets a number no earlier row had, so a layout
    // cached under the old revision cannot match.
    row.revision = ++_revision;
    return row;
}

void ProjectCommentModel::setConversation(const Json &conversation) {
    std::vector<Flat> incoming = flatten(conversation);
    std::vector<QString> keys;
    keys.reserve(incoming.size());
    for (const Flat &flat : incoming) keys.push_back(flat.key);
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; },
        [&](int i) {
            Flat &flat = incoming[size_t(i)];
            // The comment is moved out of incoming, so an index must not be built a second time or
            // compared after this.
            return makeRow(flat.key, flat.depth, std::move(flat.comment));
        },
        [&](int i) {
            Flat &flat = incoming[size_t(i)];
            Row &row = _rows[size_t(i)];
            // Depth is compared too, since a comment can keep its id and content yet sit at
            // another level. An unchanged row keeps its revision and emits nothing.
            if (row.depth == flat.depth && row.comment == flat.comment) return;
            row = makeRow(flat.key, flat.depth, std::move(flat.comment));
            const QModelIndex changed = index(i);
            Q_EMIT dataChanged(changed, changed);
        });
}

int ProjectCommentModel::rowOf(int64_t id) const {
    for (size_t i = 0; i < _rows.size(); ++i) {
        // Rows without a usable id hold 0, so asking for 0 must not find one of them. Where an id
        // is repeated, the first row wins.
        if (_rows[i].id == id && id > 0) return int(i);
    }
    return -1;
}

int ProjectCommentModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant ProjectCommentModel::data(const QModelIndex &index, int role) const {
    // Also rejects a row out of range, so the unchecked access to _rows below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    const JsonValues values(row.comment);
    switch (role) {
    case Qt::DisplayRole:
        return values.text("body");
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return row.accessible;
    case IdRole:
        // int64_t and qint64 can be distinct types, long and long long on 64-bit Linux, and the
        // variant has to hold the one the role promises.
        return QVariant::fromValue<qint64>(row.id);
    case DepthRole:
        return row.depth;
    case AuthorRole:
        return JsonValues(values.obj("author")).text("name");
    case TimeRole:
        return project_comments::commentTime(values.text("created_at"));
    case HasQuoteRole:
        return !values.obj("quoted").empty();
    case QuoteAuthorRole:
        return JsonValues(values.obj("quoted")).text("author_name");
    case QuoteExcerptRole:
        return JsonValues(values.obj("quoted")).text("excerpt");
    case EditedRole:
        return values.flag("edited");
    case FileNamesRole:
        return fileNames(row.comment);
    case ReactionsRole:
        return reactions(row.comment);
    case CanEditRole:
        return values.flag("can_edit");
    case CanDeleteRole:
        return values.flag("can_delete");
    case RevisionRole:
        return QVariant::fromValue<quint64>(row.revision);
    default:
        return {};
    }
}

// Only these four roles are added to the base names; the others are reached through data by their
// number.
QHash<int, QByteArray> ProjectCommentModel::roleNames() const {
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(DepthRole, "depth");
    names.insert(AuthorRole, "author");
    names.insert(TimeRole, "time");
    return names;
}
