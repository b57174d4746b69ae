// The row heights a scrolling list keeps: sums over ranges stay those of the plain list of heights
// through every kind of change (rows measured, forgotten, inserted and removed).

#include "test_registry.h"
#include "ui/row_heights.h"

#include <QRandomGenerator>
#include <QTest>
#include <vector>

namespace {

// The sums the plain way, row by row.
struct Plain {
    // One entry for a row, in row order; a negative value marks a row whose height is unknown.
    std::vector<int> heights;
    // The range is half-open, and an empty one gives zero for both results. Heights 10, -1 and 5
    // over rows 0 to 3 give a sum of 15 and one unknown row.
    std::pair<qint64, int> over(int first, int last) const {
        qint64 sum = 0;
        int unknown = 0;
        for (int row = first; row < last; ++row) {
            if (heights[size_t(row)] >= 0) {
                sum += heights[size_t(row)];
            } else {
                ++unknown;
            }
        }
        return {sum, unknown};
    }
};

} // namespace

class RowHeightsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Random changes of lists of several sizes; after each, every range agrees with the plain sums.
    void rangesMatchThePlainSums_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<quint32>("seed");
        // Fixed seeds make a run repeat the same changes, so a failing row fails again at the same
        // step.
        QTest::newRow("empty") << 0 << 1u;
        QTest::newRow("one row") << 1 << 2u;
        QTest::newRow("a power of two") << 64 << 3u;
        QTest::newRow("past a power of two") << 65 << 4u;
        QTest::newRow("a long conversation") << 1500 << 5u;
    }
    void rangesMatchThePlainSums() {
        QFETCH(int, rows);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        RowHeights heights;
        Plain plain;
        heights.assignUnknown(rows);
        plain.heights.assign(size_t(rows), -1);
        for (int step = 0; step < 400; ++step) {
            const int size = heights.size();
            // Out of ten kinds, 0 to 5 set a row, 6 and 7 insert, 8 erases and 9 forgets all
            // heights one time in four. On an empty list 0 to 5 fall through to inserting, so the
            // list can grow again.
            const int kind = random.bounded(10);
            if (kind < 6 && size > 0) {
                const int row = random.bounded(size);
                // One time in four a row goes back to unknown. Otherwise the height is 0 to 299,
                // and 0 counts as measured.
                const int height = random.bounded(4) == 0 ? -1 : random.bounded(300);
                heights.set(row, height);
                plain.heights[size_t(row)] = height;
            } else if (kind < 8) {
                // bounded() excludes its limit, so size + 1 lets rows also be added at the very
                // end.
                const int first = random.bounded(size + 1);
                const int count = 1 + random.bounded(12);
                heights.insertUnknown(first, count);
                plain.heights.insert(plain.heights.begin() + first, size_t(count), -1);
            } else if (kind < 9 && size > 0) {
                const int first = random.bounded(size);
                // Removes at least one and at most 12 rows without passing the end: with size 5
                // and first 3, end is 4 or 5.
                const int end = first + 1 + random.bounded(std::min(size - first, 12));
                heights.erase(first, end);
                plain.heights.erase(plain.heights.begin() + first, plain.heights.begin() + end);
            } else if (size > 0 && random.bounded(4) == 0) {
                heights.forgetAll();
                std::fill(plain.heights.begin(), plain.heights.end(), -1);
            }
            QCOMPARE(heights.size(), int(plain.heights.size()));
            const auto whole = plain.over(0, heights.size());
            QCOMPARE(heights.measuredSum(), whole.first);
            QCOMPARE(heights.measuredCount(), heights.size() - whole.second);
            // Both ends may equal the size, so empty ranges and ranges up to the end are tried as
            // well.
            const int first = heights.size() > 0 ? random.bounded(heights.size() + 1) : 0;
            const int last = first + random.bounded(heights.size() - first + 1);
            const auto range = plain.over(first, last);
            QCOMPARE(heights.knownSum(first, last), range.first);
            QCOMPARE(heights.unknownCount(first, last), range.second);
            QCOMPARE(heights.knownSum(0, heights.size()), whole.first);
            // Single rows are only sampled, about seven of them; the minimum step of 1 keeps the
            // loop moving on lists shorter than seven rows.
            for (int row = 0; row < heights.size(); row += std::max(1, heights.size() / 7))
                QCOMPARE(heights.at(row), plain.heights[size_t(row)]);
        }
    }
};

ORVEL_TEST(RowHeightsTest)
#include "row_heights_test.moc"
