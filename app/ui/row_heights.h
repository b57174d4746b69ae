#pragma once
// The heights of a list's rows, each known or not yet (-1), with the sum of the known ones and the
// number of unknown ones over any range in logarithmic time (two Fenwick trees): a scrolling list
// asks for the height of everything above what it shows on every frame, and a conversation holds
// thousands of rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class RowHeights {
public:
    int size() const { return static_cast<int>(_heights.size()); }
    // The row's height, or -1 while unknown.
    int at(int row) const { return _heights[static_cast<std::size_t>(row)]; }

    // A height of the row; a negative one makes it unknown again.
    void set(int row, int height) {
        height = std::max(height, -1);
        const int before = at(row);
        if (before == height) return;
        const std::int64_t sum = (height >= 0 ? height : 0) - (before >= 0 ? before : 0);
        const int unknown = (height < 0 ? 1 : 0) - (before < 0 ? 1 : 0);
        _heights[static_cast<std::size_t>(row)] = height;
        _sum += sum;
        _count -= unknown;
        for (std::size_t i = static_cast<std::size_t>(row) + 1; i <= _heights.size(); i += i & (~i + 1)) {
            _sumTree[i] += sum;
            _unknownTree[i] += unknown;
        }
    }
    // `count` rows, none of them known.
    void assignUnknown(int count) {
        _heights.assign(static_cast<std::size_t>(std::max(count, 0)), -1);
        rebuild();
    }
    void forgetAll() { assignUnknown(size()); }
    void insertUnknown(int first, int count) {
        _heights.insert(_heights.begin() + first, static_cast<std::size_t>(count), -1);
        rebuild();
    }
    // Removes the rows [first, end).
    void erase(int first, int end) {
        _heights.erase(_heights.begin() + first, _heights.begin() + end);
        rebuild();
    }

    // Over the rows [first, last): the sum of the known heights and the number of unknown ones.
    std::int64_t knownSum(int first, int last) const { return prefix(_sumTree, last) - prefix(_sumTree, first); }
    int unknownCount(int first, int last) const {
        return static_cast<int>(prefix(_unknownTree, last) - prefix(_unknownTree, first));
    }
    // Over every row: the sum and the number of the known heights.
    std::int64_t measuredSum() const { return _sum; }
    int measuredCount() const { return _count; }

private:
    template <typename T>
    static std::int64_t prefix(const std::vector<T> &tree, int end) {
        std::int64_t out = 0;
        for (std::size_t i = static_cast<std::size_t>(std::max(end, 0)); i > 0; i -= i & (~i + 1))
            out += tree[i];
        return out;
    }

    void rebuild() {
        const std::size_t n = _heights.size();
        _sumTree.assign(n + 1, 0);
        _unknownTree.assign(n + 1, 0);
        _sum = 0;
        _count = 0;
        for (std::size_t i = 1; i <= n; ++i) {
            const int height = _heights[i - 1];
            if (height >= 0) {
                _sumTree[i] += height;
                _sum += height;
                ++_count;
            } else {
                _unknownTree[i] += 1;
            }
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= n) {
                _sumTree[parent] += _sumTree[i];
                _unknownTree[parent] += _unknownTree[i];
            }
        }
    }

    std::vector<int> _heights;
    std::vector<std::int64_t> _sumTree; // 1-based
    std::vector<int> _unknownTree;      // 1-based
    std::int64_t _sum = 0;
    int _count = 0;
};
