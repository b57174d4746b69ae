#include "core/account/qr_signin.h"
#include "features/login/deferred_restore_notice.h"
#include "features/login/login_screen.h"
#include "features/qr_signin_panel/qr_code_view.h"
#include "features/qr_signin_panel/qr_signin_panel.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

const QString kCode = QStringLiteral("Abcdefghijklmnopqrstuvwxyz_-0123456789");
const QString kQrStart = QStringLiteral("/api/v1/auth/qr/start");

// The sign-in screen as the root view shows it: in a themed window of a given size, on a registry
// restored from an empty device, against the local test workspace.
struct Fixture {
    // `prepare` runs on the screen before the window is shown.
    explicit Fixture(int width = 1000, LoginScreen::Options options = {}, bool dark = false,
                     const std::function<void(LoginScreen &)> &prepare = {}) {
        registry.restored();
        workspace.server.route("POST", kQrStart,
                               FakeReply::json({{"token", kCode.toStdString()},
                                                {"payload", ("ORVEL-LOGIN:" + kCode).toStdString()},
                                                {"expires_in", 600}}));
        window.resize(width, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark
                                                                                      : theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        options.clock = &registry.clock;
        screen = new LoginScreen(*registry.auth, std::move(options), &window);
        layout->addWidget(screen);
        if (prepare) prepare(*screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    ~Fixture() {
        delete screen;
        registry.shutDown();
    }

    AccountRegistry &auth() { return *registry.auth; }
    void type(OrvelInput *input, const QString &text) {
        input->lineEdit()->setFocus();
        QTest::keyClicks(input->lineEdit(), text);
    }
    void fill(const QString &address, const QString &username, const QString &password) {
        type(screen->workspaceInput(), address);
        type(screen->usernameInput(), username);
        type(screen->passwordInput(), password);
    }
    int qrStarts() const { return workspace.server.requests("POST", kQrStart).size(); }
    int logins() const { return workspace.server.requests("POST", "/api/v1/auth/login").size(); }
    // The registry after a sign-in attempt ended.
    void waitUntilIdle() { QTRY_VERIFY(!registry.auth->busy()); }
    // Keys as the keyboard sends them: to whatever has the focus in the active window.
    static void keys(const QString &text) { QTest::keyClicks(static_cast<QWidget *>(nullptr), text); }
    static void key(Qt::Key key) { QTest::keyClick(static_cast<QWidget *>(nullptr), key); }
    QWidget *focused() const { return window.focusWidget(); }

    testing_support::SignedIn registry;
    testing_support::Workspace workspace;
    QWidget window;
    LoginScreen *screen = nullptr;
};

} // namespace

class LoginScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failed sign-in shows the one line of why, keeps what was typed, and changes nothing else.
    void failedSignInShowsWhyAndKeepsTheForm_data() {
        QTest::addColumn<QString>("address"); // "{base}" stands for the test workspace
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("focused"); // the field the notice is about takes the focus back
        const QString missing = QStringLiteral("Enter your username and password.");
        QTest::newRow("no username") << "{base}" << "" << "demo" << missing << "username";
        QTest::newRow("no password") << "{base}" << "demo" << "" << missing << "password";
        QTest::newRow("username of spaces") << "{base}" << "   " << "demo" << missing << "username";
        QTest::newRow("wrong password") << "{base}" << "demo" << "wrong" << "The user name or password is incorrect."
                                        << "password";
        QTest::newRow("unreachable address")
            << "http://127.0.0.1:1" << "demo" << "demo" << "Unable to reach your workspace. Check your connection and try again."
            << "workspaceAddress";
        QTest::newRow("http that is not loopback")
            << "http://workspace.example" << "demo" << "demo" << "Use HTTPS for your workspace address." << "workspaceAddress";
        QTest::newRow("credentials in the address")
            << "https://demo:demo@workspace.example" << "demo" << "demo"
            << "Enter a workspace address without credentials, query parameters or fragments." << "workspaceAddress";
    }
    void failedSignInShowsWhyAndKeepsTheForm() {
        QFETCH(QString, address);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, notice);
        QFETCH(QString, focused);
        Fixture f(600);
        address.replace(QStringLiteral("{base}"), f.workspace.base());
        f.fill(address, username, password);
        QVERIFY(f.screen->notice()->isHidden());
        QTest::mouseClick(f.screen->signInButton(), Qt::LeftButton);
        f.waitUntilIdle();
        QTRY_COMPARE(f.screen->notice()->message(), notice);
        auto *field = f.screen->findChild<OrvelInput *>(focused);
        QVERIFY(field);
        QCOMPARE(f.focused(), field->lineEdit());
        QVERIFY(!f.screen->notice()->isHidden());
        QCOMPARE(f.screen->workspaceInput()->text(), address);
        QCOMPARE(f.screen->usernameInput()->text(), username);
        QCOMPARE(f.screen->passwordInput()->text(), password);
        for (OrvelInput *input : {f.screen->workspaceInput(), f.screen->usernameInput(), f.screen->passwordInput()}) {
            QVERIFY(input->field()->isEnabled());
        }
        QVERIFY(f.screen->signInButton()->isEnabled());
        QCOMPARE(f.screen->signInButton()->text(), QStringLiteral("Sign in"));
        QVERIFY(f.auth().accounts().isEmpty());
        QVERIFY(!f.auth().activeId());
        QVERIFY(!wait(f.registry.store->read(QLatin1String(account_registry::kRegistryKey))));
        QVERIFY(f.registry.credentials->entries.empty());
    }

