// The one keyed diff every list model of the client uses, run on random edits under
// QAbstractItemModelTester: rows inserted, removed, moved and changed at random, and each model
// must end equal to the new list through inserts, removes, the fewest moves and dataChanged on the
// changed rows only, never a reset or a layout change.

#include "core/base/api.h"
#include "core/base/keyed_list_model.h"
#include "core/chat/conversation_list_model.h"
#include "core/chat/message_model.h"
#include "core/people/json_rows_model.h"
#include "test_registry.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The key identifies a row across two versions of the list and must be unique within each; the
// value is what may change in place.
struct Entry {
    int key = 0;
    QString value;
};

// The smallest keyed model: a key and a value per row.
class PairModel final : public KeyedListModel {
public:
    // Hands the diff the stored rows, the wanted keys in order, a way to read a row's key, a way
    // to build the row for a new position, and an update for a row that stays.
    void set(const std::vector<Entry> &next) {
        std::vector<int> keys;
        keys.reserve(next.size());
        for (const Entry &entry : next) keys.push_back(entry.key);
        syncKeyedRows(
            _rows, keys, [](const Entry &row) { return row.key; }, [&next](int i) { return next[size_t(i)]; },
            [&](int i) {
                // The same i indexes the stored rows and the new list, so this is right only once
                // the row stands at its final place.
                Entry &row = _rows[size_t(i)];
                // Returning early keeps dataChanged to rows that really differ; the random test
                // fails on any extra report.
                if (row.value == next[size_t(i)].value) return;
                row.value = next[size_t(i)].value;
                Q_EMIT dataChanged(index(i), index(i));
            });
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
        const Entry &row = _rows[size_t(index.row())];
        if (role == Qt::UserRole) return QString::number(row.key);
        return role == Qt::DisplayRole ? QVariant(row.value) : QVariant();
    }

private:
    std::vector<Entry> _rows;
};

// valueField names the field the model under test shows, "title" or "body", so one list of entries
// can feed models that read different records.
Json records(const std::vector<Entry> &entries, const char *valueField) {
    Json list = Json::array();
    for (const Entry &entry : entries) list.push_back(Json{{"id", entry.key}, {valueField, entry.value.toStdString()}});
    return list;
}

// One model under test, seen the same way whatever it is.
struct Subject {
    // Owns the model. The functions below capture a plain pointer to it, so they may be called
    // only while this lives.
    std::unique_ptr<QAbstractItemModel> model;
    std::function<void(const std::vector<Entry> &)> set;
    std::function<QString(int row)> key;
    std::function<QString(int row)> value;
};

Subject subject(const QString &name) {
    Subject s;
    if (name == u"keyed rows") {
        auto *model = new PairModel;
        s.model.reset(model);
        s.set = [model](const std::vector<Entry> &entries) { model->set(entries); };
        s.key = [model](int row) { return model->index(row).data(Qt::UserRole).toString(); };
        s.value = [model](int row) { return model->index(row).data().toString(); };
    } else if (name == u"conversations") {
        auto *model = new ConversationListModel;
        s.model.reset(model);
        s.set = [model](const std::vector<Entry> &entries) { model->setConversations(records(entries, "title")); };
        s.key = [model](int row) { return QString::number(model->row(row).id); };
        s.value = [model](int row) { return model->row(row).title; };
    } else if (name == u"json rows") {
        auto *model = new JsonRowsModel([](const Json &record) {
            return JsonRowsModel::Look{.title = JsonValues(record).text("title")};
        });
        s.model.reset(model);
        s.set = [model](const std::vector<Entry> &entries) { model->setRows(records(entries, "title")); };
        s.key = [model](int row) { return model->keyAt(row); };
        s.value = [model](int row) { return model->lookAt(row).title; };
    } else {
        // Any name not matched above ends here, so a new model needs its own branch or it would
        // silently be tested as messages.
        auto *model = new MessageModel;
        s.model.reset(model);
        s.set = [model](const std::vector<Entry> &entries) { model->setMessages(records(entries, "body")); };
        s.key = [model](int row) { return model->key(row); };
        s.value = [model](int row) { return JsonValues(model->message(row)).text("body"); };
    }
    return s;
}

