/*
 * Turns library records into rows whose texts and sort fields are worked out once, then keeps
 * those rows in step with each new list by key. A new list is held first, then the rows are edited
 * in place, and last the key index is rebuilt from them. The proxy bypasses data() and compares
 * and filters on the rows' sort fields directly. Selection arrives on its own as a set of keys,
 * which every row made later consults.
 */
#include "core/files/files_model.h"

#include "core/base/api.h"
#include "core/base/file_upload_progress.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const QString &emDash() {
    static const QString dash = QStringLiteral("—");
    return dash;
}

} // namespace

FilesModel::FilesModel(QObject *parent)
    : KeyedListModel(parent) {
}

FilesModel::~FilesModel() = default;

// The row stores the item's address, so the item must live in a list that outlasts the row.
// _recycle and _selection are read here and must be current before rows are made.
FilesModel::Row FilesModel::makeRow(const LibraryItem &item, QString key) const {
    const JsonValues values(item.data);
    Row row{&item, std::move(key), {}, {}, {}, {}, false};
    row.sort.folder = item.isFolder();
    row.sort.lowerName = item.name().toLower();
    row.sort.updated = values.text("updated_at");
    row.sort.size = values.number("size");
    row.sizeText = row.sort.folder ? emDash() : file_upload_progress::uploadBytes(row.sort.size);
    row.owner = values.value("owner").is_null() ? emDash() : values.text("owner");
    row.date = files::fileDate(_recycle ? values.text("deleted_at") : row.sort.updated);
    row.selected = _selection.contains(row.key);
    return row;
}

int FilesModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant FilesModel::data(const QModelIndex &index, int role) const {
    // Rejects foreign, stale or out-of-range indexes, since the row lookup below has no bounds
    // check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &row = _rows[size_t(index.row())];
    const JsonValues values(row.item->data);
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.item->name();
    case Qt::AccessibleTextRole: {
        // A selected folder named Docs reads "Docs, Folder, selected".
        QString text =
            row.item->name() + QStringLiteral(", ") + (row.sort.folder ? QStringLiteral("Folder") : row.sizeText);
        if (row.selected) text += QStringLiteral(", selected");
        return text;
    }
    case KeyRole:
        return row.key;
    case KindRole:
        return row.item->kind;
    case IdRole:
        return qint64(row.item->id());
    case FolderRole:
        return row.sort.folder;
    case StarredRole:
        return values.flag("starred");
    case RestrictedRole:
        return values.flag("is_restricted");
    case CanManageRole:
        return values.flag("can_manage");
    case SizeRole:
        return qint64(row.sort.size);
    case SizeTextRole:
        return row.sizeText;
    case OwnerRole:
        return row.owner;
    case DateTextRole:
        return row.date;
    case MimeRole: {
        const QString mime = values.text("mime_type");
        return mime.isEmpty() ? values.text("mime") : mime;
    }
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> FilesModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{KeyRole, "key"},
                  {KindRole, "kind"},
                  {IdRole, "id"},
                  {NameRole, "name"},
                  {FolderRole, "folder"},
                  {StarredRole, "starred"},
                  {RestrictedRole, "restricted"},
                  {CanManageRole, "canManage"},
                  {SizeRole, "size"},
                  {SizeTextRole, "sizeText"},
                  {OwnerRole, "owner"},
                  {DateTextRole, "dateText"},
                  {MimeRole, "mime"},
                  {SelectedRole, "selected"}});
    return names;
}

const LibraryItem &FilesModel::item(int row) const {
    // Gives out-of-range rows, including the -1 of rowOf(), an empty item whose reference stays
    // valid.
    static const LibraryItem none;
    if (row < 0 || row >= int(_rows.size())) return none;
    return *_rows[size_t(row)].item;
}

int FilesModel::rowOf(const QString &key) const {
    return _index.value(key, -1);
}

// One insert or move shifts other rows too, so the whole map is rebuilt once the rows are final.
void FilesModel::reindex() {
    _index.clear();
    _index.reserve(qsizetype(_rows.size()));
    for (int row = 0; row < int(_rows.size()); ++row)
        _index.insert(_rows[size_t(row)].key, row);
}

void FilesModel::clear() {
    // With no rows the range below would end at -1, which is not a valid removal.
    if (_rows.empty()) return;
    beginRemoveRows({}, 0, int(_rows.size()) - 1);
    _rows.clear();
    _index.clear();
    endRemoveRows();
    // Released only after the rows that point into it are gone. The selection is kept for the next
    // list.
    _items.clear();
}

