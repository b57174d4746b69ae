#pragma once
// The items of one file library listing as a list model keyed by LibraryItem::key, and the proxy
// that sorts them (folders first in either direction) and, in the recycle bin, filters them by
// name.
//
// A new listing becomes row removes, inserts, moves and dataChanged on the rows whose record
// changed, never a reset, so a view keeps its scroll position and current row across a reload.
// The selection is the controller's; the model shows it through SelectedRole.
//
//     model.assign(items, /*recycle*/ false);
//     FilesSortModel sorted;  sorted.setSourceModel(&model);
//     sorted.setSortKey(FilesSortModel::Key::Size, Qt::DescendingOrder);

#include "core/base/keyed_list_model.h"
#include "core/files/library_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <vector>

class FilesModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // QString, LibraryItem::key
        KindRole,                   // "folders" or "files"
        IdRole,                     // qint64
        NameRole,                   // also Qt::DisplayRole
        FolderRole,                 // bool
        StarredRole,                // bool: "starred"
        RestrictedRole,             // bool: "is_restricted"
        CanManageRole,              // bool: "can_manage"
        SizeRole,                   // qint64: "size"
        SizeTextRole,               // "—" for a folder, else the size as upload bytes text
        OwnerRole,                  // "owner", "—" when missing or null
        DateTextRole,               // files::fileDate of "deleted_at" (recycle bin) or "updated_at"
        MimeRole,                   // "mime_type", else "mime"
        SelectedRole,               // bool
    };
    // Qt::AccessibleTextRole: the name, "Folder" or the size, and ", selected" while selected.

    explicit FilesModel(QObject *parent = nullptr);
    ~FilesModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The listing becomes these items (a key listed twice is kept where it first appears). In the
    // recycle bin the date column shows when an item was deleted.
    void assign(const QList<LibraryItem> &items, bool recycle);
    void clear();
    // Rows whose selection changed are announced.
    void setSelection(const QSet<QString> &keys);

    const LibraryItem &item(int row) const;
    int rowOf(const QString &key) const;

    // What the sort proxy compares, without going through QVariant.
    struct SortFields {
        bool folder = false;
        QString lowerName;
        QString updated;
        int64_t size = 0;
    };
    const SortFields &sortFields(int row) const { return _rows[size_t(row)].sort; }

private:
    struct Row {
        const LibraryItem *item = nullptr; // in _items (while a new list is assigned, maybe the previous one)
        QString key;
        SortFields sort;
        QString sizeText;
        QString owner;
        QString date;
        bool selected = false;
    };

    // The row of an item under its key (LibraryItem::key).
    Row makeRow(const LibraryItem &item, QString key) const;
    void reindex();

    QList<LibraryItem> _items; // the last list assigned, which the rows point into
    std::vector<Row> _rows;
    QHash<QString, int> _index;
    QSet<QString> _selection;
    bool _recycle = false;
};

class FilesSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum class Key { Name, Updated, Size };

    explicit FilesSortModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    Key sortKey() const { return _key; }
    Qt::SortOrder order() const { return _order; }
    void setSortKey(Key key, Qt::SortOrder order);
    // Only items whose lower-cased name contains the lower-cased text (the recycle bin's own
    // filter); an empty text keeps all.
    void setNameFilter(const QString &text);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    FilesModel *_files = nullptr;
    Key _key = Key::Name;
    Qt::SortOrder _order = Qt::AscendingOrder;
    QString _filter;
};
