#include "core/chat/message_model.h"
#include "invalid_index_warnings.h"
#include "painted_area.h"
#include "test_registry.h"
#include "ui/context_message_list.h"
#include "ui/stable_message_list.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <memory>

namespace {

// Rows as tall as their body says ("40" is 40 px), so that positions can be worked out by hand.
class SizedRows : public MessageRowDelegate {
public:
    using MessageRowDelegate::MessageRowDelegate;

    std::shared_ptr<const MessageRowLayout> layout(const QModelIndex &index, int, const QWidget *) const override {
        ++made;
        const QString key = index.data(MessageModel::KeyRole).toString();
        return std::make_shared<Layout>(heights.value(key, index.data(Qt::DisplayRole).toString().toInt()));
    }
    // A row laid out anew at another height, as a row whose neighbour changed is.
    void relayout(const QString &key, int height) {
        heights.insert(key, height);
        Q_EMIT rowInvalidated(key);
    }
    mutable int made = 0;
    QHash<QString, int> heights;

private:
    struct Layout final : MessageRowLayout {
        explicit Layout(int height) : _height(height) {}
        int height() const override { return _height; }
        void paint(QPainter &painter, const MessageRowPaintContext &context) const override {
            painter.fillRect(context.rect.adjusted(0, 0, 0, -1), Qt::lightGray);
        }
        int _height;
    };
};

Json rowsOf(int64_t first, int count, int height = 40) {
    Json messages = Json::array();
    for (int64_t id = first; id < first + count; ++id) messages.push_back({{"id", id}, {"body", std::to_string(height)}});
    return messages;
}

Json joined(Json a, const Json &b) {
    for (const Json &message : b) a.push_back(message);
    return a;
}

template <typename List> struct ListFixture {
    MessageModel model;
    SizedRows rows;
    QWidget window;
    List *list = new List(&window);

    explicit ListFixture(const Json &messages, int height = 400) {
        window.resize(300, height);
        list->setGeometry(0, 0, 300, height);
        window.show();
        settle();
        model.setMessages(messages);
        list->setModel(&model);
        list->setDelegate(&rows);
        settle();
    }

    // The viewport y of a row's top; INT_MIN when it is not laid out.
    int topOf(int64_t id) {
        list->layoutNow();
        const QRect rect = list->rowRect(model.index(model.rowOfKey(QString::number(id))));
        return rect.isEmpty() ? INT_MIN : rect.top();
    }
    int distanceToNewest() const {
        return list->maxExtent() >= list->minExtent() ? int(list->position() - list->minExtent()) : -1;
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    void wheel(int pixels) {
        const QPointF at(100, 100);
        QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels * 4), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
    }
};

} // namespace

