#include "core/people/json_rows_model.h"
#include "features/people/people_screen.h"
#include "features/people/row_list.h"
#include "people_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using people_testing::Desk;

namespace {

// The directory filling a window of the width, on the platform and with the text scale given.
struct DirectoryAt {
    Desk desk;
    PeopleScreen *screen = nullptr;

    DirectoryAt(int width, qreal textScale) {
        theme::ThemeScope::application()->setTextScale(textScale);
        desk.window.resize(width, 760);
        screen = new PeopleScreen(*desk.session);
        desk.window.layout()->addWidget(new Navigator(screen, &desk.window));
        QVERIFY(QTest::qWaitForWindowExposed(&desk.window));
        QTRY_VERIFY(!screen->loading());
    }
    // A control that shows where it stands in the window (its parents shown as well).
    bool shows(const QWidget *control) const { return control && control->isVisibleTo(&desk.window); }
    bool showsLabel(const QString &text) const {
        for (const QLabel *label : screen->findChildren<QLabel *>()) {
            if (label->text() == text && shows(label)) return true;
        }
        return false;
    }
};

} // namespace

class PeopleDirectoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() {
        theme::setPlatformForTesting(std::nullopt);
        if (theme::ThemeScope *scope = theme::ThemeScope::application()) scope->setTextScale(1);
    }

    // The wide layout needs the desktop layout, a window of 680 px or more and 13 px text shown at
    // most 18 px; otherwise one column (at most 760 px wide, centred) with its own header, the
    // browse button only in direct mode and a full-width "Create group" without count or "Cancel".
    void layoutByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("textScale");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("wide");
        QTest::newRow("desktop, 1100 px") << 1100 << 1.0 << false << true;
        QTest::newRow("desktop, 680 px") << 680 << 1.0 << false << true;
        QTest::newRow("desktop, 679 px") << 679 << 1.0 << false << false;
        QTest::newRow("desktop, 420 px") << 420 << 1.0 << false << false;
        QTest::newRow("text at 18 px, 900 px") << 900 << 18.0 / 13 << false << true;
        QTest::newRow("text above 18 px, 900 px") << 900 << 1.4 << false << false;
        QTest::newRow("phone, 900 px") << 900 << 1.0 << true << false;
        QTest::newRow("phone, 1100 px") << 1100 << 1.0 << true << true;
    }
    void layoutByWidth() {
        QFETCH(int, width);
        QFETCH(qreal, textScale);
        QFETCH(bool, phone);
        QFETCH(bool, wide);
        if (phone) theme::setPlatformForTesting(theme::Platform::Android);
        DirectoryAt on(width, textScale);
        PeopleScreen *screen = on.screen;
        QCOMPARE(on.desk.window.width(), width);
        QCOMPARE(screen->wide(), wide);
        QVERIFY(on.shows(screen->browseButton()));
        QVERIFY(on.shows(screen->searchField()));
        QCOMPARE(screen->countLabel()->text(), QStringLiteral("6"));
        if (wide) {
            QVERIFY(!screen->headerTitle());
        } else {
            QVERIFY(on.shows(screen->headerTitle()));
            QCOMPARE(screen->headerTitle()->text(), QStringLiteral("Connect with your team"));
            QCOMPARE(screen->headerLine()->text(), QStringLiteral("Find a teammate or start a group."));
            auto *column = screen->findChild<QWidget *>(QStringLiteral("peopleColumn"));
            QVERIFY(column);
            QTRY_COMPARE(column->width(), std::min(width, PeopleScreen::kNarrowMaxWidth));
            const int left = column->mapTo(screen, QPoint(0, 0)).x();
            QVERIFY(qAbs(left - (screen->width() - column->width() - left)) <= 12); // the scroll bar's room at most
            // The rows are part of the column: the list itself never scrolls, and rows are full height.
            QCOMPARE(screen->list()->verticalScrollBar()->maximum(), 0);
            const QRect lastRow = screen->list()->visualRect(screen->people()->index(screen->people()->rowCount() - 1));
            QVERIFY(screen->list()->viewport()->rect().contains(lastRow));
            QVERIFY(lastRow.height() >= 64);
        }
        testing_support::screenshot(&on.desk.window, QStringLiteral("people-directory-") + QString::fromLatin1(QTest::currentDataTag()));

        screen->groupSegment()->click();
        QVERIFY(on.shows(screen->nameField()));
        QVERIFY(on.shows(screen->createButton()));
        QCOMPARE(screen->people()->rowCount(), 5);
        if (wide) {
            QVERIFY(on.shows(screen->browseButton()));
            QVERIFY(on.showsLabel(QStringLiteral("Group details")));
            QVERIFY(on.shows(screen->selectionLabel()));
            QCOMPARE(screen->selectionLabel()->text(), QStringLiteral("0 people selected"));
            QVERIFY(on.shows(screen->cancelButton()));
        } else {
            QCOMPARE(screen->headerTitle()->text(), QStringLiteral("Bring your team together"));
            QCOMPARE(screen->headerLine()->text(), QStringLiteral("Name your group, then add people."));
            QVERIFY(!on.shows(screen->browseButton()));
            QVERIFY(!on.showsLabel(QStringLiteral("Group details")));
            QVERIFY(!on.shows(screen->selectionLabel()));
            QVERIFY(!on.shows(screen->cancelButton()));
            QTRY_VERIFY(screen->createButton()->width() >= screen->bottomBar()->width() - 40);
            // The group fields come before the search in the column.
            QVERIFY(screen->groupFields()->mapTo(screen, QPoint(0, 0)).y() < screen->searchField()->mapTo(screen, QPoint(0, 0)).y());
        }
        testing_support::screenshot(&on.desk.window, QStringLiteral("people-directory-group-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // The wide layout's geometry at each width: the mode switch in a 320 px box beside "Browse
    // existing groups" (scrolling sideways when the switch at its least width, 260 px times the text
    // scale, does not fit; so does the narrow column's), the teammates in two columns in direct mode
    // once their panel is 640 px wide (one in group mode), rows 64 px at 13 px text, and the group
    // panel at 42 % of the width, at most 300 px.
    void wideGeometryByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("textScale");
        QTest::addColumn<int>("directColumns");
        QTest::addColumn<int>("panelWidth"); // 0: the narrow layout
        QTest::addColumn<bool>("switchScrolls");
        QTest::newRow("679 px") << 679 << 1.0 << 1 << 0 << false;
        QTest::newRow("narrow, text above 18 px, 340 px") << 340 << 1.4 << 1 << 0 << true;
        QTest::newRow("680 px") << 680 << 1.0 << 2 << 269 << false;
        QTest::newRow("720 px") << 720 << 1.0 << 2 << 286 << false;
        QTest::newRow("1100 px") << 1100 << 1.0 << 2 << 300 << false;
        QTest::newRow("text at 18 px, 900 px") << 900 << 18.0 / 13 << 2 << 300 << true;
    }
    void wideGeometryByWidth() {
        QFETCH(int, width);
        QFETCH(qreal, textScale);
        QFETCH(int, directColumns);
        QFETCH(int, panelWidth);
        QFETCH(bool, switchScrolls);
        DirectoryAt on(width, textScale);
        PeopleScreen *screen = on.screen;
        const bool wide = panelWidth > 0;
        QCOMPARE(screen->wide(), wide);
        auto *box = screen->findChild<QScrollArea *>(QStringLiteral("peopleModeBox"));
        QVERIFY(box);
        QVERIFY(on.shows(box));
        QVERIFY(box->isAncestorOf(screen->conversationSegment()));
        if (wide) {
            QTRY_COMPARE(box->width(), 320);
            // Beside "Browse existing groups", on one row.
            const int boxTop = box->mapTo(screen, QPoint(0, 0)).y();
            const int browseTop = screen->browseButton()->mapTo(screen, QPoint(0, 0)).y();
            QVERIFY(qAbs(boxTop + box->height() / 2 - browseTop - screen->browseButton()->height() / 2) <= 4);
            QVERIFY(box->mapTo(screen, QPoint(box->width(), 0)).x() <= screen->browseButton()->mapTo(screen, QPoint(0, 0)).x());
        }
        const int segments = screen->conversationSegment()->width() + screen->groupSegment()->width();
        QTRY_VERIFY(segments >= qRound(260 * textScale) - 1);
        QTRY_COMPARE(box->horizontalScrollBar()->isVisibleTo(box), switchScrolls);
        // The switch is never cut at the bottom, scroll bar or not.
        QTRY_VERIFY(box->viewport()->height() >= screen->conversationSegment()->height());

        // Direct mode: two columns filled row by row, or one.
        RowListView *list = screen->list();
        auto rect = [list](int row) { return list->visualRect(list->model()->index(row, 0)); };
        QTRY_COMPARE(rect(1).top() == rect(0).top(), directColumns == 2);
        if (directColumns == 2) {
            QVERIFY(rect(1).left() >= rect(0).right());
            QVERIFY(rect(1).right() <= list->viewport()->width());
            // The two columns share the width (less the room a scroll bar would take).
            QVERIFY(2 * rect(0).width() >= list->viewport()->width() - 24);
            QCOMPARE(rect(2).left(), rect(0).left());
            QVERIFY(rect(2).top() >= rect(0).bottom());
            QVERIFY(screen->findChild<QWidget *>(QStringLiteral("teammatesPanel"))->width() >= 640);
        }
        if (wide) QCOMPARE(rect(0).height(), qRound(64 * textScale));
        testing_support::screenshot(&on.desk.window, QStringLiteral("people-geometry-") + QString::fromLatin1(QTest::currentDataTag()));

        // Group mode: one column beside the group panel.
        screen->groupSegment()->click();
        if (wide) {
            auto *panel = screen->findChild<QWidget *>(QStringLiteral("groupDetails"));
            QVERIFY(on.shows(panel));
            QTRY_COMPARE(panel->width(), panelWidth);
            QVERIFY(on.showsLabel(QStringLiteral("Choose teammates from the list to add them here.")));
        }
        QTRY_VERIFY(rect(1).top() >= rect(0).bottom());
        QCOMPARE(rect(1).left(), rect(0).left());
        QVERIFY(rect(0).width() >= list->viewport()->width() - 1);
        screen->conversationSegment()->click();
        QTRY_COMPARE(rect(1).top() == rect(0).top(), directColumns == 2);
    }

    // Crossing 680 px moves the same controls between the layouts: what was typed and chosen stays,
    // and the controls keep working.
    void resizingAcrossTheRuleKeepsTheState() {
        DirectoryAt on(1000, 1.0);
        PeopleScreen *screen = on.screen;
        QVERIFY(screen->wide());
        screen->groupSegment()->click();
        screen->choosePerson(screen->people()->record(1));
        screen->nameField()->setText(QStringLiteral("Launch crew"));
        OrvelInput *name = screen->nameField();

        on.desk.window.resize(600, 760);
        QTRY_VERIFY(!screen->wide());
        QCOMPARE(screen->nameField(), name);
        QCOMPARE(name->text(), QStringLiteral("Launch crew"));
        QCOMPARE(screen->selectedIds().size(), 1);
        QVERIFY(on.shows(name));
        QCOMPARE(screen->headerTitle()->text(), QStringLiteral("Bring your team together"));
        screen->conversationSegment()->click();
        QVERIFY(on.shows(screen->browseButton()));
        QVERIFY(!on.shows(name));

        on.desk.window.resize(1000, 760);
        QTRY_VERIFY(screen->wide());
        QVERIFY(!screen->headerTitle());
        screen->groupSegment()->click();
        QVERIFY(on.shows(name));
        QCOMPARE(screen->selectionLabel()->text(), QStringLiteral("1 person selected"));
        screen->createButton()->click();
        QTRY_COMPARE(on.desk.requests("POST", QStringLiteral("/api/v1/chat/channels")), 1);
    }
};

ORVEL_TEST(PeopleDirectoryTest)
#include "people_directory_test.moc"
