#pragma once
// A list model whose rows are keyed (by id, or by kind and id): a new list from the server becomes
// removes, inserts, moves and changes of single rows, never a reset, so views keep their scroll
// position, selection and hover, and assistive technology its place. Every keyed list model of the
// client brings its rows to a new list through syncKeyedRows; the moves are few (the rows of the
// longest run already in order stay where they are) and the whole diff costs O(n log n) apart from
// the moves themselves.
//
//     class FilesModel : public KeyedListModel {
//         void assign(items) {
//             syncKeyedRows(_rows, keys, [](const Row &row) { return row.key; },
//                           [&](int i) { return makeRow(items[i]); },
//                           [&](int row) { /* refresh a kept row from items[row], emit dataChanged */ });
//         }
//     };

#include <QAbstractListModel>
#include <QHash>
#include <algorithm>
#include <iterator>
#include <vector>

namespace keyed_list_model {

// Marks one longest strictly increasing run of `values` (a subsequence, not necessarily
// contiguous): true for the values in it.
std::vector<bool> longestIncreasingRun(const std::vector<int> &values);

} // namespace keyed_list_model

class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Brings `rows` to the incoming list, given by its keys in order (each key once):
    //  1. rows no longer listed go, in runs from the bottom up;
    //  2. the rows that stay are put in the new order: those of one longest run already in order
    //     stay where they are, every other one moves once, to just behind the row that precedes it
    //     in the new order;
    //  3. from the top, runs of new rows made by make(i) go in where they belong, and each kept row
    //     is handed to refresh(i) once it stands at index i, where incoming entry i is; it compares
    //     and emits dataChanged as it needs.
    template <class Row, class Key, class RowKey, class Make, class Refresh>
    void syncKeyedRows(std::vector<Row> &rows, const std::vector<Key> &keys, RowKey rowKey, Make make, Refresh refresh) {
        const int count = int(keys.size());
        QHash<Key, int> target;
        target.reserve(count);
        for (int i = 0; i < count; ++i) target.insert(keys[size_t(i)], i);

        for (int row = int(rows.size()) - 1; row >= 0;) {
            if (target.contains(rowKey(rows[size_t(row)]))) {
                --row;
                continue;
            }
            const int last = row;
            while (row >= 0 && !target.contains(rowKey(rows[size_t(row)]))) --row;
            beginRemoveRows({}, row + 1, last);
            rows.erase(rows.begin() + row + 1, rows.begin() + last + 1);
            endRemoveRows();
        }

        // Where each remaining row goes, kept beside the rows while they move.
        std::vector<int> order;
        order.reserve(rows.size());
        for (const Row &row : rows) order.push_back(target.value(rowKey(row)));
        const std::vector<bool> inPlace = keyed_list_model::longestIncreasingRun(order);
        std::vector<int> movers;
        for (size_t i = 0; i < order.size(); ++i) {
            if (!inPlace[i]) movers.push_back(order[i]);
        }
        if (!movers.empty()) {
            std::sort(movers.begin(), movers.end());
            std::vector<int> kept = order;
            std::sort(kept.begin(), kept.end());
            const auto indexOf = [&order](int position) {
                return int(std::find(order.begin(), order.end(), position) - order.begin());
            };
            // In the new order, so the row a mover goes behind has found its place already.
            for (const int position : movers) {
                const auto rank = std::lower_bound(kept.begin(), kept.end(), position) - kept.begin();
                const int from = indexOf(position);
                const int to = rank == 0 ? 0 : indexOf(kept[size_t(rank - 1)]) + 1;
                if (from == to || from + 1 == to) continue;
                beginMoveRows({}, from, from, {}, to);
                if (from < to) {
                    std::rotate(rows.begin() + from, rows.begin() + from + 1, rows.begin() + to);
                    std::rotate(order.begin() + from, order.begin() + from + 1, order.begin() + to);
                } else {
                    std::rotate(rows.begin() + to, rows.begin() + from, rows.begin() + from + 1);
                    std::rotate(order.begin() + to, order.begin() + from, order.begin() + from + 1);
                }
                endMoveRows();
            }
        }

        std::vector<bool> stays(size_t(count), false);
        for (const int position : order) stays[size_t(position)] = true;
        for (int position = 0; position < count;) {
            if (stays[size_t(position)]) {
                refresh(position);
                ++position;
                continue;
            }
            int end = position + 1;
            while (end < count && !stays[size_t(end)]) ++end;
            std::vector<Row> fresh;
            fresh.reserve(size_t(end - position));
            for (int i = position; i < end; ++i) fresh.push_back(make(i));
            beginInsertRows({}, position, end - 1);
            rows.insert(rows.begin() + position, std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
            endInsertRows();
            position = end;
        }
    }
};
