/*
 * Checks how pages, their page bars and modal sheets behave together in shown windows. The tests
 * build pages with screen(), push them on a navigator or open them as a modal, then drive them
 * with simulated clicks and keys. What a page hands back is read from the task that the push or
 * the modal call returned, so the page has to be closed before that task is waited for. Layout and
 * visibility settle in the event loop, which is why many checks retry with the QTRY macros instead
 * of comparing once.
 */
#include "screenshot.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A screen with its page bar, as modules build them.
QWidget *screen(const QString &title, navigation::PageBarOptions options = {}) {
    // Made without a parent: the push or modal call that receives the page has to take it over.
    auto *page = new QWidget;
    page->setObjectName(title);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation::orvelPageBar(page, title, std::move(options)));
    // The stretch takes the height left over, which keeps the bar at the top of the page.
    layout->addStretch();
    return page;
}

struct Window {
    // The navigator is a child of this widget and is deleted with it, so root must not be deleted
    // separately or used after the struct is gone.
    QWidget window;
    Navigator *root;
    Window() {
        window.resize(1100, 700);
        // pageBarLayout finds the title's letters as dark pixels, so it depends on the light theme
        // chosen here.
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new Navigator(new QLabel(QStringLiteral("main window")), &window);
        layout->addWidget(root);
        // A child widget does not count as visible until its window is shown, so the visibility
        // checks need this before any page is added.
        window.show();
    }
};

} // namespace

class NavigationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test and data row, even when a failed check has returned early, so the
    // Android override of phoneBackButtons cannot leak into later tests.
    void cleanup() { theme::setPlatformForTesting(std::nullopt); }

    void modalSize_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<qreal>("scale");
        // Every row asks for 800 x 740. The text scale enlarges the height alone, and then each
        // side is held to the window less 48: at 1.3 the height becomes 962, which a 700 high
        // window cuts to 652 and a 1200 high one leaves as it is.
        QTest::addColumn<QSize>("expected");
        QTest::newRow("default on a 700 high window") << QSize(1200, 700) << 1.0 << QSize(800, 652);
        QTest::newRow("enlarged text is still held") << QSize(1200, 700) << 1.3 << QSize(800, 652);
        QTest::newRow("enlarged text on a tall window") << QSize(1200, 1200) << 1.3 << QSize(800, 962);
        // 40 - 48 is negative, so the height stops at 0.
        QTest::newRow("window under 48 high") << QSize(1200, 40) << 1.0 << QSize(800, 0);
        QTest::newRow("narrow window") << QSize(600, 900) << 1.0 << QSize(552, 740);
    }
    void modalSize() {
        QFETCH(QSize, window);
        QFETCH(qreal, scale);
        QFETCH(QSize, expected);
        QCOMPARE(navigation::modalSize(window, scale, 800, 740), expected);
    }

    void modalCompletesWithTheContentsValue() {
        Window w;
        // A QPointer turns null when the page is deleted, so it can be asked about the page after
        // the modal has closed.
        QPointer<QWidget> content;
        auto result = navigation::showOrvelModal<QString>(&w.window, [&] {
            // An ancestor is given on purpose: the check further down that no breadcrumbs exist
            // would prove little for a page without any.
            content = screen(QStringLiteral("Edit task"), {.ancestors = {{QStringLiteral("Projects"), [] {}}}});
            auto *save = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save"), content);
            save->setObjectName(QStringLiteral("save"));
            content->layout()->addWidget(save);
            // With the page as context object the connection ends when the page is deleted, so the
            // raw pointer in the lambda is never used after that. The navigator is looked up at
            // the click, when the page is already inside the modal.
            QObject::connect(save, &QAbstractButton::clicked, content,
                             [page = content.data()] { Navigator::of(page)->pop(QStringLiteral("saved")); });
            return content.data();
        }, {.width = 500, .height = 300});
        auto *sheet = ModalSheet::of(content);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // The 1100 x 700 window leaves room for 500 x 300 after the 48 px are taken off, so the
        // requested size is kept.
        QCOMPARE(sheet->size(), QSize(500, 300));
        QVERIFY(OverlayLayer::of(&w.window)->barrierShown());
        QVERIFY(w.root->hasModal()); // the main window is covered
        // Inside a modal the bar shows the title alone and "Close", never the breadcrumbs.
        auto *bar = content->findChild<PageBar *>();
        QCOMPARE(bar->form(), PageBar::Form::Modal);
        QVERIFY(bar->findChild<QAbstractButton *>(QStringLiteral("closeButton")));
        QVERIFY(!bar->findChild<OrvelBreadcrumbs *>());
        testing_support::screenshot(sheet, QStringLiteral("modal-sheet"));
        QTest::mouseClick(content->findChild<QAbstractButton *>(QStringLiteral("save")), Qt::LeftButton);
        // The value popped by the Save handler has the type given to showOrvelModal, which is what
        // lets it arrive as a filled optional.
        QCOMPARE(testing_support::wait(result), std::optional<QString>(QStringLiteral("saved")));
        QVERIFY(!OverlayLayer::of(&w.window)->barrierShown());
        // Retried because the navigator may drop the modal a little later than the result arrives.
        QTRY_VERIFY(!w.root->hasModal());
    }

    void busyModalRefusesToClose() {
        Window w;
        QPointer<QWidget> content;
        auto result = navigation::showOrvelModalAny(&w.window, [&] { return content = screen(QStringLiteral("Upload")); });
        auto *sheet = ModalSheet::of(content);
        QTRY_VERIFY(sheet->isVisible());
        // Escape, the Close button, close() and a pop with a value are all tried while busy. One
        // visibility check after them is enough, since a sheet closed by any of them would no
        // longer be showing.
        sheet->setBusy(true);
        QTest::keyClick(sheet, Qt::Key_Escape);
        auto *close = content->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
        QTest::mouseClick(close, Qt::LeftButton);
        sheet->close();
        QVERIFY(!Navigator::of(content)->pop(1));
        QVERIFY(sheet->isVisible());
        sheet->setBusy(false);
        QTest::mouseClick(close, Qt::LeftButton);
        // The same button now works. The result is empty, so the 1 offered by the refused pop was
        // not kept.
        QVERIFY(!testing_support::wait(result).has_value());
    }

    void escapeClosesAnIdleModal() {
        Window w;
        QPointer<QWidget> content;
        auto result = navigation::showOrvelModal<int>(&w.window, [&] { return content = screen(QStringLiteral("Pick")); });
        QTRY_VERIFY(ModalSheet::of(content)->isVisible());
        QTest::keyClick(ModalSheet::of(content), Qt::Key_Escape);
        QCOMPARE(testing_support::wait(result), std::optional<int>());
        // The page is deleted along with the closed modal, but possibly only on a later turn of
        // the event loop, hence the retry.
        QTRY_VERIFY(content.isNull());
    }

    void desktopBarShowsBreadcrumbsThatJumpBack() {
        Window w;
        auto *list = screen(QStringLiteral("Tasks"));
        auto listResult = w.root->pushPage(list);
        // Built from the bar of the list page, so the entry leads back to that page. It is kept in
        // a variable because the end of the test calls it once more after the list has gone.
        const auto back = OrvelBreadcrumb::toRoute(list->findChild<PageBar *>(), QStringLiteral("Tasks"));
        // One ancestor has an empty callback and the other a working one, which gives one disabled
        // and one enabled breadcrumb to check.
        auto *detail = screen(QStringLiteral("Write the release notes"),
                              {.ancestors = {{QStringLiteral("Projects"), {}}, back}});
        auto detailResult = w.root->pushPage(detail);
        auto *bar = detail->findChild<PageBar *>();
        QTRY_COMPARE(bar->form(), PageBar::Form::Desktop);
        auto *trail = bar->findChild<OrvelBreadcrumbs *>();
        QVERIFY(trail);
        QCOMPARE(trail->accessibleName(), QStringLiteral("Breadcrumb navigation"));
        const auto crumbs = trail->findChildren<OrvelButton *>(QStringLiteral("breadcrumb"));
        QCOMPARE(crumbs.size(), 2);
        QVERIFY(!crumbs[0]->isEnabled()); // no action
        QCOMPARE(bar->height(), 45);      // toolbar 44 and the divider
        testing_support::screenshot(&w.window, QStringLiteral("page-bar-desktop"));
        QTest::mouseClick(crumbs[1], Qt::LeftButton);
        QCOMPARE(w.root->top(), list);
        // Jumping back removes the detail page without a value, and the code awaiting it still
        // resumes, with an empty result.
        QVERIFY(!testing_support::wait(detailResult).has_value());
        // Once its page is gone, the same entry does nothing.
        w.root->pop();
        QVERIFY(!testing_support::wait(listResult).has_value());
        // Called directly, as the breadcrumb button belonged to the detail page. The entry
        // outlives the page it leads to and has to cope with that; a depth of 1 shows that the
        // root stayed in place.
        back.onPressed();
        QCOMPARE(w.root->depth(), 1);
    }

    // The title sits on the bar's middle line. Each breadcrumb is as wide as its label with the
    // chevron right after it; on a narrow window the breadcrumbs give way, cut short.
    void pageBarLayout_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1100;
        QTest::newRow("narrow") << 360;
    }
    void pageBarLayout() {
        QFETCH(int, width);
        Window w;
        w.window.resize(width, 500);
        auto *page = screen(QStringLiteral("Payroll by quarter"),
                            {.ancestors = {{QStringLiteral("Projects"), [] {}}, {QStringLiteral("Finance and payroll"), [] {}}}});
        auto pending = w.root->pushPage(page);
        auto *bar = page->findChild<PageBar *>();
        // Expected for the 360 px row too: a narrow window does not by itself give the Phone form,
        // which phoneBackButtons gets by setting the platform.
        QTRY_COMPARE(bar->form(), PageBar::Form::Desktop);
        // The geometry below is only meaningful once the resized window has passed its new width
        // on to the bar.
        QTRY_COMPARE(bar->width(), width);
        auto *trail = bar->findChild<OrvelBreadcrumbs *>();
        const auto crumbs = trail->findChildren<OrvelButton *>(QStringLiteral("breadcrumb"));
        QCOMPARE(crumbs.size(), 2);
        for (OrvelButton *crumb : crumbs) {
            // A breadcrumb may shrink but never grow past its size hint. At 1100 px it must match
            // the hint exactly; at 360 px it may be cut, though not below 24 px.
            QVERIFY(crumb->width() <= crumb->sizeHint().width());
            if (width > 1000) QCOMPARE(crumb->width(), crumb->sizeHint().width());
            else QVERIFY(crumb->width() >= 24);
            const int index = trail->layout()->indexOf(crumb);
            // QRect::right() is the last column inside the rectangle, so the item after the
            // breadcrumb starts at right() + 1 when there is no gap.
            QCOMPARE(trail->layout()->itemAt(index + 1)->geometry().left(), crumb->geometry().right() + 1);
        }

        // The title's letters, found by colour, are centred on the toolbar (the divider aside).
        auto *title = bar->findChild<QLabel *>(QStringLiteral("pageTitle"));
        // Even on the narrow window the title must keep some width, or the scan below would have
        // hardly any letters to find.
        QVERIFY(title->width() > 40);
        const QImage image = bar->grab().toImage();
        const QRect area(title->mapTo(bar, QPoint(0, 0)), title->size());
        int top = -1;
        int bottom = -1;
        // Goes through the rows from top to bottom and leaves a row at its first dark pixel. The
        // first such row sets top and each later one moves bottom, so the two end up around the
        // letters.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (QColor(image.pixel(x, y)).lightness() < 140) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
            }
        }
        QVERIFY(top >= 0);
        // For a bar 45 high this is 22. Letters on rows 17 to 29 have their centre at 23, which is
        // 1 away and within the 2.5 allowed, as ascenders and descenders shift the centre a
        // little.
        const qreal middle = (bar->height() - 1) / 2.0;
        QVERIFY2(qAbs((top + bottom) / 2.0 - middle) <= 2.5, qPrintable(QStringLiteral("ink %1..%2").arg(top).arg(bottom)));
        testing_support::screenshot(bar, QStringLiteral("page-bar-") + QString::number(width));
        // The push task completes only when its page goes, so the pop has to come before the wait.
        w.root->pop();
        testing_support::wait(pending);
    }

    void emptyTrailStillShowsTheTitleAsHeader() {
        Window w;
        auto *page = screen(QStringLiteral("Approvals"));
        auto pending = w.root->pushPage(page);
        auto *title = page->findChild<QLabel *>(QStringLiteral("pageTitle"));
        // A page without ancestors still gets the breadcrumbs widget, so its presence says nothing
        // about the number of entries.
        QTRY_VERIFY(page->findChild<OrvelBreadcrumbs *>());
        QCOMPARE(title->font().pixelSize(), 14);
        QCOMPARE(title->font().weight(), QFont::DemiBold);
        QCOMPARE(title->accessibleDescription(), QStringLiteral("header"));
        w.root->pop();
        testing_support::wait(pending);
    }

    void phoneBackButtons_data() {
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<bool>("tabRoot");
        QTest::addColumn<QString>("expected"); // none, pop or app
        // A string literal fits the QString column because QTest stores a const char * value as a
        // QString.
        QTest::newRow("pushed page pops") << true << false << "pop";
        QTest::newRow("first page goes back to the application") << false << false << "app";
        QTest::newRow("tab root has none") << false << true << "none";
    }
    void phoneBackButtons() {
        QFETCH(bool, pushed);
        QFETCH(bool, tabRoot);
        QFETCH(QString, expected);
        // Set before any widget exists, so that the bars are built for the phone from the start.
        theme::setPlatformForTesting(theme::Platform::Android);
        QWidget window;
        window.resize(400, 700);
        auto *layout = new QVBoxLayout(&window);
        int backToApp = 0;
        // Declared after window and backToApp, so it is destroyed before both. The window
        // therefore never deletes this stack object as its child, and the callback's reference to
        // the counter stays valid.
        PersistentAppNavigator apps({.back = Callback<>(std::function<void()>([&] { ++backToApp; }))});
        apps.setPageBuilder(QStringLiteral("tasks"), [&] {
            // In the pushed row the first page is a plain label, so the only bar is that of the
            // page pushed later. In the other rows the first page itself carries the bar under
            // test.
            return pushed ? static_cast<QWidget *>(new QLabel(QStringLiteral("list")))
                          : screen(QStringLiteral("Tasks"), {.tabRoot = tabRoot});
        });
        apps.setActiveKey(QStringLiteral("tasks"));
        apps.setParent(&window);
        layout->addWidget(&apps);
        window.show();
        QWidget *page = apps.current()->root();
        // Only the pushed row has a task to wait for; the optional stays empty otherwise.
        std::optional<QCoro::Task<std::any>> pending;
        if (pushed) {
            page = screen(QStringLiteral("Task"), {.tabRoot = tabRoot});
            pending.emplace(apps.current()->pushPage(page));
        }
        auto *bar = page->findChild<PageBar *>();
        QTRY_COMPARE(bar->form(), PageBar::Form::Phone);
        auto *back = bar->findChild<QAbstractButton *>(QStringLiteral("backButton"));
        QCOMPARE(back != nullptr, expected != QStringLiteral("none"));
        if (back) {
            testing_support::screenshot(&window, QStringLiteral("page-bar-phone"));
            QTest::mouseClick(back, Qt::LeftButton);
            // Both kinds of back button end at depth 1: a pushed page is popped from 2 to 1 and
            // the counter stays 0, while the first page stays where it is and the counter becomes
            // 1.
            QCOMPARE(backToApp, expected == QStringLiteral("app") ? 1 : 0);
            QCOMPARE(apps.current()->depth(), 1);
        }
        if (pending) {
            apps.current()->pop();
            testing_support::wait(*pending);
        }
        apps.setParent(nullptr);
    }
};

// A Q_OBJECT class declared in a .cpp file needs the .moc include that follows, or its meta-object
// code is missing from the build.
ORVEL_TEST(NavigationTest)
#include "navigation_test.moc"