// The length of a longest strictly increasing subsequence, the slow and obvious way.
int longestIncreasingLength(const std::vector<int> &values) {
    // best[i] is the length of the longest increasing run ending at i, at least the value itself.
    // For {3, 0, 1, 2} it becomes 1, 1, 2, 3, so the answer is 3.
    std::vector<int> best(values.size(), 1);
    int longest = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (values[j] < values[i]) best[i] = std::max(best[i], best[j] + 1);
        }
        longest = std::max(longest, best[i]);
    }
    return longest;
}

// A few random edits of the list: new rows, rows gone, rows moved, values changed; now and then a
// shuffle of everything.
std::vector<Entry> edited(std::vector<Entry> list, QRandomGenerator &random, int &nextKey, int &nextValue) {
    // Draws an index from 0 to size - 1, so size must be at least 1. Insertions pass size() + 1,
    // which also allows the end and works on an empty list; the other edits check for empty first.
    const auto at = [&random](size_t size) { return size_t(random.bounded(int(size))); };
    if (random.bounded(12) == 0) {
        // Swaps each place from the last down with one at or before it, which can reorder every
        // row in a single round.
        for (size_t i = list.size(); i > 1; --i) std::swap(list[i - 1], list[at(i)]);
        return list;
    }
    const int edits = random.bounded(1, 8);
    for (int e = 0; e < edits; ++e) {
        switch (random.bounded(4)) {
        // Both counters only go up, so a removed key never returns and a changed value always
        // differs from the one it replaces.
        case 0: list.insert(list.begin() + std::ptrdiff_t(at(list.size() + 1)), {nextKey++, QString::number(nextValue++)}); break;
        case 1:
            if (!list.empty()) list.erase(list.begin() + std::ptrdiff_t(at(list.size())));
            break;
        case 2:
            if (!list.empty()) {
                // Copied before the erase, which would invalidate a reference. The drawn index is
                // not kept, so the row is found again by its key, and it may land back where it
                // was.
                const Entry moved = list[at(list.size())];
                list.erase(std::find_if(list.begin(), list.end(), [&](const Entry &e) { return e.key == moved.key; }));
                list.insert(list.begin() + std::ptrdiff_t(at(list.size() + 1)), moved);
            }
            break;
        default:
            if (!list.empty()) list[at(list.size())].value = QString::number(nextValue++);
        }
    }
    return list;
}

} // namespace

class KeyedListModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void longestIncreasingRun_data() {
        QTest::addColumn<std::vector<int>>("values");
        QTest::addColumn<std::vector<bool>>("kept");
        QTest::newRow("empty") << std::vector<int>{} << std::vector<bool>{};
        QTest::newRow("in order") << std::vector<int>{0, 1, 2} << std::vector<bool>{true, true, true};
        // Every run here has length one, and the expected choice among equals is the last value.
        QTest::newRow("reversed: one stays") << std::vector<int>{2, 1, 0} << std::vector<bool>{false, false, true};
        // The values are new positions listed in the old row order: the old first row goes to 3
        // and the others keep their order, so it alone has to move.
        QTest::newRow("the first moved to the end") << std::vector<int>{3, 0, 1, 2}
                                                    << std::vector<bool>{false, true, true, true};
        QTest::newRow("the last moved to the top") << std::vector<int>{1, 2, 3, 0}
                                                   << std::vector<bool>{true, true, true, false};
        // 4, 7, 9 is the longest run. The values need not be consecutive, since inserted rows take
        // up positions in between.
        QTest::newRow("gaps in the values") << std::vector<int>{10, 4, 7, 2, 9} << std::vector<bool>{false, true, true, false, true};
    }
    void longestIncreasingRun() {
        QFETCH(std::vector<int>, values);
        QFETCH(std::vector<bool>, kept);
        QCOMPARE(keyed_list_model::longestIncreasingRun(values), kept);
    }

    void randomEditsBecomeRowSignals_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<quint32>("seed");
        // Every model runs with every seed, giving 12 rows. The seeds are fixed so that a failing
        // sequence of edits can be repeated.
        for (const char *model : {"keyed rows", "conversations", "json rows", "messages"}) {
            for (const quint32 seed : {1u, 7u, 2026u}) QTest::addRow("%s, seed %u", model, seed) << QString::fromLatin1(model) << seed;
        }
    }
    void randomEditsBecomeRowSignals() {
        QFETCH(QString, model);
        QFETCH(quint32, seed);
        Subject s = subject(model);
        // Declared after the subject, so the tester and the spies are destroyed before the model
        // they watch.
        QAbstractItemModelTester tester(s.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(s.model.get(), &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy layouts(s.model.get(), &QAbstractItemModel::layoutAboutToBeChanged);
        QSignalSpy moves(s.model.get(), &QAbstractItemModel::rowsMoved);
        QRandomGenerator random(seed);
        int nextKey = 1;
        int nextValue = 1;
        std::vector<Entry> list;
        // The list starts empty and each round edits the previous result, so a wrong row left by
        // one diff would also upset the next.
        for (int round = 0; round < 150; ++round) {
            const std::vector<Entry> next = edited(list, random, nextKey, nextValue);
            // What the diff must do: keys that stay, in their new order, and values that changed.
            QSet<int> stayingKeys;
            QHash<int, QString> before;
            for (const Entry &entry : list) before.insert(entry.key, entry.value);
            QHash<int, int> position;
            for (int i = 0; i < int(next.size()); ++i) position.insert(next[size_t(i)].key, i);
            // For old keys A B C D and new keys B C X A this becomes {3, 0, 1}: D is gone and X
            // was not there before. The longest increasing run is 2, so one move is enough.
            std::vector<int> keptOrder;
            for (const Entry &entry : list) {
                if (position.contains(entry.key)) keptOrder.push_back(position.value(entry.key));
            }
            QSet<QString> changedKeys;
            for (const Entry &entry : next) {
                // Keys that are new in this round are left out, because an inserted row needs no
                // dataChanged.
                if (before.contains(entry.key) && before.value(entry.key) != entry.value) {
                    changedKeys.insert(QString::number(entry.key));
                }
            }

            QSet<QString> reported;
            const auto connection = connect(s.model.get(), &QAbstractItemModel::dataChanged, this,
                                            [&](const QModelIndex &first, const QModelIndex &last) {
                                                // One signal may cover several rows. Keys are looked
                                                // up while it is being delivered, so the model must
                                                // already answer for its rows correctly at that
                                                // moment.
                                                for (int row = first.row(); row <= last.row(); ++row) reported.insert(s.key(row));
                                            });
            // The spy collects over all rounds, but the move count is compared for each round.
            moves.clear();
            s.set(next);
            // The handler writes to a set that lives only for this round, so it must be gone
            // before the next one.
            disconnect(connection);

            QCOMPARE(s.model->rowCount(), int(next.size()));
            for (int row = 0; row < int(next.size()); ++row) {
                QCOMPARE(s.key(row), QString::number(next[size_t(row)].key));
                QCOMPARE(s.value(row), next[size_t(row)].value);
            }
            // Equality works both ways: a change that was not announced fails, and so does an
            // announcement for an unchanged row.
            QCOMPARE(reported, changedKeys);
            // Rows in a longest increasing run can stay put and each other kept row moves once.
            // The count is of signals, so it expects one rowsMoved per moved row.
            QCOMPARE(int(moves.size()), int(keptOrder.size()) - longestIncreasingLength(keptOrder));
            list = next;
        }
        // These two spies are never cleared, so zero here covers all 150 rounds.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
    }
};

ORVEL_TEST(KeyedListModelTest)

#include "keyed_list_model_test.moc"
