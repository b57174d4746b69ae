/*
 * Checks how a list model for chat messages turns a whole new list into small row signals. The
 * tests fill the model with setMessages, call it again with a changed list, and compare the keys,
 * the signal counts and the stored messages. Rows are followed by key: the id for an ordinary
 * message, or the client reference for one sent from this device, which keeps its row while its id
 * changes from -1 to the server's. Further tests cover revisions, roles and two messages with the
 * same reference.
 */
#include "core/chat/message_model.h"
#include "test_registry.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(Json)

namespace {

// Builds a server message by Sam. The client_ref field is left out entirely when no reference is
// given, so the row's key falls back to the id.
Json message(int64_t id, const char *body = "hi", const char *ref = nullptr) {
    Json out = {{"id", id}, {"body", body}, {"author", {{"id", 2}, {"name", "Sam"}}}};
    if (ref) out["client_ref"] = ref;
    return out;
}

// Builds a message still being sent: all of these share the id -1, so only client_ref can tell
// them apart. A failure text is added beside _pending and does not replace it.
Json pending(const char *ref, const char *failed = nullptr) {
    Json out = {{"id", -1}, {"client_ref", ref}, {"body", "sent"}, {"_pending", true}, {"author", {{"id", 7}, {"name", "Ada"}}}};
    if (failed) out["failed"] = failed;
    return out;
}

// Reads the keys in row order, so one comparison checks both which rows exist and where they
// stand.
QStringList keysOf(const MessageModel &model) {
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row) keys << model.key(row);
    return keys;
}

} // namespace

class MessageModelTest : public QObject {
    Q_OBJECT

private slots:
    // Each change of the shown list becomes the fine-grained signals a view needs, never a reset.
    void changesBecomeRowSignals_data() {
        QTest::addColumn<Json>("before");
        QTest::addColumn<Json>("after");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("changed");

        // The four numbers count signals, not rows: a run of neighbouring rows should arrive as
        // one signal.
        const Json three = Json::array({message(10), message(11), message(12)});
        QTest::newRow("a newer message") << three << Json::array({message(10), message(11), message(12), message(13)})
                                         << QStringList{"10", "11", "12", "13"} << 1 << 0 << 0 << 0;
        // Messages 8 and 9 go in above the old rows as one run, hence one insert. Rows 10 to 12
        // shift down but do not count as moved.
        QTest::newRow("an earlier page") << three
                                         << Json::array({message(8), message(9), message(10), message(11), message(12)})
                                         << QStringList{"8", "9", "10", "11", "12"} << 1 << 0 << 0 << 0;
        QTest::newRow("a deleted message") << three << Json::array({message(10), message(12)}) << QStringList{"10", "12"}
                                           << 0 << 1 << 0 << 0;
        QTest::newRow("an edit") << three << Json::array({message(10), message(11, "edited"), message(12)})
                                 << QStringList{"10", "11", "12"} << 0 << 0 << 0 << 1;
        // Setting an equal list must stay silent, otherwise a view would redraw for nothing.
        QTest::newRow("the same list again") << three << three << QStringList{"10", "11", "12"} << 0 << 0 << 0 << 0;
        // A message sent from this device: pending, then the server's copy under the same key.
        QTest::newRow("a pending message delivered")
            << Json::array({message(1), pending("r1")}) << Json::array({message(1), message(9, "sent", "r1")})
            << QStringList{"1", "client:r1"} << 0 << 0 << 0 << 1;
        // Delivered, then another person's message sorts before it by id.
        QTest::newRow("a delivered message overtaken")
            << Json::array({message(1), message(3), pending("r1")})
            << Json::array({message(1), message(2, "sent", "r1"), message(3)}) << QStringList{"1", "client:r1", "3"} << 0
            << 0 << 1 << 1;
        // No key survives, so three rows leave in one signal and two arrive in another, still
        // without a reset.
        QTest::newRow("a window replaced") << three << Json::array({message(40), message(41)}) << QStringList{"40", "41"}
                                           << 1 << 1 << 0 << 0;
    }
    void changesBecomeRowSignals() {
        QFETCH(Json, before);
        QFETCH(Json, after);
        QFETCH(QStringList, keys);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        QFETCH(int, changed);
        MessageModel model;
        // Qt's own checker watches the model during both fills and reports broken index or signal
        // rules as test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMessages(before);
        // The spies start after the first fill, so its inserts are not counted.
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setMessages(after);
        QCOMPARE(keysOf(model), keys);
        QCOMPARE(inserts.count(), inserted);
        QCOMPARE(removes.count(), removed);
        QCOMPARE(moves.count(), moved);
        QCOMPARE(changes.count(), changed);
        QCOMPARE(resets.count(), 0);
        // Matching keys do not prove matching content, since a delivered message keeps its key.
        // The key check above has already fixed the row count, so after is not read past its end.
        for (int row = 0; row < model.rowCount(); ++row) QVERIFY(model.message(row) == after[static_cast<size_t>(row)]);
    }

    void aChangedMessageGetsANewRevision() {
        MessageModel model;
        model.setMessages(Json::array({message(1), message(2)}));
        // Reads the role afresh through a new index on each call, so no value from before the
        // second setMessages is reused.
        const auto revision = [&](int row) { return model.index(row).data(MessageModel::RevisionRole).toLongLong(); };
        const qint64 first = revision(0);
        const qint64 second = revision(1);
        model.setMessages(Json::array({message(1), message(2, "edited")}));
        QCOMPARE(revision(0), first);
        // Only a difference is required; the test does not rely on the revision growing.
        QVERIFY(revision(1) != second);
    }

    void rolesTellWhatARowShows() {
        MessageModel model;
        model.setMessages(Json::array({message(5, "Hello"), pending("r2", "Too long.")}));
        QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Sam: Hello"));
        // The failure text follows the body in brackets, so a screen reader announces it with the
        // message.
        QCOMPARE(model.index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Ada: sent (Too long.)"));
        QCOMPARE(model.index(1).data(MessageModel::PendingRole).toBool(), true);
        QCOMPARE(model.index(1).data(MessageModel::FailedRole).toString(), QStringLiteral("Too long."));
        QCOMPARE(model.index(1).data(MessageModel::KeyRole).toString(), QStringLiteral("client:r2"));
        QCOMPARE(model.rowOfId(5), 0);
        QCOMPARE(model.rowOfKey(QStringLiteral("client:r2")), 1);
    }

    void twoCopiesOfOneReferenceStayTwoRows() {
        MessageModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Both messages claim the reference "same". If both took it as their key, the model would
        // lose a row or rowOfKey could not tell them apart.
        model.setMessages(Json::array({message(3, "a", "same"), message(4, "b", "same")}));
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(model.key(0) != model.key(1));
    }
};

ORVEL_TEST(MessageModelTest)
#include "message_model_test.moc"
