/*
 * Drives the application launcher with mouse clicks and key presses against the local test
 * workspace, and checks what it shows, opens and saves. The Launcher fixture signs a user in, puts
 * the launcher in a themed window and returns from its constructor once the hub is ready, so tests
 * can read the launcher right away. Clicks on entries end up as ids in the fixture's list. A test
 * that saves pins or refreshes access must let that work finish, through settle or by waiting on
 * the call, before it compares results. The platform override is global, so it is undone after
 * each test.
 */
#include "core/account/session.h"
#include "core/store/storage.h"
#include "features/app_hub/workspace_app_hub.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using testing_support::wait;

namespace {

// Keeps the order of the list, so comparisons against the result check the sequence of entries as
// well as which ones are there.
QStringList idsOf(const QList<WorkspaceApp> &apps) {
    QStringList ids;
    for (const WorkspaceApp &app : apps) ids << app.id;
    return ids;
}

// A launcher on its own in a window, for a seeded user of the local test workspace.
struct Launcher {
    // Members are destroyed in reverse order: the window, and the launcher inside it, goes before
    // the sign-in and the workspace its session depends on.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    QWidget window;
    Session *session;
    // The window owns the launcher once the layout has taken it in; this pointer turns null by
    // itself when the widget is deleted.
    QPointer<WorkspaceAppHub> launcher;
    QStringList opened;

    explicit Launcher(const char *user = "sam", QSize size = {1000, 700}) {
        session = &signedIn.signIn(workspace, QString::fromUtf8(user));
        window.resize(size);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        launcher = new WorkspaceAppHub(*session, [this](const WorkspaceApp &app) { opened << app.id; });
        layout->addWidget(launcher);
        // The stretch takes the spare height, so the launcher is not pulled down to the bottom of
        // the window.
        layout->addStretch(1);
        window.show();
        // Tests compare entries directly after construction, so the hub has to be ready before the
        // constructor returns.
        wait(launcher->hub().ready());
    }

    QStringList shown() const { return idsOf(launcher->shown()); }
    // Replaces the search text. Clearing first keeps a second search from being appended to the
    // first, and typing key by key sends the edits through the field as a user's would be.
    void search(const QString &text) {
        QLineEdit *field = launcher->searchField()->lineEdit();
        field->clear();
        QTest::keyClicks(field, text);
    }
    void choose(const char *category) { QTest::mouseClick(launcher->tab(QString::fromUtf8(category)), Qt::LeftButton); }
    // Gives the title of the empty block, or a marker that tells a block that does not exist from
    // one that exists but is hidden. Visibility is asked relative to the launcher, so the answer
    // does not depend on the window being on screen.
    QString emptyTitle() const {
        EmptyState *empty = launcher->emptyState();
        if (!empty) return QStringLiteral("<none>");
        if (!empty->isVisibleTo(launcher)) return QStringLiteral("<hidden>");
        return empty->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text();
    }
    // Waits for a save or a refresh to end.
    void settle() { QTRY_VERIFY(!launcher->hub().saving() && !launcher->hub().refreshing()); }
};

} // namespace

class WorkspaceAppHubTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after every test function and data row, also when a check failed midway,
    // so a phone row cannot leave its platform to the next one.
    void cleanup() { theme::setPlatformForTesting(std::nullopt); }

    // Different ids may share a glyph, and an id without one of its own, the empty id included,
    // gets 0xF39B.
    void icons_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<uint>("glyph");
        // The u suffix matters: a row value must have exactly the type of its column, here uint.
        QTest::newRow("chat") << "chat" << 0xF330u;
        QTest::newRow("discussions shares the chat glyph") << "discussions" << 0xF330u;
        QTest::newRow("files") << "files" << 0xF2A1u;
        QTest::newRow("procurement shares the folder") << "procurement" << 0xF2A1u;
        QTest::newRow("bonuses") << "bonuses" << 0xF3B9u;
        QTest::newRow("info-changes") << "info-changes" << 0xF12Cu;
        QTest::newRow("qr") << "qr" << 0xF1D1u;
        QTest::newRow("unknown id") << "weather" << 0xF39Bu;
        QTest::newRow("empty id") << "" << 0xF39Bu;
    }
    void icons() {
        QFETCH(QString, id);
        QFETCH(uint, glyph);
        QCOMPARE(static_cast<uint>(app_hub::workspaceAppIcon(id)), glyph);
    }

    // Larger text costs columns: 1000 px hold 5 at scale 1 but 2 at scale 2, and scale 3 gives the
    // same 2. The desktop count stays between 1, reached at 120 px, and 10, reached at 5000 px.
    void gridColumns_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<int>("columns");
        QTest::newRow("1000 px at text scale 1") << 1000.0 << 1.0 << true << 5;
        QTest::newRow("1000 px at text scale 2") << 1000.0 << 2.0 << true << 2;
        QTest::newRow("scale above 2 counts as 2") << 1000.0 << 3.0 << true << 2;
        QTest::newRow("never fewer than one") << 120.0 << 1.0 << true << 1;
        QTest::newRow("never more than ten") << 5000.0 << 1.0 << true << 10;
        // Outside the desktop layout 400 px give 2 columns at scale 1 and 1 at scale 1.6.
        QTest::newRow("narrow and small") << 280.0 << 1.0 << false << 1;
        QTest::newRow("narrow") << 400.0 << 1.0 << false << 2;
        QTest::newRow("narrow with large text") << 400.0 << 1.6 << false << 1;
    }
    void gridColumns() {
        QFETCH(qreal, width);
        QFETCH(qreal, scale);
        QFETCH(bool, desktop);
        QFETCH(int, columns);
        QCOMPARE(app_hub::gridColumns(width, scale, desktop), columns);
    }

    // The desktop row expects 20 entries and the phone row 19: the phone loses finance, sales and
    // procurement, and gains projects and contacts.
    void offersByLayout_data() {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("desktop: only My work, desktop-only entries included")
            << false << QStringList{"All apps", "Pinned"}
            << QStringList{"finance",  "approvals", "sales",    "procurement", "increments", "bonuses",
                           "manpower", "info-changes", "leave", "payslips", "attendance", "agreements", "benefits",
                           "warnings", "learning", "shifts", "contracts", "appraisals", "profile", "qr"};
        QTest::newRow("phone: no desktop-only entries, Collaborate kept")
            << true << QStringList{"All apps", "Pinned", "Collaborate", "My work"}
            << QStringList{"projects", "approvals", "increments", "bonuses",  "manpower", "info-changes",
                           "leave", "payslips", "attendance", "agreements", "benefits", "warnings", "learning",
                           "shifts", "contracts", "appraisals", "contacts", "profile",  "qr"};
    }
    void offersByLayout() {
        QFETCH(bool, phone);
        QFETCH(QStringList, tabs);
        QFETCH(QStringList, offered);
        // Set before the fixture exists, so the launcher is built for the phone from the start.
        if (phone) theme::setPlatformForTesting(theme::Platform::Android);
        Launcher l("demo", phone ? QSize(420, 800) : QSize(1000, 700));
        QCOMPARE(l.launcher->categories(), tabs);
        QCOMPARE(l.shown(), offered);
        // Agrees with the gridColumns rows: 1000 px give 5 columns, and 420 px, like 400 px there,
        // give 2.
        QCOMPARE(l.launcher->columns(), phone ? 2 : 5);
        // Every tile opens its entry.
        QTest::mouseClick(l.launcher->tile(QStringLiteral("approvals")), Qt::LeftButton);
        // The whole list is compared, so an entry that opened twice would fail as well.
        QCOMPARE(l.opened, QStringList{"approvals"});
        testing_support::screenshot(&l.window, phone ? QStringLiteral("launcher-phone") : QStringLiteral("launcher-desktop"));
    }

    void sectionsAndALayoutChange() {
        theme::setPlatformForTesting(theme::Platform::Android);
        Launcher l("demo", {420, 800});
        l.choose("Collaborate");
        // The two sections split the phone's 19 entries between them: 2 here and 17 under "My
        // work".
        QCOMPARE(l.shown(), (QStringList{"projects", "contacts"}));
        l.choose("My work");
        QCOMPARE(l.shown(), (QStringList{"approvals", "increments", "bonuses", "manpower", "info-changes", "leave",
                                         "payslips", "attendance", "agreements", "benefits", "warnings", "learning",
                                         "shifts", "contracts", "appraisals", "profile", "qr"}));
        // The window grows into the desktop layout, which has no "My work" tab.
        l.window.resize(1200, 800);
        // The platform is still Android, so the width alone brings the desktop layout. The
        // selected category is gone there, and the launcher must fall back to "All apps" instead
        // of filtering by a tab that no longer exists.
        QTRY_COMPARE(l.launcher->category(), QStringLiteral("All apps"));
        QCOMPARE(l.launcher->categories(), (QStringList{"All apps", "Pinned"}));
        // The tab row has to follow the fallback, not just the filter behind it.
        QVERIFY(l.launcher->tab(QStringLiteral("All apps"))->isChecked());
    }

    void searchAndEmptyStates() {
        Launcher l;
        QCOMPARE(l.shown(),
                 (QStringList{"finance", "approvals", "leave", "payslips", "attendance", "shifts", "profile", "qr"}));
        l.search(QStringLiteral("pay"));
        QCOMPARE(l.shown(), QStringList{"payslips"});
        // The button exists while there is a search to clear, and is gone again once the field is
        // empty.
        QVERIFY(l.launcher->clearSearchButton());
        QTest::mouseClick(l.launcher->clearSearchButton(), Qt::LeftButton);
        QCOMPARE(l.launcher->searchField()->text(), QString());
        QCOMPARE(l.shown().size(), 8);
        QVERIFY(!l.launcher->clearSearchButton());

        l.search(QStringLiteral("zzz"));
        QCOMPARE(l.emptyTitle(), QStringLiteral("No apps match this view"));
        // Changing the category keeps the search text, so "zzz" still filters the pins.
        l.choose("Pinned");
        QCOMPARE(l.emptyTitle(), QStringLiteral("No apps match this view")); // a search, not a lack of pins
        QTest::mouseClick(l.launcher->clearSearchButton(), Qt::LeftButton);
        // The account has seven pins, but the launcher shows the three it offers to this user.
        QCOMPARE(l.shown(), (QStringList{"approvals", "leave", "payslips"}));
        QVERIFY(!l.launcher->emptyState());

        wait(l.launcher->hub().setPins({}));
        // With no search active the same block must name the missing pins as the reason.
        QCOMPARE(l.emptyTitle(), QStringLiteral("No pinned apps yet"));
        QVERIFY(!l.launcher->emptyState()->searchLike());
        // With nothing to show the block keeps its parts at their heights: the card shows whole,
        // without a scroll bar, and the search field stays one line even when the launcher has
        // room to spare.
        EmptyState *empty = l.launcher->emptyState();
        QTRY_VERIFY(empty->card()->isVisible());
        QVERIFY(!empty->verticalScrollBar()->isVisible());
        QCOMPARE(empty->card()->height(), empty->card()->sizeHint().height());
        testing_support::screenshot(&l.window, QStringLiteral("launcher-no-pins"));
        OrvelInput *field = l.launcher->searchField();
        // First the launcher's present height, then 1600 px, far more than its content needs,
        // which a stretching field would soak up.
        for (const int height : {l.launcher->height(), 1600}) {
            l.launcher->resize(l.launcher->width(), height);
            // Lets the layout react to the new size before the heights are read.
            QCoreApplication::processEvents();
            QCOMPARE(field->height(), field->sizeHint().height());
            // The comparison with the size hint would still pass if the hint itself grew, so a
            // fixed limit is checked too.
            QVERIFY(field->height() < 60);
        }
    }

    void starsPinInOrderAndPersist() {
        Launcher l;
        QAbstractButton *star = l.launcher->star(QStringLiteral("profile"));
        QCOMPARE(star->toolTip(), QStringLiteral("Pin My profile"));
        QTest::mouseClick(star, Qt::LeftButton);
        l.settle();
        // The star is looked up again by id, so the test does not rely on the same button
        // surviving the save.
        QCOMPARE(l.launcher->star(QStringLiteral("profile"))->toolTip(), QStringLiteral("Unpin My profile"));
        l.choose("Pinned");
        // A new pin goes to the end of the order.
        QCOMPARE(l.shown(), (QStringList{"approvals", "leave", "payslips", "profile"}));

        QTest::mouseClick(l.launcher->star(QStringLiteral("leave")), Qt::LeftButton);
        l.settle();
        QCOMPARE(l.shown(), (QStringList{"approvals", "payslips", "profile"}));
        // Saved on the device under the account; pins the launcher does not offer are kept.
        const auto stored = wait(l.session->store().read(l.launcher->hub().storageKey()));
        // The seeded pins are chat, mail, calendar, approvals, expenses, leave, payslips. Pinning
        // profile appended it and unpinning leave took it out, while the other six kept their
        // places.
        QCOMPARE(stored.value_or(QString()),
                 QStringLiteral(R"(["chat","mail","calendar","approvals","expenses","payslips","profile"])"));
        // Another launcher of the account finds them.
        WorkspaceAppHub again(*l.session, {});
        wait(again.hub().ready());
        again.selectCategory(QStringLiteral("Pinned"));
        QCOMPARE(idsOf(again.shown()), (QStringList{"approvals", "payslips", "profile"}));
    }

    // The dialog lists the shown pins: approvals, leave, payslips. Moving payslips to the top and
    // saving gives payslips, approvals, leave, followed by the pins not shown here in their old
    // order: chat, mail, calendar, expenses. Cancelling must leave all seven as they were.
    void arrangeKeepsHiddenPinsBehind_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QStringList>("pins");
        QTest::newRow("saved") << true
                               << QStringList{"payslips", "approvals", "leave", "chat", "mail", "calendar", "expenses"};
        QTest::newRow("cancelled") << false
                                   << QStringList{"chat", "mail", "calendar", "approvals", "expenses", "leave", "payslips"};
    }
    void arrangeKeepsHiddenPinsBehind() {
        QFETCH(bool, save);
        QFETCH(QStringList, pins);
        Launcher l;
        QVERIFY(l.launcher->arrangeButton());
        QTest::mouseClick(l.launcher->arrangeButton(), Qt::LeftButton);
        ModalSheet *sheet = nullptr;
        // The assignment inside the condition is repeated on each try, until the sheet has been
        // created.
        QTRY_VERIFY((sheet = l.window.findChild<ModalSheet *>()) != nullptr);
        QWidget *list = sheet->findChild<QWidget *>(QStringLiteral("pinArrangeList"));
        QWidget *handle = sheet->findChild<QWidget *>(QStringLiteral("pin-handle-payslips"));
        QVERIFY(list && handle);
        QTRY_VERIFY(handle->isVisible());
        testing_support::screenshot(sheet, QStringLiteral("launcher-arrange"));
        // Dragging the handle of the last row to the top moves it there: the pointer goes to the
        // dialog's window, which delivers it to whatever lies under it.
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QWindow *dialog = sheet->windowHandle();
        // Turns a point inside a widget into the coordinates of the dialog's window, going through
        // global ones, because the mouse events are sent to that window.
        const auto at = [dialog](QWidget *widget, QPoint point) {
            return dialog->mapFromGlobal(widget->mapToGlobal(point));
        };
        const QPoint start = at(handle, handle->rect().center());
        // Ten pixels down lies within the first row, as rows are 64 px high.
        const QPoint top = at(list, QPoint(list->width() - 20, 10));
        QTest::mousePress(dialog, Qt::LeftButton, {}, start);
        // A stop halfway gives the drag a movement to follow before the pointer reaches its
        // target.
        QTest::mouseMove(dialog, (start + top) / 2);
        QTest::mouseMove(dialog, top);
        QTest::mouseRelease(dialog, Qt::LeftButton, {}, top);
        QWidget *row = sheet->findChild<QWidget *>(QStringLiteral("pin-row-payslips"));
        QTRY_COMPARE(row->y(), 0);
        for (auto *button : sheet->findChildren<OrvelButton *>()) {
            if (button->text() == (save ? QStringLiteral("Save") : QStringLiteral("Cancel"))) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        // The closed sheet may already be deleted or merely hidden; both count as closed.
        QTRY_VERIFY(!l.window.findChild<ModalSheet *>() || !l.window.findChild<ModalSheet *>()->isVisible());
        l.settle();
        QTRY_COMPARE(l.launcher->hub().pins(), pins);
    }

    // The handles are Tab stops that name their entry; Up and Down move it.
    void arrangeWithTheKeyboard() {
        Launcher l;
        QTest::mouseClick(l.launcher->arrangeButton(), Qt::LeftButton);
        ModalSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = l.window.findChild<ModalSheet *>()) != nullptr);
        QWidget *handle = sheet->findChild<QWidget *>(QStringLiteral("pin-handle-approvals"));
        QTRY_VERIFY(handle && handle->isVisible());
        QCOMPARE(handle->accessibleName(), QStringLiteral("Reorder Approvals"));
        QVERIFY(handle->focusPolicy() & Qt::TabFocus);
        QWidget *row = sheet->findChild<QWidget *>(QStringLiteral("pin-row-approvals"));
        // Approvals is the first pin shown, so it starts at the top and has room to move down by
        // one row.
        const int first = row->y();
        handle->setFocus();
        QTest::keyClick(handle, Qt::Key_Down);
        // One key press moves the row by exactly one row height, 64 px, and at once, so nothing is
        // waited for.
        QCOMPARE(row->y(), first + 64);
        QTest::keyClick(handle, Qt::Key_Up);
        QTest::keyClick(handle, Qt::Key_Up); // already first: stays
        QCOMPARE(row->y(), 0);
        for (auto *button : sheet->findChildren<OrvelButton *>()) {
            if (button->text() == QStringLiteral("Cancel")) QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY(!l.window.findChild<ModalSheet *>() || !l.window.findChild<ModalSheet *>()->isVisible());
    }

    // Each star is named after what it does to its application.
    void starsAreNamed() {
        Launcher l;
        // Approvals is among the seeded pins and profile is not, which covers both names.
        QAbstractButton *pinned = l.launcher->star(QStringLiteral("approvals"));
        QAbstractButton *unpinned = l.launcher->star(QStringLiteral("profile"));
        QVERIFY(pinned && unpinned);
        QCOMPARE(pinned->accessibleName(), QStringLiteral("Unpin Approvals"));
        QCOMPARE(unpinned->accessibleName(), QStringLiteral("Pin My profile"));
    }

    // The button depends on the pins shown, not on those saved: both calls save two, but the
    // second leaves a single one to arrange.
    void arrangeNeedsTwoPins() {
        Launcher l;
        wait(l.launcher->hub().setPins({QStringLiteral("approvals"), QStringLiteral("leave")}));
        QVERIFY(l.launcher->arrangeButton());
        wait(l.launcher->hub().setPins({QStringLiteral("approvals"), QStringLiteral("chat")}));
        QVERIFY(!l.launcher->arrangeButton()); // "chat" is pinned but not shown here
    }

    void refreshReadsAccessAgain() {
        Launcher l;
        auto &server = l.workspace.server;
        // Copied before the refreshes, so the replies below can return the same user while the
        // access around it changes.
        const Json user = l.session->user();
        // This reply has a user but neither modules nor gates, so it cannot tell what the user may
        // open and counts as a failed refresh.
        server.route("GET", "/api/v1/me", FakeReply::json({{"user", user}}));
        QTest::mouseClick(l.launcher->refreshButton(), Qt::LeftButton);
        l.settle();
        QCOMPARE(l.launcher->notice()->message(), QStringLiteral("Application access could not be refreshed."));
        QCOMPARE(l.shown().size(), 8); // the access read before stays

        server.route("GET", "/api/v1/me",
                     FakeReply::json({{"user", user}, {"modules", Json::array({"my.agreements"})}, {"gates", Json::array()}}));
        QTest::mouseClick(l.launcher->refreshButton(), Qt::LeftButton);
        // Checked before settle runs the event loop, while the refresh is still under way.
        QVERIFY(!l.launcher->refreshButton()->isEnabled());
        l.settle();
        QVERIFY(l.launcher->refreshButton()->isEnabled());
        // A refresh that succeeds also clears the notice left by the failed one.
        QCOMPARE(l.launcher->notice()->message(), QString());
        // The new access replaces the old: one module brings agreements, and profile and qr appear
        // without a module of their own.
        QCOMPARE(l.shown(), (QStringList{"agreements", "profile", "qr"}));

        server.route("GET", "/api/v1/me", FakeReply::json({{"code", "forbidden"}, {"message", "Access denied."}}, 403));
        QTest::mouseClick(l.launcher->refreshButton(), Qt::LeftButton);
        l.settle();
        QCOMPARE(l.launcher->notice()->message(), QStringLiteral("Access denied."));
        // Unlike the incomplete reply, a 403 takes away the access read before. What remains are
        // the two entries that need no module, and the notice carries the server's own message.
        QCOMPARE(l.shown(), (QStringList{"profile", "qr"}));
    }
};

ORVEL_TEST(WorkspaceAppHubTest)
#include "workspace_app_hub_test.moc"
