#pragma once
// A list model whose rows are keyed (by id, or by kind and id): a new list from the server becomes
// removes, inserts, moves and changes of single rows, never a reset, so views keep their scroll
// position, selection and hover, and assistive technology its place.
//
//     class FilesModel : public KeyedListModel {
//         void assign(items) {
//             syncKeyedRows(_rows, keys, [](const Row &row) { return row.key; },
//                           [&](int i) { return makeRow(items[i]); },
//                           [&](int row) { /* refresh a kept row from items[row], emit dataChanged */ });
//         }
//     };

#include <QAbstractListModel>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <vector>

class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Brings `rows` to the incoming list, given by its keys in order (each key once). Rows no longer
    // listed go first, in runs from the bottom up; then every position from the top gets the row
    // already there, one moved up from further down, or a run of new rows made by make(i). A kept
    // row is handed to refresh(row) once it stands where the incoming entry of that index does; it
    // compares and emits dataChanged as it needs.
    template <class Row, class Key, class RowKey, class Make, class Refresh>
    void syncKeyedRows(std::vector<Row> &rows, const std::vector<Key> &keys, RowKey rowKey, Make make, Refresh refresh) {
        const QSet<Key> wanted(keys.begin(), keys.end());
        for (int row = int(rows.size()) - 1; row >= 0;) {
            if (wanted.contains(rowKey(rows[size_t(row)]))) {
                --row;
                continue;
            }
            const int last = row;
            while (row >= 0 && !wanted.contains(rowKey(rows[size_t(row)]))) --row;
            beginRemoveRows({}, row + 1, last);
            rows.erase(rows.begin() + row + 1, rows.begin() + last + 1);
            endRemoveRows();
        }

        // Rows above the position are final, so a listed key is always found below it.
        QSet<Key> listed;
        listed.reserve(qsizetype(rows.size()));
        for (const Row &row : rows) listed.insert(rowKey(row));
        const int count = int(keys.size());
        for (int position = 0; position < count; ++position) {
            const Key &key = keys[size_t(position)];
            if (!listed.contains(key)) {
                int end = position + 1;
                while (end < count && !listed.contains(keys[size_t(end)])) ++end;
                std::vector<Row> fresh;
                fresh.reserve(size_t(end - position));
                for (int i = position; i < end; ++i) fresh.push_back(make(i));
                beginInsertRows({}, position, end - 1);
                rows.insert(rows.begin() + position, std::make_move_iterator(fresh.begin()),
                            std::make_move_iterator(fresh.end()));
                endInsertRows();
                position = end - 1;
                continue;
            }
            if (rowKey(rows[size_t(position)]) != key) {
                int from = position + 1;
                while (rowKey(rows[size_t(from)]) != key) ++from;
                beginMoveRows({}, from, from, {}, position);
                std::rotate(rows.begin() + position, rows.begin() + from, rows.begin() + from + 1);
                endMoveRows();
            }
            refresh(position);
        }
    }
};
