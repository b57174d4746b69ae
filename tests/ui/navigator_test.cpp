/*
 * Checks the navigator's stack of pages and the tasks its pushes return. A push puts the page on
 * top at once and hands back a task; that task finishes when the page leaves the stack, with the
 * popped value if it has the awaited type and empty otherwise. The tests therefore push, change
 * the stack by a pop, a deletion or a click, and only then wait. They also cover what can hold a
 * pop back and how a widget finds its navigator and page.
 */
#include "test_registry.h"
#include "ui/navigator.h"
#include "wait.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A page with a button that pops it with a value, as a picker would.
QWidget *pickerPage(const QString &name, int value) {
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    auto *button = new QPushButton(QStringLiteral("Pick %1").arg(value), page);
    button->setObjectName(QStringLiteral("pick"));
    layout->addWidget(button);
    // The navigator is looked up at the click and not when the page is built, because the page is
    // not on a navigator yet at that point.
    QObject::connect(button, &QPushButton::clicked, page, [page, value] { Navigator::of(page)->pop(value); });
    return page;
}

} // namespace

class NavigatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pushAwaitsThePoppedValue() {
        Navigator navigator(new QLabel(QStringLiteral("root")));
        navigator.resize(400, 300);
        navigator.show();
        auto *page = pickerPage(QStringLiteral("picker"), 42);
        auto result = navigator.push<int>(page);
        // True before anything waits on the task, so the push itself has already changed the
        // stack.
        QCOMPARE(navigator.top(), page);
        QVERIFY(page->isVisible());
        QVERIFY(!navigator.root()->isVisible()); // kept alive below, not shown
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("pick")), Qt::LeftButton);
        QCOMPARE(testing_support::wait(result), std::optional<int>(42));
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(navigator.root()->isVisible());
    }

    void emptyResults_data() {
        QTest::addColumn<int>("how");
        // Every way leaves the second push without an int. Rows 0 to 2 remove only the second
        // page; rows 3 and 4 end the first push as well.
        QTest::newRow("popped without a value") << 0;
        QTest::newRow("popped with another type") << 1;
        QTest::newRow("page deleted") << 2;
        QTest::newRow("navigator deleted") << 3;
        QTest::newRow("popped from below") << 4;
    }
    void emptyResults() {
        QFETCH(int, how);
        auto *navigator = new Navigator(new QLabel(QStringLiteral("root")));
        auto *first = new QLabel(QStringLiteral("first"));
        auto firstResult = navigator->push<int>(first);
        auto *second = new QLabel(QStringLiteral("second"));
        auto secondResult = navigator->push<int>(second);
        switch (how) {
        case 0: QVERIFY(navigator->pop()); break;
        // The page goes although the value is a QString and the push awaits an int: a wrong type
        // costs the value, not the pop.
        case 1: QVERIFY(navigator->pop(QStringLiteral("text"))); break;
        case 2: delete second; break;
        // Set to null so that the block below neither reads nor deletes the navigator again.
        case 3: delete navigator; navigator = nullptr; break;
        case 4: navigator->popUntil(navigator->root()); break;
        }
        QCOMPARE(testing_support::wait(secondResult), std::optional<int>());
        if (navigator) {
            // popUntil has taken both pages off and leaves the root on top; the other rows still
            // have the first page there.
            QCOMPARE(navigator->top(), how == 4 ? navigator->root() : first);
            // Deleting the navigator finishes the first push where it is still pending, so the
            // wait below cannot hang.
            delete navigator;
        }
        QCOMPARE(testing_support::wait(firstResult), std::optional<int>());
    }

    void rootStaysUnlessTheNavigatorClosesWithIt() {
        Navigator navigator(new QLabel(QStringLiteral("root")));
        QVERIFY(!navigator.canPop());
        QVERIFY(!navigator.pop(1));
        QCOMPARE(navigator.depth(), 1);
        std::any closedWith;
        // With this handler the root counts as poppable, and pop passes its value to the handler.
        // any_cast would throw if the 7 did not arrive as an int.
        navigator.setRootPop([&](std::any value) {
            closedWith = value;
            return true;
        });
        QVERIFY(navigator.canPop());
        QVERIFY(navigator.pop(7));
        QCOMPARE(std::any_cast<int>(closedWith), 7);
    }

    void guardRefusesPops() {
        Navigator navigator(new QLabel(QStringLiteral("root")));
        auto result = navigator.push<int>(new QLabel(QStringLiteral("editor")));
        bool busy = true;
        // The guard reads busy by reference at each pop, so changing the variable is enough to let
        // the next pop through. A refused pop leaves the page in place and its task pending.
        navigator.setPopGuard([&] { return !busy; });
        QVERIFY(!navigator.pop(1));
        QCOMPARE(navigator.depth(), 2);
        busy = false;
        QVERIFY(navigator.pop(1));
        QCOMPARE(testing_support::wait(result), std::optional<int>(1));
    }

    void routesKnowWhereTheyAre() {
        Navigator navigator(new QLabel(QStringLiteral("root")));
        auto *page = new QWidget;
        // A widget sits between the label and the page, so both lookups have to climb more than
        // one parent.
        auto *inner = new QLabel(QStringLiteral("field"), new QWidget(page));
        auto pending = navigator.pushPage(page);
        QCOMPARE(Navigator::of(inner), &navigator);
        QCOMPARE(navigator.pageOf(inner), page);
        QVERIFY(navigator.isCurrent(page));
        QVERIFY(!navigator.isCurrent(navigator.root()));
        // Created after the push, so it counts just two changes: the modal being added and the
        // modal going away.
        QSignalSpy changed(&navigator, &Navigator::changed);
        auto *modal = new QObject;
        navigator.addModal(modal);
        QVERIFY(!navigator.isCurrent(page)); // a modal sheet covers it
        // Nothing tells the navigator to remove the modal; destroying the object must be enough to
        // uncover the page.
        delete modal;
        QVERIFY(navigator.isCurrent(page));
        QCOMPARE(changed.count(), 2);
        navigator.pop();
        QVERIFY(!navigator.contains(page));
        QVERIFY(!testing_support::wait(pending).has_value());
    }
};

ORVEL_TEST(NavigatorTest)
#include "navigator_test.moc"