void FilesModel::assign(const QList<LibraryItem> &items, bool recycle) {
    // Switching to or from the recycle bin changes the date text even of an identical record, so
    // every kept row must be remade.
    const bool datesChange = recycle != _recycle;
    _recycle = recycle;
    // Rows point at their items in the list they were made from, which the model holds (sharing it
    // with the caller, nothing is copied): the new list is held before any row points into it, the
    // previous one until no row does any more.
    const QList<LibraryItem> previous = std::exchange(_items, items);
    // The items to show, each key once, in order.
    std::vector<const LibraryItem *> incoming;
    std::vector<QString> keys;
    QSet<QString> wanted;
    incoming.reserve(size_t(_items.size()));
    keys.reserve(size_t(_items.size()));
    wanted.reserve(_items.size());
    // as_const avoids detaching the list shared with the caller, which would copy every item.
    for (const LibraryItem &item : std::as_const(_items)) {
        QString key = item.key();
        // Rows are matched by key, so keys must be unique: files:3, folders:3, files:3 gives two
        // rows.
        if (wanted.contains(key)) continue;
        wanted.insert(key);
        incoming.push_back(&item);
        keys.push_back(std::move(key));
    }

    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; },
        [&](int i) { return makeRow(*incoming[size_t(i)], keys[size_t(i)]); },
        [&](int position) {
            // An unchanged record costs one comparison: nothing is parsed or formatted again.
            Row &row = _rows[size_t(position)];
            // The same position serves both lists, so the row must already stand at its final
            // place.
            const LibraryItem &now = *incoming[size_t(position)];
            if (datesChange || row.item->data != now.data) {
                row = makeRow(now, keys[size_t(position)]);
                const QModelIndex changed = index(position);
                // Naming no roles tells views that any of them may have changed.
                Q_EMIT dataChanged(changed, changed);
            } else {
                // Even an equal record must be pointed to anew, because the previous list is let
                // go when assign() returns.
                row.item = &now;
            }
        });
    reindex();
}

void FilesModel::setSelection(const QSet<QString> &keys) {
    // Keys without a row are kept too, so an item listed later appears selected at once.
    _selection = keys;
    for (int row = 0; row < int(_rows.size()); ++row) {
        Row &current = _rows[size_t(row)];
        const bool selected = keys.contains(current.key);
        if (selected == current.selected) continue;
        current.selected = selected;
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed, {SelectedRole, Qt::AccessibleTextRole});
    }
}

// ---- FilesSortModel ----------------------------------------------------------------------------

FilesSortModel::FilesSortModel(QObject *parent)
    : QSortFilterProxyModel(parent) {
    // Sorting follows every change of the source; the key decides, not a column's display text.
    setDynamicSortFilter(true);
}

void FilesSortModel::setSourceModel(QAbstractItemModel *model) {
    // Set before the base call, which may already filter and compare. Another kind of model leaves
    // it null, and the proxy then falls back to default sorting without a filter.
    _files = qobject_cast<FilesModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);
    // The proxy keeps source order until a sort column is set.
    sort(0, _order);
}

void FilesSortModel::setSortKey(Key key, Qt::SortOrder order) {
    if (key == _key && order == _order) return;
    _key = key;
    _order = order;
    // sort() returns early when column and direction are unchanged, so a new key alone would not
    // reorder the rows.
    invalidate();
    sort(0, _order);
}

void FilesSortModel::setNameFilter(const QString &text) {
    const QString lower = text.toLower();
    if (lower == _filter) return;
    _filter = lower;
    invalidateFilter();
}

// When descending, a file on the left and a folder on the right yields true: the file counts as
// smaller and, once reversed, lands after the folder.
bool FilesSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    if (!_files) return QSortFilterProxyModel::lessThan(left, right);
    const FilesModel::SortFields &a = _files->sortFields(left.row());
    const FilesModel::SortFields &b = _files->sortFields(right.row());
    // Folders come first whatever the direction (the proxy turns the answer round when descending).
    if (a.folder != b.folder) return _order == Qt::AscendingOrder ? a.folder : b.folder;
    switch (_key) {
    case Key::Size:
        return a.size < b.size;
    case Key::Updated:
        // Compared as text, which follows time as long as the timestamps share one layout and
        // zone.
        return a.updated < b.updated;
    case Key::Name:
        break;
    }
    // Plain character order, not numeric: "file10" comes before "file2".
    return a.lowerName < b.lowerName;
}

bool FilesSortModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    if (_filter.isEmpty() || !_files) return true;
    return _files->sortFields(sourceRow).lowerName.contains(_filter);
}