class StableMessageListTest : public QObject {
    Q_OBJECT

private slots:
    void opensAtTheNewestEndLayingOutOnlyWhatIsInView() {
        ListFixture<StableMessageList> f(rowsOf(1, 10'000));
        f.list->setEndPadding(10);
        ListFixture<StableMessageList>::settle();
        QCOMPARE(f.topOf(10'000), 400 - 10 - 40);
        QCOMPARE(f.distanceToNewest(), 0);
        QVERIFY(f.list->following());
        // The rows in view and the margin above them, not ten thousand.
        const int bound = (400 + AnchoredMessageList::kMargin) / 40 + 2;
        QVERIFY2(f.list->laidOutRows().size() <= bound, qPrintable(QString::number(f.list->laidOutRows().size())));
        QVERIFY2(f.rows.made <= bound, qPrintable(QString::number(f.rows.made)));
        // The oldest end is estimated from the rows measured.
        QCOMPARE(int(f.list->maxExtent() - f.list->position()), 10'000 * 40 + 2 * 10 - 400);
    }

    void newMessagesBelow_data() {
        QTest::addColumn<int>("above");
        QTest::addColumn<bool>("follows");
        QTest::newRow("reading 300 px above the newest end") << 300 << false;
        QTest::newRow("40 px from the newest end") << 40 << true;
    }
    void newMessagesBelow() {
        QFETCH(int, above);
        QFETCH(bool, follows);
        ListFixture<StableMessageList> f(rowsOf(1, 100));
        f.list->jumpTo(f.list->minExtent() + above);
        const int before = f.topOf(90);
        QCOMPARE(f.distanceToNewest(), above);

        f.model.setMessages(rowsOf(1, 103));
        QCOMPARE(f.topOf(90), before); // nothing on screen moves in the frame the rows arrive
        ListFixture<StableMessageList>::settle();
        if (follows) {
            QTRY_COMPARE(f.distanceToNewest(), 0);
            QCOMPARE(f.topOf(103), 400 - 40);
        } else {
            QCOMPARE(f.topOf(90), before);
            QCOMPARE(f.distanceToNewest(), above + 3 * 40);
        }
    }

    void earlierPagesAboveKeepTheRowsOnScreen() {
        ListFixture<StableMessageList> f(rowsOf(1001, 30));
        f.list->jumpTo(f.list->maxExtent()); // reading the oldest rows
        const int before = f.topOf(1003);
        QVERIFY(before != INT_MIN);
        f.model.setMessages(joined(rowsOf(901, 100, 55), rowsOf(1001, 30)));
        ListFixture<StableMessageList>::settle();
        QCOMPARE(f.topOf(1003), before);
        // Above them: the page, estimated from the rows measured so far.
        QVERIFY(f.list->maxExtent() - f.list->position() >= 100 * 40);
    }

    // The oldest row the user reads loses its top part (its day divider) when the page before it
    // arrives: it shrinks upward and the rows under it do not move. The new height comes with the
    // row's data, or from the delegate laying the row out again when it hears of the new rows
    // before the list does.
    void theReadRowShrinksUpwardWhenAPageArrives_data() {
        QTest::addColumn<bool>("byDelegate");
        QTest::newRow("the row's data changes") << false;
        QTest::newRow("the delegate lays the row out again") << true;
    }
    void theReadRowShrinksUpwardWhenAPageArrives() {
        QFETCH(bool, byDelegate);
        ListFixture<StableMessageList> f(rowsOf(1001, 30));
        if (byDelegate) {
            f.list->setModel(nullptr);
            QObject::connect(&f.model, &QAbstractItemModel::rowsInserted, &f.rows,
                             [&f] { f.rows.relayout(QStringLiteral("1001"), 25); });
            f.list->setModel(&f.model);
            ListFixture<StableMessageList>::settle();
        }
        f.list->jumpTo(f.list->maxExtent()); // reading the oldest rows
        QCOMPARE(f.topOf(1001), 0);
        const int under = f.topOf(1002);
        Json rows = rowsOf(1001, 30);
        if (!byDelegate) rows[0]["body"] = "25";
        f.model.setMessages(joined(rowsOf(901, 100), rows));
        ListFixture<StableMessageList>::settle();
        QCOMPARE(f.topOf(1002), under);
        QCOMPARE(f.topOf(1001), under - 25);
        QCOMPARE(f.topOf(1000), under - 25 - 40);
    }

    void aUserScrollStopsFollowingAndTheNewestEndResumesIt() {
        ListFixture<StableMessageList> f(rowsOf(1, 100));
        QSignalSpy ended(f.list, &AnchoredMessageList::scrollEnded);
        f.wheel(30); // up, within 80 px of the newest end
        QVERIFY(!f.list->following());
        QVERIFY(f.list->scrolling());
        QTRY_COMPARE(ended.count(), 1);
        QVERIFY(!f.list->following()); // the scroll ended 30 px away
        const int before = f.topOf(95);
        f.model.setMessages(rowsOf(1, 102));
        ListFixture<StableMessageList>::settle();
        QCOMPARE(f.topOf(95), before);

        f.wheel(-1000); // back down to the end
        QTRY_COMPARE(ended.count(), 2);
        QVERIFY(f.list->following());
        f.model.setMessages(rowsOf(1, 104));
        QTRY_COMPARE(f.distanceToNewest(), 0);
    }

    // Rows that arrived while the user read above were estimated at the height of those measured;
    // the animation back to the newest end ends there even though they are taller.
    void anAnimationToTheNewestEndReachesItOverRowsNotYetMeasured() {
        ListFixture<StableMessageList> f(rowsOf(1, 100));
        f.wheel(2000); // well above the newest end
        QTRY_VERIFY(!f.list->scrolling());
        f.model.setMessages(joined(rowsOf(1, 100), rowsOf(101, 300, 100)));
        ListFixture<StableMessageList>::settle();
        QVERIFY(!f.list->following());
        QSignalSpy ended(f.list, &AnchoredMessageList::scrollEnded);
        f.list->animateTo(f.list->minExtent(), std::chrono::milliseconds(180));
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(f.distanceToNewest(), 0);
        QCOMPARE(f.topOf(400), 400 - 100);
        QVERIFY(f.list->following());
    }

    // A scroll step moves the viewport's pixels and paints only the strip that came into view, with
    // a widget floating over the rows or not; the floating widget stays where it was placed and is
    // painted again there, the header moves with the rows.
    void aScrollStepPaintsOnlyWhatCameIntoView_data() {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<bool>("header");
        QTest::newRow("rows alone") << false << false;
        QTest::newRow("a button floating over the rows") << true << false;
        QTest::newRow("the header in view") << false << true;
    }
    void aScrollStepPaintsOnlyWhatCameIntoView() {
        QFETCH(bool, floating);
        QFETCH(bool, header);
        ListFixture<StableMessageList> f(rowsOf(1, 100));
        QWidget *viewport = f.list->viewport();
        PaintedArea shown(viewport);
        viewport->update();
        if (header) {
            auto *button = new QPushButton(QStringLiteral("Earlier"));
            button->setFixedHeight(30);
            f.list->setHeader(button);
            f.list->jumpTo(f.list->maxExtent() - 60); // 60 px short of the oldest end: the step brings the header in
        }
        QPointer<QPushButton> button;
        if (floating) {
            button = new QPushButton(QStringLiteral("Back"), viewport);
            button->setGeometry(100, 8, 100, 30);
            button->show();
        }
        QTRY_VERIFY(shown.paints > 0); // what came before the step is on screen
        QVERIFY(!f.list->layoutPending());
        // Read as laid out now: laying out again would paint everything.
        const auto headerToRow = [&] {
            return f.list->rowRect(f.model.index(f.model.rowOfKey(QStringLiteral("1")))).top() - f.list->header()->geometry().top();
        };
        const int headerBefore = header ? headerToRow() : 0;

        PaintedArea painted(viewport);
        f.list->jumpTo(f.list->position() + 40); // towards the oldest end
        QTRY_VERIFY(painted.paints > 0);
        ListFixture<StableMessageList>::settle();

        const qint64 strip = qint64(viewport->width()) * 40;
        const qint64 allowed = strip + (floating ? 2 * 100 * 30 : 0) + (header ? 2 * viewport->width() * 30 : 0);
        QVERIFY2(painted.pixels >= strip && painted.pixels <= allowed,
                 qPrintable(QStringLiteral("%1 px painted, %2 allowed").arg(painted.pixels).arg(allowed)));
        if (floating) {
            QCOMPARE(button->geometry(), QRect(100, 8, 100, 30));
            // Assistive technology finds it after the rows.
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(f.list);
            QCOMPARE(list->childCount(), 101);
            QAccessibleInterface *last = list->child(100);
            QVERIFY(last && last->object() == button.data());
            QCOMPARE(list->indexOfChild(last), 100);
        }
        if (header) QCOMPARE(headerToRow(), headerBefore);
    }

    void aRowThatGoesAwayLeavesItsNeighboursInPlace() {
        ListFixture<StableMessageList> f(rowsOf(1, 100));
        f.list->jumpTo(f.list->minExtent() + 400);
        const int before = f.topOf(85);
        Json fewer = rowsOf(1, 100);
        fewer.erase(fewer.begin() + 40); // far above the viewport
        f.model.setMessages(fewer);
        ListFixture<StableMessageList>::settle();
        QCOMPARE(f.topOf(85), before);
    }

    // The chat's tile hears of a model change before the list does (it took the model first) and
    // invalidates a neighbour by key right then: the list asks the model about no row it does not
    // have, and the row laid out again is the one that was meant.
    void aRowInvalidatedInTheMiddleOfAModelChange_data() {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<int>("neighbour"); // laid out again at 80 px
        const auto ids = [](int first, int last) {
            QList<int> out;
            for (int id = first; id <= last; ++id) out << id;
            return out;
        };
        QTest::newRow("the newest rows go") << ids(1, 12) << ids(1, 9) << 9;
        QTest::newRow("rows in the middle go") << ids(1, 12) << ids(1, 3) + ids(7, 12) << 7;
        QTest::newRow("an earlier page arrives") << ids(5, 12) << ids(1, 12) << 5;
    }
    void aRowInvalidatedInTheMiddleOfAModelChange() {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(int, neighbour);
        const auto rowsWith = [](const QList<int> &ids) {
            Json messages = Json::array();
            for (const int id : ids) messages.push_back({{"id", id}, {"body", "40"}});
            return messages;
        };
        MessageModel model;
        SizedRows rows;
        model.setMessages(rowsWith(before));
        const QString key = QString::number(neighbour);
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(&model, signal, &rows, [&rows, key] { rows.relayout(key, 80); });
        QWidget window;
        window.resize(300, 400);
        auto *list = new StableMessageList(&window);
        list->setGeometry(0, 0, 300, 400);
        window.show();
        list->setModel(&model);
        list->setDelegate(&rows);
        ListFixture<StableMessageList>::settle();

        const testing_support::InvalidIndexWarnings warnings;
        model.setMessages(rowsWith(after));
        ListFixture<StableMessageList>::settle();
        list->layoutNow();
        QCOMPARE(list->rowRect(model.index(model.rowOfKey(key))).height(), 80);
        QCOMPARE(warnings.count(), 0);
    }

    void theLayoutCacheKeysRowsByKeyWidthAndRevision() {
        ListFixture<StableMessageList> f(rowsOf(1, 20));
        const int made = f.rows.made;
        Json changed = rowsOf(1, 20);
        changed[19]["body"] = "60";
        f.model.setMessages(changed);
        ListFixture<StableMessageList>::settle();
        QCOMPARE(f.rows.made, made + 1); // only the changed row is laid out again
        QCOMPARE(f.topOf(20), 400 - 60);

        f.list->resize(200, 400);
        ListFixture<StableMessageList>::settle();
        const int narrow = f.rows.made;
        QVERIFY(narrow > made + 1);
        f.list->resize(300, 400);
        ListFixture<StableMessageList>::settle();
        QCOMPARE(f.rows.made, narrow); // the first width's layouts are still cached
    }

    void windowPlacement_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("targetTop");
        QTest::addColumn<double>("anchor");
        QTest::newRow("rows enough on both sides") << 100 << 100 << 140 << 0.35;
        QTest::newRow("the newest message of a short conversation") << 3 << 1 << 400 - 10 - 40 << (350.0 / 400);
        QTest::newRow("the first message") << 0 << 100 << 48 << 0.12;
        QTest::newRow("few rows after the target") << 100 << 2 << 400 - 10 - 80 << (310.0 / 400);
    }
    void windowPlacement() {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, targetTop);
        QFETCH(double, anchor);
        const int64_t target = 1000;
        MessageModel model;
        model.setMessages(joined(rowsOf(target - before, before), rowsOf(target, after)));
        SizedRows rows;
        QWidget window;
        auto *list = new ContextMessageList(&window);
        list->setTargetKey(QString::number(target));
        list->setBottomPadding(10);
        list->setModel(&model);
        list->setDelegate(&rows);
        window.resize(300, 400);
        list->setGeometry(0, 0, 300, 400);
        window.show();
        const auto top = [&] {
            list->layoutNow();
            return list->rowRect(model.index(model.rowOfKey(QString::number(target)))).top();
        };
        QTRY_COMPARE(top(), targetTop);
        QCOMPARE(qRound(list->anchor() * 1000), qRound(anchor * 1000));
        QCOMPARE(list->position(), 0.0);
    }

    void aScrolledWindowKeepsItsRowsWhenALaterLayoutChanges() {
        MessageModel model;
        model.setMessages(rowsOf(1, 200));
        SizedRows rows;
        QWidget window;
        auto *list = new ContextMessageList(&window);
        list->setTargetKey(QStringLiteral("100"));
        list->setModel(&model);
        list->setDelegate(&rows);
        window.resize(300, 400);
        list->setGeometry(0, 0, 300, 400);
        window.show();
        ListFixture<ContextMessageList>::settle();
        list->jumpTo(list->position() + 200);
        const auto top = [&](int64_t id) {
            list->layoutNow();
            return list->rowRect(model.index(model.rowOfKey(QString::number(id)))).top();
        };
        const int before = top(104);
        Json grown = rowsOf(1, 200);
        grown[90]["body"] = "300"; // an image above the viewport arrives
        model.setMessages(grown);
        ListFixture<ContextMessageList>::settle();
        QCOMPARE(top(104), before);
        QCOMPARE(list->position(), 200.0);
    }

    void keysMoveTheCurrentRowAndKeepItInView() {
        ListFixture<StableMessageList> f(rowsOf(1, 100));
        f.list->setFocus();
        QTest::keyClick(f.list, Qt::Key_Up);
        QCOMPARE(f.list->currentIndex().row(), 99);
        for (int i = 0; i < 15; ++i) QTest::keyClick(f.list, Qt::Key_Up);
        QCOMPARE(f.list->currentIndex().row(), 84);
        QVERIFY(f.topOf(85) >= 0); // scrolled up with it
        QVERIFY(f.topOf(85) < 400);
        QTest::keyClick(f.list, Qt::Key_End);
        QCOMPARE(f.distanceToNewest(), 0);
    }

    // The rows passed over are estimated at the height of those measured where the list opened;
    // one key press still ends at the end, though they are taller.
    void homeAndEndReachTheEndsOverRowsNotYetMeasured_data() {
        QTest::addColumn<bool>("window"); // opened around a target in the middle, not at the newest end
        QTest::addColumn<int>("key");
        QTest::newRow("Home, at the newest end") << false << int(Qt::Key_Home);
        QTest::newRow("Home, a window") << true << int(Qt::Key_Home);
        QTest::newRow("End, a window") << true << int(Qt::Key_End);
    }
    void homeAndEndReachTheEndsOverRowsNotYetMeasured() {
        QFETCH(bool, window);
        QFETCH(int, key);
        // Tall rows at both ends, short ones where the list opens.
        Json messages = joined(rowsOf(1, 150, 100), rowsOf(151, 150, 40));
        if (window) messages = joined(messages, rowsOf(301, 150, 100));
        MessageModel model;
        model.setMessages(messages);
        SizedRows rows;
        QWidget host;
        AnchoredMessageList *list = nullptr;
        if (window) {
            auto *context = new ContextMessageList(&host);
            context->setTargetKey(QStringLiteral("225"));
            list = context;
        } else {
            list = new StableMessageList(&host);
        }
        list->setModel(&model);
        list->setDelegate(&rows);
        host.resize(300, 400);
        list->setGeometry(0, 0, 300, 400);
        host.show();
        QTRY_VERIFY(list->hasPosition());
        QVERIFY(list->distanceToTop() > 0);
        QVERIFY(list->distanceToBottom() > 0 || !window);
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(key == Qt::Key_Home ? list->distanceToTop() : list->distanceToBottom(), 0);
    }
};

ORVEL_TEST(StableMessageListTest)
#include "stable_message_list_test.moc"
