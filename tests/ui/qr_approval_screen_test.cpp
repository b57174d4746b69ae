// "Sign in another device" as the approving user meets it, signed in to the local test workspace:
// the start page, a typed code's device shown with its countdown and approved, a code that runs
// out while shown, a cancelled scanner, a sheet that cannot be closed while a check runs, and a
// typed code used with "Use code" (Enter in the field does not use it).

#include "core/account/session.h"
#include "core/approvals/qr_approval.h"
#include "core/net/api_client.h"
#include "features/approvals/device_illustration.h"
#include "features/approvals/qr_approval_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/barcode_scanner.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// A signed-in workspace with one window for the screen, built anew by each test. Members are
// destroyed in reverse order, so the window goes before the sign-in and the workspace that its
// screen works with.
struct Page {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    // Null until open() runs. Tests that show the screen in a sheet leave it null, and deleting
    // null at the end does nothing.
    QrApprovalScreen *screen = nullptr;
    // How many times the screen asked for a scan, so a test can tell that one press opened the
    // scanner once.
    int scans = 0;

    Page() {
        theme::setPlatformForTesting(theme::Platform::Linux);
        session = &signedIn.signIn(workspace);
        window.resize(900, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
    }
    ~Page() {
        // The scanner callback points back to this Page, so the screen goes while the Page is
        // still whole. Deleting it also takes it out of the window's children, so the window does
        // not delete it a second time.
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    // The page with a scanner that answers with the code (none: the user left the scanner).
    void open(std::optional<QString> scanned) {
        screen = new QrApprovalScreen(*session, std::nullopt, &window);
        screen->setScanner([this, scanned](QWidget *) -> QCoro::Task<std::optional<QString>> {
            ++scans;
            co_return scanned;
        });
        window.layout()->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Plays the other device: a separate client, without the user's session, asks the workspace
    // for a code and returns the text that a scanner would read from it. The workspace therefore
    // knows this code, unlike the made-up ones used with canned replies below.
    QString startCode() {
        ApiClient device(workspace.base());
        RequestOptions options{.method = QStringLiteral("POST")};
        const Json reply = wait(device.request(QStringLiteral("/api/v1/auth/qr/start"), std::move(options)));
        device.close();
        return QString::fromStdString(reply["payload"].get<std::string>());
    }
};

// The widget of that type shown in any window (a sheet is a window of its own), or null.
template <typename T>
T *shownWidget() {
    // Only descendants of a top-level window are searched, not the window itself, and a hidden
    // widget does not count. A null result therefore also tells that a sheet's content has gone,
    // which is how a test waits for the scanner to close.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (T *widget : top->findChildren<T *>()) {
            if (widget->isVisible()) return widget;
        }
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test. Each one builds its own Page, so routes, clock and
// codes never carry over from one to the next.
class QrApprovalScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedCodeIsReviewedAndApproved() {
        Page page;
        page.open(page.startCode());
        QrApprovalScreen *screen = page.screen;
        QCOMPARE(screen->headline()->text(), QStringLiteral("Your workspace.\nAnother screen."));
        QVERIFY(screen->steps()->isVisible());
        QVERIFY(!screen->details()->isVisible());
        QVERIFY(!screen->notice()->isVisible());
        QCOMPARE(screen->scanButton()->text(), QStringLiteral("Scan QR code"));
        // Focus arrives on a later turn of the event loop, hence the wait. The cast gives both
        // sides the same type, which QCOMPARE needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(screen->scanButton()));

        QTest::keyClick(screen->scanButton(), Qt::Key_Space);
        QTRY_VERIFY(screen->details()->isVisible());
        QCOMPARE(page.scans, 1);
        QCOMPARE(screen->headline()->text(), QStringLiteral("Is this your device?"));
        QVERIFY(!screen->steps()->isVisible());
        // Only the first digit of the remaining time is compared; what follows it is left open.
        QVERIFY(screen->countdown()->text().startsWith(QLatin1String("Code expires in 1")));
        QVERIFY(screen->findChild<QLabel *>() != nullptr);
        // Matches a label's whole text and only while it is visible, so text left in a hidden
        // section does not pass.
        const auto shown = [screen](const QString &text) {
            for (QLabel *label : screen->findChildren<QLabel *>()) {
                if (label->isVisible() && label->text() == text) return true;
            }
            return false;
        };
        QVERIFY(shown(QStringLiteral("Orvel test workspace")));
        QVERIFY(shown(QStringLiteral("127.0.0.1")));
        QVERIFY(shown(QStringLiteral("Signing in as")));
        QCOMPARE(screen->scanButton()->text(), QStringLiteral("Scan another code"));
        // click() does nothing on a disabled button, so this check tells a disabled button apart
        // from an approval that failed.
        QVERIFY(screen->approveButton()->isEnabled());

        screen->approveButton()->click();
        // The approval travels to the workspace and back. The new headline is what the test waits
        // for; the checks after it look once.
        QTRY_COMPARE(screen->headline()->text(), QStringLiteral("Sign-in approved"));
        QCOMPARE(screen->message()->text(), QStringLiteral("You’re ready to go. Continue in Orvel on your other device."));
        QVERIFY(shown(QStringLiteral("Signed in as")));
        QVERIFY(!screen->details()->isVisible());
        QCOMPARE(screen->illustration()->statusMark(), std::optional<char32_t>(icons::kCheckmark));
        QCOMPARE(screen->scanButton()->text(), QStringLiteral("Scan another code"));

        // Every control Tab reaches has a name; the picture is not one of them.
        for (QWidget *widget : screen->findChildren<QWidget *>()) {
            // TabFocus is a single bit that StrongFocus also contains, so the mask keeps both and
            // skips widgets that take focus by click alone or not at all.
            if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(QString::fromLatin1(widget->metaObject()->className()) + widget->objectName()));
        }
    }

    void codeRunningOutWhileShown() {
        Page page;
        // The canned reply fixes the lifetime at 3 seconds and answers for whatever code follows
        // the path, so the code below need not have been issued.
        page.workspace.server.route(
            "GET", QStringLiteral("/api/v1/auth/qr/*"),
            FakeReply::json({{"expires_in", 3}, {"workspace", "W"}, {"browser", "Firefox on Linux"}}));
        page.open(QStringLiteral("ORVEL-LOGIN:") + QString(32, QLatin1Char('k')));
        page.screen->scanButton()->click();
        QTRY_VERIFY(page.screen->details()->isVisible());
        QCOMPARE(page.screen->countdown()->text(), QStringLiteral("Code expires in 3s"));
        // Moving the test's clock by 3 of 3 seconds leaves nothing, without a real wait. The
        // checks below do not retry, so the expired state must be in place when advance() returns.
        page.signedIn.clock.advance(3s);
        QCOMPARE(page.screen->countdown()->text(), QStringLiteral("Code expired"));
        QVERIFY(!page.screen->approveButton()->isEnabled());
        QVERIFY(!page.screen->declineButton()->isEnabled());
        QVERIFY(page.screen->notice()->isVisible());
        QCOMPARE(page.screen->notice()->message(),
                 QStringLiteral("This code expired. Generate a new code on the other device."));
    }

    void leavingTheScannerChangesNothing() {
        Page page;
        page.open(std::nullopt);
        // Counted after the page has opened, so that only requests caused by the scan button could
        // change the number.
        const qsizetype before = page.workspace.server.requests().size();
        page.screen->scanButton()->click();
        QTRY_COMPARE(page.scans, 1);
        QCOMPARE(page.workspace.server.requests().size(), before);
        QVERIFY(page.screen->steps()->isVisible());
        QVERIFY(!page.screen->notice()->isVisible());
    }

    // From the launcher: the page opens as a sheet, "Scan QR code" opens the scanner over it, and
    // Enter in its "Enter code" field leaves the code there, "Use code" uses it. The device's details,
    // the warning and both decisions then fit the sheet, each button whole.
    void typedCodeIsUsedWithTheButtonAndTheDecisionsFit() {
        Page page;
        page.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        const QString code = page.startCode();
        // The task finishes when the sheet closes. It is kept and awaited at the end, so the sheet
        // is gone before the Page and its session are.
        auto closed = qr_approval::showQrApproval(&page.window, *page.session);
        QrApprovalScreen *screen = nullptr;
        // The assignment runs again on each retry until the sheet's screen is visible; the inner
        // parentheses mark it as intended.
        QTRY_VERIFY((screen = shownWidget<QrApprovalScreen>()));
        screen->scanButton()->click();
        BarcodeScannerScreen *scanner = nullptr;
        QTRY_VERIFY((scanner = shownWidget<BarcodeScannerScreen>()));
        auto *entry = scanner->findChild<OrvelInput *>(QStringLiteral("scannerEntry"));
        QVERIFY(entry);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(entry->lineEdit()));
        QTest::keyClicks(entry->lineEdit(), code);
        QTest::keyClick(entry->lineEdit(), Qt::Key_Return);
        QVERIFY(!scanner->accepted());
        scanner->useButton()->click();
        QTRY_VERIFY(screen->details()->isVisible());
        QTRY_VERIFY(!shownWidget<BarcodeScannerScreen>());
        // The details can be visible before the decisions can be pressed, so this is awaited
        // separately.
        QTRY_VERIFY(screen->declineButton()->isEnabled());

        // Scrolled to them, the two decisions show whole, inside the details card and the sheet.
        auto *scroll = screen->findChild<QScrollArea *>();
        QVERIFY(scroll);
        for (OrvelButton *button : {screen->approveButton(), screen->declineButton()}) {
            scroll->ensureWidgetVisible(button, 0, 0);
            // Lets pending layout and scroll events run, so the geometry read below is the final
            // one.
            drainEvents();
            QVERIFY(button->isVisible());
            // Below its minimum size hint a button would be squeezed and its text cut, even if its
            // box lies inside the card.
            QVERIFY2(button->height() >= button->minimumSizeHint().height(), qPrintable(button->text()));
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->text()));
            QVERIFY(screen->details()->rect().contains(button->geometry()));
            // Mapped to the viewport, the box reflects the scroll position, so a button partly
            // scrolled out fails the next check.
            const QRect inViewport(button->mapTo(scroll->viewport(), QPoint()), button->size());
            QVERIFY2(scroll->viewport()->rect().contains(inViewport), qPrintable(button->text()));
        }
        testing_support::screenshot(screen->window(), QStringLiteral("qr-approval-review"));
        screen->declineButton()->click();
        QTRY_COMPARE(screen->headline()->text(), QStringLiteral("Sign-in declined"));
        ModalSheet::of(screen)->reject();
        wait(std::move(closed));
    }

    void sheetStaysOpenWhileChecking() {
        Page page;
        page.window.show();
        // The 400 ms delay keeps the check running long enough for the test to see the busy state
        // and try to close the sheet during it.
        page.workspace.server.route("GET", QStringLiteral("/api/v1/auth/qr/*"),
                                    FakeReply::json({{"expires_in", 60}, {"workspace", "W"}}).delayed(400ms));
        const QString code = QStringLiteral("ORVEL-LOGIN:") + QString(32, QLatin1Char('q'));
        Session *session = page.session;
        // The code is handed to the screen directly, so the check starts without a scanner or a
        // press.
        auto closed = navigation::showOrvelModalAny(&page.window, [session, code] {
            return new QrApprovalScreen(*session, code);
        });
        const auto shownScreen = [] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *found = top->findChild<QrApprovalScreen *>(); found && top->isVisible()) return found;
            }
            // Without the cast this return would have the type of nullptr, and the lambda's two
            // returns would not agree on one type.
            return static_cast<QrApprovalScreen *>(nullptr);
        };
        QrApprovalScreen *screen = nullptr;
        QTRY_VERIFY((screen = shownScreen()));
        ModalSheet *sheet = ModalSheet::of(screen);
        QVERIFY(sheet);
        // Closing is tried only once the check is known to run; before that, the sheet could close
        // and the test would prove nothing.
        QTRY_VERIFY(screen->model().busy());
        sheet->reject();
        QVERIFY(sheet->isVisible());
        QTRY_VERIFY(screen->details()->isVisible());
        // The same call that was refused during the check now closes the sheet, which lets the
        // wait below finish.
        sheet->reject();
        wait(std::move(closed));
    }
};

ORVEL_TEST(QrApprovalScreenTest)
#include "qr_approval_screen_test.moc"
