#include "core/activity/activity_list_model.h"

#include "core/activity/activity_inbox.h"
#include "core/base/api.h"
#include "core/account/notification_target.h"

#include <QSet>
#include <algorithm>
#include <iterator>

namespace {

int64_t idOf(const Json &item) { return api::numberOf(JsonValues(item).value("id")); }

const Json &emptyMap() {
    static const Json empty = Json::object();
    return empty;
}

} // namespace

ActivityListModel::ActivityListModel(QObject *parent) : KeyedListModel(parent) {}

ActivityListModel::~ActivityListModel() = default;

ActivityListModel::Row ActivityListModel::makeRow(const Json &item) {
    const JsonValues values(item);
    Row row;
    row.id = idOf(item);
    row.item = item;
    row.title = activity::itemTitle(item);
    row.body = values.text("body");
    row.time = activity::activityDate(values.text("created_at"));
    row.read = activity::isRead(item);
    row.approval = notification_target::approvalRoute(values.text("url")).has_value();
    return row;
}

int ActivityListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

bool ActivityListModel::unread(const Row &row) const {
    if (row.read) return false;
    return !(_pending && (!_pending->id || *_pending->id == row.id));
}

QString ActivityListModel::accessibleName(const Row &row) const {
    return unread(row) ? row.title + QStringLiteral(", unread") : row.title;
}

QVariant ActivityListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return accessibleName(row);
    case IdRole:
        return qint64(row.id);
    case BodyRole:
        return row.body;
    case TimeRole:
        return row.time;
    case UnreadRole:
        return unread(row);
    case ApprovalRole:
        return row.approval;
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(TitleRole, "title");
    names.insert(BodyRole, "body");
    names.insert(TimeRole, "time");
    names.insert(UnreadRole, "unread");
    names.insert(ApprovalRole, "approval");
    return names;
}

Json ActivityListModel::items() const {
    Json items = Json::array();
    for (const Row &row : _rows) items.push_back(row.item);
    return items;
}

const Json &ActivityListModel::item(int row) const {
    if (row < 0 || row >= int(_rows.size())) return emptyMap();
    return _rows[size_t(row)].item;
}

int ActivityListModel::rowOf(int64_t id) const { return _index.value(id, -1); }

void ActivityListModel::reindex() {
    _index.clear();
    _index.reserve(qsizetype(_rows.size()));
    for (size_t row = 0; row < _rows.size(); ++row) _index.insert(_rows[row].id, int(row));
}

void ActivityListModel::assign(const Json &items) {
    // The maps to show, each id once, in order.
    std::vector<const Json *> incoming;
    QSet<int64_t> wanted;
    if (items.is_array()) {
        incoming.reserve(items.size());
        for (const Json &element : items) {
            if (!element.is_object()) continue;
            const int64_t id = idOf(element);
            if (wanted.contains(id)) continue;
            wanted.insert(id);
            incoming.push_back(&element);
        }
    }

    std::vector<int64_t> keys;
    keys.reserve(incoming.size());
    for (const Json *element : incoming) keys.push_back(idOf(*element));
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.id; }, [&](int i) { return makeRow(*incoming[size_t(i)]); },
        [&](int position) {
            // An unchanged map costs one comparison: nothing is parsed or formatted again.
            const Json &element = *incoming[size_t(position)];
            if (_rows[size_t(position)].item != element) update(position, makeRow(element));
        });
    reindex();
}

void ActivityListModel::update(int position, Row fresh) {
    Row &row = _rows[size_t(position)];
    const bool wasUnread = unread(row);
    QList<int> roles;
    if (fresh.title != row.title) roles << Qt::DisplayRole << TitleRole;
    if (fresh.body != row.body) roles << BodyRole;
    if (fresh.time != row.time) roles << TimeRole;
    if (fresh.approval != row.approval) roles << ApprovalRole;
    row = std::move(fresh);
    if (unread(row) != wasUnread) roles << UnreadRole;
    if (roles.contains(TitleRole) || roles.contains(UnreadRole)) roles << Qt::AccessibleTextRole;
    if (roles.isEmpty()) return;
    const QModelIndex changed = index(position);
    Q_EMIT dataChanged(changed, changed, roles);
}

void ActivityListModel::append(const Json &items) {
    if (!items.is_array()) return;
    std::vector<Row> fresh;
    QSet<int64_t> seen;
    for (const Json &element : items) {
        if (!element.is_object()) continue;
        const int64_t id = idOf(element);
        if (_index.contains(id) || seen.contains(id)) continue;
        seen.insert(id);
        fresh.push_back(makeRow(element));
    }
    if (fresh.empty()) return;
    const int first = int(_rows.size());
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    for (Row &row : fresh) {
        _index.insert(row.id, int(_rows.size()));
        _rows.push_back(std::move(row));
    }
    endInsertRows();
}

void ActivityListModel::clear() {
    if (_rows.empty()) return;
    beginRemoveRows({}, 0, int(_rows.size()) - 1);
    _rows.clear();
    _index.clear();
    endRemoveRows();
}

// --- read markings -------------------------------------------------------------------------------

void ActivityListModel::markPending(std::optional<int64_t> id) {
    std::vector<bool> before;
    before.reserve(_rows.size());
    for (const Row &row : _rows) before.push_back(unread(row));
    _pending = Pending{id};
    readStateChanged(before);
}

void ActivityListModel::confirmRead(std::optional<int64_t> id) {
    std::vector<bool> before;
    before.reserve(_rows.size());
    for (const Row &row : _rows) before.push_back(unread(row));
    for (Row &row : _rows) {
        if (id && row.id != *id) continue;
        row.item["read"] = true;
        row.read = true;
    }
    _pending.reset();
    readStateChanged(before);
}

void ActivityListModel::rollBack() {
    if (!_pending) return;
    std::vector<bool> before;
    before.reserve(_rows.size());
    for (const Row &row : _rows) before.push_back(unread(row));
    _pending.reset();
    readStateChanged(before);
}

void ActivityListModel::readStateChanged(const std::vector<bool> &before) {
    const int count = int(_rows.size());
    for (int row = 0; row < count;) {
        if (before[size_t(row)] == unread(_rows[size_t(row)])) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < count && before[size_t(row)] != unread(_rows[size_t(row)])) ++row;
        Q_EMIT dataChanged(index(first), index(row - 1), {UnreadRole, Qt::AccessibleTextRole});
    }
}