    // The first empty field has the focus when the screen shows, so typing needs no click.
    void theFirstEmptyFieldHasTheFocus_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("focused");
        QTest::newRow("first use") << "" << "" << "workspaceAddress";
        QTest::newRow("address known") << "https://team.example" << "" << "username";
        QTest::newRow("address and user name known") << "https://team.example" << "demo" << "password";
    }
    void theFirstEmptyFieldHasTheFocus() {
        QFETCH(QString, address);
        QFETCH(QString, username);
        QFETCH(QString, focused);
        Fixture f(1000, {}, false, [&](LoginScreen &screen) {
            screen.workspaceInput()->setText(address);
            screen.usernameInput()->setText(username);
        });
        QCOMPARE(f.focused(), f.screen->findChild<OrvelInput *>(focused)->lineEdit());
    }

    // Typing, Tab and Enter alone sign in; Tab goes down the form and then into the QR panel,
    // never through a container.
    void typingWithoutClickingSignsIn() {
        Fixture f(1000);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QCOMPARE(QApplication::focusWidget(), f.screen->workspaceInput()->lineEdit());
        f.keys(f.workspace.base());
        f.key(Qt::Key_Tab);
        QCOMPARE(f.focused(), f.screen->usernameInput()->lineEdit());
        f.keys(QStringLiteral("demo"));
        f.key(Qt::Key_Tab);
        QCOMPARE(f.focused(), f.screen->passwordInput()->lineEdit());
        f.keys(QStringLiteral("demo"));

        const QList<QWidget *> onward{f.screen->showPasswordButton(), f.screen->signInButton(),
                                      f.screen->qrPanel()->generateButton()};
        for (QWidget *expected : onward) {
            f.key(Qt::Key_Tab);
            QCOMPARE(f.focused(), expected);
        }
        f.key(Qt::Key_Backtab);
        f.key(Qt::Key_Backtab);
        f.key(Qt::Key_Backtab);
        QCOMPARE(f.focused(), f.screen->passwordInput()->lineEdit());
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.auth().activeSession());
        QCOMPARE(f.screen->usernameInput()->text(), QStringLiteral("demo"));
        QCOMPARE(f.logins(), 1);
    }

    void signingInWithEnterReachesTheAccount() {
        Fixture f(1000);
        f.fill(f.workspace.base(), QStringLiteral("demo"), QStringLiteral("demo"));
        QTest::keyClick(f.screen->passwordInput()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(f.auth().activeSession());
        QCOMPARE(f.auth().activeId(), std::optional<QString>(f.workspace.idOf(1)));
        QCOMPARE(f.logins(), 1);
        QVERIFY(f.screen->notice()->isHidden());
    }

    // While a sign-in runs nothing in the form can be used, and a second submit does nothing.
    void everythingWaitsWhileASignInRuns() {
        int cancelled = 0;
        Fixture f(1000, {.onCancel = [&] { ++cancelled; }});
        f.workspace.server.route("POST", "/api/v1/auth/login",
                                 FakeReply::json({{"message", "The user name or password is incorrect."}}, 422).delayed(400ms));
        f.fill(f.workspace.base(), QStringLiteral("demo"), QStringLiteral("demo"));
        QTRY_COMPARE(f.qrStarts(), 0); // nothing yet: the wait after typing is on fake time
        f.registry.clock.advance(600ms);
        QTRY_COMPARE(f.screen->qrController().phase(), QrSignInPhase::Pending);

        QTest::keyClick(f.screen->passwordInput()->lineEdit(), Qt::Key_Return);
        QVERIFY(f.auth().busy());
        QCOMPARE(f.screen->qrController().phase(), QrSignInPhase::Idle); // submitting drops the code
        QCOMPARE(f.screen->signInButton()->text(), QStringLiteral("Signing in…"));
        QVERIFY(!f.screen->signInButton()->isEnabled());
        for (OrvelInput *input : {f.screen->workspaceInput(), f.screen->usernameInput(), f.screen->passwordInput()}) {
            QVERIFY(!input->field()->isEnabled());
        }
        QVERIFY(!f.screen->showPasswordButton()->isEnabled());
        QVERIFY(!f.screen->cancelButton()->isEnabled());
        QVERIFY(!f.screen->qrPanel()->generateButton()->isEnabled());
        f.screen->submit();
        QTest::mouseClick(f.screen->cancelButton(), Qt::LeftButton);

        f.waitUntilIdle();
        QCOMPARE(f.logins(), 1);
        QCOMPARE(cancelled, 0);
        QCOMPARE(f.screen->notice()->message(), QStringLiteral("The user name or password is incorrect."));
        QVERIFY(f.screen->signInButton()->isEnabled());
        QVERIFY(f.screen->cancelButton()->isEnabled());
        QVERIFY(f.screen->qrPanel()->generateButton()->isEnabled());
        QTest::mouseClick(f.screen->cancelButton(), Qt::LeftButton);
        QCOMPARE(cancelled, 1);
    }

    void addAccountModeHasABarWithCancelOnly() {
        Fixture plain(1000);
        QVERIFY(!plain.screen->addAccountMode());
        QVERIFY(!plain.screen->cancelButton());
        QVERIFY(!plain.screen->findChild<PageBar *>());

        Fixture adding(1000, {.onCancel = [] {}});
        auto *bar = adding.screen->findChild<PageBar *>();
        QVERIFY(bar);
        QVERIFY(!bar->leadingControl());
        QCOMPARE(adding.screen->cancelButton()->text(), QStringLiteral("Cancel"));
        bool titled = false;
        for (auto *label : bar->findChildren<QLabel *>()) titled = titled || label->text() == QStringLiteral("Add account");
        QVERIFY(titled);
    }

    void showPasswordToggles() {
        Fixture f(600);
        auto *edit = f.screen->passwordInput()->lineEdit();
        auto *toggle = f.screen->showPasswordButton();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show password"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Hide password"));
        QVERIFY(toggle->glyph() != icons::kEye);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(toggle->glyph(), icons::kEye);
    }

    // In the wide layout a code is fetched 600 ms after the last keystroke; every keystroke drops
    // the code on show and starts the wait again.
    void codeFollowsTheTypedAddress() {
        Fixture f(1000);
        QVERIFY(f.screen->wide());
        QCOMPARE(f.screen->titleLabel()->text(), QStringLiteral("Orvel"));
        QVERIFY(f.screen->qrPanel()->isVisible());
        QVERIFY(!f.screen->qrPanel()->generateButton()->isEnabled()); // no address yet

        f.type(f.screen->workspaceInput(), f.workspace.base());
        QVERIFY(f.screen->qrPanel()->generateButton()->isEnabled());
        f.registry.clock.advance(599ms);
        QCOMPARE(f.qrStarts(), 0);
        f.registry.clock.advance(1ms);
        QTRY_COMPARE(f.screen->qrController().phase(), QrSignInPhase::Pending);
        QCOMPARE(f.qrStarts(), 1);
        QVERIFY(f.screen->qrPanel()->code()->isVisible());

        f.type(f.screen->workspaceInput(), QStringLiteral("/"));
        QCOMPARE(f.screen->qrController().phase(), QrSignInPhase::Idle);
        f.registry.clock.advance(500ms);
        QTest::keyClick(f.screen->workspaceInput()->lineEdit(), Qt::Key_Backspace);
        f.registry.clock.advance(500ms);
        QCOMPARE(f.qrStarts(), 1);
        f.registry.clock.advance(100ms);
        QTRY_COMPARE(f.qrStarts(), 2);
        QTRY_COMPARE(f.screen->qrController().phase(), QrSignInPhase::Pending);

        // An address of spaces starts nothing.
        f.screen->workspaceInput()->lineEdit()->clear();
        f.type(f.screen->workspaceInput(), QStringLiteral("   "));
        f.registry.clock.advance(2s);
        QCOMPARE(f.qrStarts(), 2);
        QCOMPARE(f.screen->qrController().phase(), QrSignInPhase::Idle);
        QVERIFY(!f.screen->qrPanel()->generateButton()->isEnabled());
    }

    // A pause in typing asks for a code only when the address is whole: one still being typed would
    // leave a code behind at every pause.
    void onlyAWholeAddressFetchesACodeByItself_data() {
        QTest::addColumn<QString>("address"); // "{base}" stands for the test workspace, "{port}" its port
        QTest::addColumn<bool>("fetches");
        QTest::newRow("scheme only") << "http://" << false;
        QTest::newRow("part of an IP address") << "http://127.0.0" << false;
        QTest::newRow("IP address and a colon") << "http://127.0.0.1:" << false;
        QTest::newRow("a number read as an address") << "https://10" << false;
        QTest::newRow("a name without a dot") << "https://acme" << false;
        QTest::newRow("a name ending in a dot") << "https://acme." << false;
        QTest::newRow("a one-letter ending") << "https://acme.o" << false;
        QTest::newRow("http to another host") << "http://acme.example" << false;
        QTest::newRow("the workspace") << "{base}" << true;
        QTest::newRow("the workspace and a slash") << "{base}/" << true;
        QTest::newRow("localhost") << "http://localhost:{port}" << true;
    }
    void onlyAWholeAddressFetchesACodeByItself() {
        QFETCH(QString, address);
        QFETCH(bool, fetches);
        Fixture f(1000);
        address.replace(QStringLiteral("{base}"), f.workspace.base());
        address.replace(QStringLiteral("{port}"), QString::number(QUrl(f.workspace.base()).port()));
        f.type(f.screen->workspaceInput(), address);
        f.registry.clock.advance(600ms);
        if (fetches) {
            QTRY_VERIFY(f.screen->qrController().phase() != QrSignInPhase::Idle);
        } else {
            f.registry.clock.advance(2s);
            QCOMPARE(f.screen->qrController().phase(), QrSignInPhase::Idle);
        }
    }

    // Made in a window that is already wide, the screen takes the wide layout as it is made, and its
    // first show still fetches the code for an address filled before it (once).
    void aScreenMadeInAWideWindowIsWideFromTheStart() {
        bool wideBeforeShow = false;
        bool panelBeforeShow = false;
        Fixture f(1000, {}, false, [&](LoginScreen &screen) {
            wideBeforeShow = screen.wide();
            panelBeforeShow = screen.qrPanel() != nullptr;
            screen.workspaceInput()->setText(f.workspace.base());
        });
        QVERIFY(wideBeforeShow);
        QVERIFY(panelBeforeShow);
        QCOMPARE(f.screen->titleLabel()->text(), QStringLiteral("Orvel"));
        QTRY_COMPARE(f.qrStarts(), 1);
        QTRY_COMPARE(f.screen->qrController().phase(), QrSignInPhase::Pending);
        f.registry.clock.advance(2s);
        drainEvents();
        QCOMPARE(f.qrStarts(), 1);
    }

    void submittingCancelsTheWaitForACode() {
        Fixture f(1000);
        f.type(f.screen->workspaceInput(), f.workspace.base());
        f.registry.clock.advance(300ms);
        f.screen->submit(); // fails at once: no username or password
        f.waitUntilIdle();
        f.registry.clock.advance(2s);
        QCOMPARE(f.qrStarts(), 0);
        QCOMPARE(f.screen->qrController().phase(), QrSignInPhase::Idle);
        QCOMPARE(f.screen->qrPanel()->titleLabel()->text(), QStringLiteral("Sign in with your phone"));
    }

    // Below 700 px the panel is hidden and no code is ever requested; widening with an address
    // filled requests one after the next frame, narrowing again drops it.
    void layoutFollowsTheWindowWidth() {
        Fixture f(699);
        QVERIFY(!f.screen->wide());
        QCOMPARE(f.screen->titleLabel()->text(), QStringLiteral("Orvel Mobile"));
        QVERIFY(!f.screen->qrPanel() || !f.screen->qrPanel()->isVisible());
        f.type(f.screen->workspaceInput(), f.workspace.base());
        f.registry.clock.advance(2s);
        drainEvents();
        QCOMPARE(f.screen->qrController().phase(), QrSignInPhase::Idle);
        QCOMPARE(f.qrStarts(), 0);

        f.window.resize(700, 760);
        QTRY_VERIFY(f.screen->wide());
        QCOMPARE(f.screen->titleLabel()->text(), QStringLiteral("Orvel"));
        QTRY_COMPARE(f.qrStarts(), 1);
        QTRY_COMPARE(f.screen->qrController().phase(), QrSignInPhase::Pending);
        QVERIFY(f.screen->qrPanel()->isVisible());
        QCOMPARE(f.screen->findChild<QWidget *>(QStringLiteral("qrColumn"))->width(), 232);
        f.window.resize(900, 760);
        QTRY_COMPARE(f.screen->findChild<QWidget *>(QStringLiteral("qrColumn"))->width(), 280);

        f.window.resize(640, 760);
        QTRY_COMPARE(f.screen->qrController().phase(), QrSignInPhase::Idle);
        QVERIFY(!f.screen->qrPanel()->isVisible());
        QCOMPARE(f.screen->titleLabel()->text(), QStringLiteral("Orvel Mobile"));
        f.registry.clock.advance(10s);
        QCOMPARE(f.qrStarts(), 1);
    }

    // After "Skip for now" the form starts with the deferred-restore line, whose button retries the
    // restore; it is disabled while a sign-in runs.
    void deferredRestoreLineRetriesTheRestore() {
        testing_support::SignedIn registry;
        wait(registry.store->write(QLatin1String(account_registry::kRegistryKey), QStringLiteral(R"({"accounts":{}})")));
        AccountRegistry &auth = registry.restored();
        QVERIFY(auth.restoreFailed());
        QWidget window;
        window.resize(600, 760);
        auto *layout = new QVBoxLayout(&window);
        auto *screen = new LoginScreen(auth, {.clock = &registry.clock}, &window);
        layout->addWidget(screen);
        window.show();
        QVERIFY(screen->deferredRestoreNotice()->isHidden());

        wait(auth.skipRestore());
        QVERIFY(auth.restoreDeferred());
        QVERIFY(screen->deferredRestoreNotice()->isVisible());
        auto *restore = screen->deferredRestoreNotice()->restoreButton();
        QCOMPARE(restore->text(), QStringLiteral("Restore saved accounts"));
        QVERIFY(restore->isEnabled());
        auto *text = screen->deferredRestoreNotice()->findChild<QLabel *>();
        QCOMPARE(text->text(), QStringLiteral("Your saved accounts have been kept. Sign in below, or try restoring them again."));
        testing_support::screenshot(&window, QStringLiteral("login-deferred-restore"));

        testing_support::Workspace workspace;
        workspace.server.route("POST", "/api/v1/auth/login", FakeReply::json({{"message", "No."}}, 422).delayed(300ms));
        QTest::keyClicks(screen->workspaceInput()->lineEdit(), workspace.base());
        QTest::keyClicks(screen->usernameInput()->lineEdit(), QStringLiteral("demo"));
        QTest::keyClicks(screen->passwordInput()->lineEdit(), QStringLiteral("demo"));
        screen->submit();
        QVERIFY(auth.busy());
        QVERIFY(!restore->isEnabled());
        QTRY_VERIFY(!auth.busy());
        QVERIFY(restore->isEnabled());

        // The unreadable registry was kept aside when skipping, so the retry now succeeds.
        QTest::mouseClick(restore, Qt::LeftButton);
        QTRY_VERIFY(!auth.restoring() && !auth.restoreDeferred());
        QVERIFY(screen->deferredRestoreNotice()->isHidden());
        delete screen;
    }

    // The application's icon shows on its white tile above the title.
    void theIconShowsOnItsTile() {
        Fixture f;
        auto *tile = f.screen->findChild<QWidget *>(QStringLiteral("appIcon"));
        QVERIFY(tile);
        const QImage shown = tile->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 12; y < 68; ++y) {
            for (int x = 12; x < 68; ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                if (pixel.alpha() == 255 && pixel != QColor(Qt::white)) ++inked;
            }
        }
        // The ring of the icon covers a good part of its square; a tile without it shows none.
        QVERIFY2(inked > 56 * 56 / 10, qPrintable(QString::number(inked)));
    }

    void screenshots_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("login-wide-light") << 1100 << false;
        QTest::newRow("login-wide-dark") << 1100 << true;
        QTest::newRow("login-narrow-light") << 600 << false;
    }
    void screenshots() {
        QFETCH(int, width);
        QFETCH(bool, dark);
        Fixture f(width, {}, dark);
        f.type(f.screen->workspaceInput(), f.workspace.base());
        f.registry.clock.advance(600ms);
        if (f.screen->wide()) QTRY_COMPARE(f.screen->qrController().phase(), QrSignInPhase::Pending);
        f.screen->usernameInput()->setText(QStringLiteral("demo"));
        testing_support::screenshot(&f.window, QString::fromLatin1(QTest::currentDataTag()));
    }
};

ORVEL_TEST(LoginScreenTest)
#include "login_screen_test.moc"
