/*
 * Backs a chat's views with rows that point into a shared message list instead of copying from it.
 * setMessages gives each message a unique key, matches old rows to new ones by key, then swaps the
 * list, rebuilds the key index and announces the changed rows, in that order. The lookups and
 * data() read through the row pointers, so _list has to stay alive as long as the rows do.
 */
#include "core/chat/message_model.h"

#include "core/base/api.h"

#include <algorithm>

namespace {

// Static, so that message() can return a reference even for a row that doesn't exist.
const Json &emptyMessage() {
    static const Json empty = Json::object();
    return empty;
}

} // namespace

MessageModel::MessageModel(QObject *parent) : KeyedListModel(parent) {}

QString MessageModel::keyOf(const Json &message) {
    const JsonValues values(message);
    const QString ref = values.text("client_ref");
    if (!ref.isEmpty()) return QStringLiteral("client:") + ref;
    return QString::number(values.number("id"));
}

void MessageModel::setMessages(SharedJson messages) {
    // A null or non-array list is treated as an empty one, so the rows go away and the list
    // reference below is still valid.
    static const SharedJson none = json::share(Json::array());
    if (!messages || !messages->is_array()) messages = none;
    const Json &list = *messages;
    // The keys of the new list; a key seen twice (two copies claiming one reference) takes the id.
    std::vector<QString> keys;
    keys.reserve(list.size());
    QHash<QString, int> wanted;
    wanted.reserve(static_cast<qsizetype>(list.size()));
    for (const Json &message : list) {
        QString key = keyOf(message);
        // Two messages with the reference "a" and ids 5 and 6 get "client:a" and "client:a#6";
        // another copy with id 6 gets "client:a#6+". Unique keys keep the row matching and _byKey
        // one to one.
        if (wanted.contains(key)) key += QLatin1Char('#') + QString::number(JsonValues(message).number("id"));
        while (wanted.contains(key)) key += QLatin1Char('+');
        wanted.insert(key, static_cast<int>(keys.size()));
        keys.push_back(std::move(key));
    }

    // Rows that stay take their new message, with a new revision when it differs. Until every row
    // reads the new list, the old one stays: the views may read rows while they change.
    std::vector<int> changed;
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; },
        [&](int i) { return Row{keys[static_cast<size_t>(i)], &list[static_cast<size_t>(i)], _nextRevision++}; },
        [&](int i) {
            Row &existing = _rows[static_cast<size_t>(i)];
            const Json &incoming = list[static_cast<size_t>(i)];
            // Compares contents, not addresses, while _list still holds the old message. The
            // pointer moves on even when nothing changed, because the old list is released below.
            const bool same = *existing.message == incoming;
            existing.message = &incoming;
            if (same) return;
            // New rows draw from the same counter, which only grows, so a revision number is not
            // used twice within the model.
            existing.revision = _nextRevision++;
            changed.push_back(i);
        });
    // The old list may go only now, when the kept rows point into the new one.
    _list = std::move(messages);
    // Until this call rowOfKey still answers with the old positions. It runs before dataChanged so
    // that handlers of that signal find the current rows.
    rebuildIndex();

    // Neighbouring rows share one signal: changed rows 2, 3, 4 and 7 give one for 2 to 4 and one
    // for 7.
    for (size_t i = 0; i < changed.size();) {
        size_t end = i + 1;
        while (end < changed.size() && changed[end] == changed[end - 1] + 1) ++end;
        Q_EMIT dataChanged(index(changed[i]), index(changed[end - 1]));
        i = end;
    }
}

void MessageModel::rebuildIndex() {
    _byKey.clear();
    _byKey.reserve(static_cast<qsizetype>(_rows.size()));
    for (size_t row = 0; row < _rows.size(); ++row) _byKey.insert(_rows[row].key, static_cast<int>(row));
}

const Json &MessageModel::message(int row) const {
    if (row < 0 || row >= rowCount()) return emptyMessage();
    return *_rows[static_cast<size_t>(row)].message;
}

QString MessageModel::key(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return _rows[static_cast<size_t>(row)].key;
}

int MessageModel::rowOfKey(const QString &key) const {
    return _byKey.value(key, -1);
}

int MessageModel::rowOfId(int64_t id) const {
    // A linear scan, because the index holds keys only and a message with a "client_ref" isn't
    // keyed by its id.
    for (int row = 0; row < rowCount(); ++row) {
        if (JsonValues(*_rows[static_cast<size_t>(row)].message).number("id") == id) return row;
    }
    return -1;
}

int MessageModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant MessageModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[static_cast<size_t>(index.row())];
    const JsonValues values(*row.message);
    switch (role) {
    case Qt::DisplayRole: return values.text("body");
    case Qt::AccessibleTextRole: {
        const QString author = JsonValues(values.value("author")).text("name");
        // With author "Ann" and body "Hello" a queued message reads "Ann: Hello (Sending…)"; once
        // it has a "failed" text, that text takes the place of "Sending…".
        QString text = author.isEmpty() ? values.text("body") : author + QStringLiteral(": ") + values.text("body");
        if (values.flag("_pending")) {
            const QString failed = values.text("failed");
            text += failed.isEmpty() ? QStringLiteral(" (Sending…)") : QStringLiteral(" (") + failed + QLatin1Char(')');
        }
        return text;
    }
    case KeyRole: return row.key;
    case RevisionRole: return row.revision;
    case IdRole: return qint64(values.number("id"));
    case PendingRole: return values.flag("_pending");
    case FailedRole: return values.text("failed");
    case ClientRefRole: return values.text("client_ref");
    case AuthorIdRole: return qint64(JsonValues(values.value("author")).number("id"));
    case AuthorNameRole: return JsonValues(values.value("author")).text("name");
    case AuthorAvatarUrlRole: return JsonValues(values.value("author")).text("avatar_url");
    case CreatedAtRole: return values.text("created_at");
    default: return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const {
    // Starts from the base names so that the standard roles keep theirs.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(RevisionRole, "revision");
    names.insert(IdRole, "id");
    names.insert(PendingRole, "pending");
    names.insert(FailedRole, "failed");
    names.insert(ClientRefRole, "clientRef");
    names.insert(AuthorIdRole, "authorId");
    names.insert(AuthorNameRole, "authorName");
    names.insert(AuthorAvatarUrlRole, "authorAvatarUrl");
    names.insert(CreatedAtRole, "createdAt");
    return names;
}
