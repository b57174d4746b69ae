/*
 * Drives the QR sign-in panel in a shown window and checks what it displays in different phases of
 * the controller behind it. A fixture joins a fake workspace server, a clock moved by hand, a
 * stubbed token sign-in and the real controller to one panel. A test sets the server's replies,
 * starts a code, advances the clock until a claim is due and then reads the panel's labels, glyph
 * and button. Replies come through the event loop, so their effects are awaited, while effects of
 * the clock are compared at once. The later tests check the drawn symbol pixel by pixel and the
 * encoder's limits.
 */
#include "core/account/account_sign_in.h"
#include "core/account/qr_signin.h"
#include "core/base/async.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "features/qr_signin_panel/qr_code_view.h"
#include "features/qr_signin_panel/qr_signin_panel.h"
#include "screenshot.h"
#include "qr_reader.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/theme.h"
#include "wait.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

const QString kCode = QStringLiteral("Abcdefghijklmnopqrstuvwxyz_-0123456789");
// Built from kCode at static initialisation, so it has to stay below it. The 12 characters of the
// prefix and the 38 of the code give 50; lower-case letters lie outside QR's alphanumeric set, so
// the symbol needs byte mode.
const QString kPayload = QStringLiteral("ORVEL-LOGIN:") + kCode;

// The lifetime is in seconds: a reply with 3 makes the panel count from "Code expires in 3s". The
// default of 600 keeps expiry far from the two seconds that claim() advances.
FakeReply startReply(int expiresIn = 600) {
    return FakeReply::json({{"token", kCode.toStdString()}, {"payload", kPayload.toStdString()}, {"expires_in", expiresIn}});
}

// The registry as the QR flow sees it; a token sign-in can be held until the test releases it.
class StubAccounts final : public TokenSignIn {
public:
    // Reads a plain field, so changing it notifies nobody; a test that flips it has to call
    // refresh() on the panel before looking at the button.
    bool busy() const override { return isBusy; }
    QString notice() const override { return {}; }
    const ClientFactory &clientFactory() const override { return factory; }
    // Ignores its arguments. Without holdSignIn it reports success at once; with it the coroutine
    // stays suspended on the gate, and the value given to the gate becomes the result.
    QCoro::Task<bool> signInWithToken(QString, QString, std::function<bool()>) override {
        if (holdSignIn) co_return co_await gate.future();
        co_return true;
    }

    bool isBusy = false;
    bool holdSignIn = false;
    // Completed twice in the finishing scenario: with true by the test, then with false by the
    // fixture's destructor.
    async::Completer<bool> gate;
    // A member because clientFactory() hands out a reference to it.
    ClientFactory factory = account_sign_in::defaultClientFactory();
};

struct Fixture {
    Fixture() {
        window.resize(320, 560);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        // The panel's generate action merely counts here and starts no code, so a test that wants
        // a code calls start() itself. The window owns the panel.
        panel = new QrSignInPanel(controller, accounts, [this] { ++generated; }, &window);
        layout->addWidget(panel);
        layout->addStretch();
        // Needed for the visibility checks: isVisible() of a child is false while its window is
        // hidden.
        window.show();
    }
    // The order matters. Completing the gate lets a held sign-in finish, dispose() stops the
    // controller, and the wait runs the event loop until polling has ended, before the members
    // that a running claim uses are destroyed.
    ~Fixture() {
        accounts.gate.complete(false);
        controller.dispose();
        QTRY_VERIFY(!controller.polling());
    }

    // Sets the route first and then spawns the request without awaiting it, so it returns while
    // the start is still under way. Callers wait for the phase they need.
    void start(FakeReply reply = startReply()) {
        server.route("POST", "/api/v1/auth/qr/start", std::move(reply));
        async::spawn(controller.start(server.baseUrl()));
    }
    // Starts a code and lets the first claim be answered with the reply.
    void claim(FakeReply reply) {
        // Registered before the code is started, so the reply is in place when the first claim
        // goes out. A failed check in this helper returns from the helper alone; the calling test
        // runs on.
        server.route("POST", "/api/v1/auth/qr/*/claim", std::move(reply));
        start();
        QTRY_COMPARE(controller.phase(), QrSignInPhase::Pending);
        // The first claim is due two seconds after the code has arrived, so the clock moves once
        // Pending has been seen.
        clock.advance(2s);
        // There are two ways to be done. A final answer such as "rejected" changes the phase; a
        // 503 leaves it Pending, and then the end of polling shows that the answer was handled.
        QTRY_VERIFY(controller.phase() != QrSignInPhase::Pending || !controller.polling());
    }

    // Declaration order is part of the teardown: members are destroyed in reverse, so the window
    // and its panel go before the controller, and the controller before the accounts and the clock
    // it was given.
    FakeWorkspaceServer server;
    FakeClock clock;
    StubAccounts accounts;
    QrSignInController controller{accounts, clock};
    QWidget window;
    QrSignInPanel *panel = nullptr;
    int generated = 0;
};

} // namespace

class QrSignInPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One row for each state of the panel. An empty hint, notice or button means that the widget
    // is hidden, not that it shows an empty text.
    void phases_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("visual"); // "code", "progress", or the glyph shown
        QTest::addColumn<QString>("hint");   // empty: hidden
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("button"); // empty: hidden
        const QString generate = QStringLiteral("Generate a new code");
        // Glyphs travel as decimal text so that they can share a column with the words "code" and
        // "progress"; phases() formats the panel's glyph the same way before comparing.
        const QString glyph = QString::number(icons::kQrCode);
        QTest::newRow("idle without address")
            << "idle" << false << "Sign in with your phone" << glyph
            << "Enter your workspace address to load a sign-in code." << "" << generate;
        QTest::newRow("idle with address")
            << "idle" << true << "Sign in with your phone" << glyph
            << "Generate a code, then scan it with Orvel on your phone." << "" << generate;
        QTest::newRow("loading") << "loading" << true << "Preparing your sign-in code…" << "progress" << "" << "" << "";
        QTest::newRow("pending")
            << "pending" << true << "Scan with Orvel on your phone" << "code"
            << "Use the same workspace on your phone, then confirm this sign-in." << "" << "Refresh code";
        // Differs from the pending row in the notice alone: a failed claim must not take away a
        // code that can still be scanned.
        QTest::newRow("connection interrupted keeps the code")
            << "interrupted" << true << "Scan with Orvel on your phone" << "code"
            << "Use the same workspace on your phone, then confirm this sign-in."
            << "Connection interrupted. Retrying while this code is valid…" << "Refresh code";
        QTest::newRow("rejected") << "rejected" << true << "Sign-in declined on your phone"
                                  << QString::number(icons::kDismissCircle) << "" << "" << generate;
        QTest::newRow("expired") << "expired" << true << "This code has expired" << glyph << "" << "" << generate;
        QTest::newRow("workspace without QR sign-in")
            << "unsupported" << true << "Unable to sign in" << glyph << ""
            << "QR sign-in is not available on this workspace. Use your password to sign in." << generate;
        QTest::newRow("finishing") << "finishing" << true << "Approved. Signing you in…" << "progress" << "" << "" << "";
        QTest::newRow("complete") << "complete" << true << "Signed in" << glyph << "" << "" << "";
    }
    // Brings a new fixture into the scenario through server replies, then compares the panel with
    // the row. The idle rows have no branch because a fixture starts out idle.
    void phases() {
        QFETCH(QString, scenario);
        QFETCH(bool, filled);
        QFETCH(QString, title);
        QFETCH(QString, visual);
        QFETCH(QString, hint);
        QFETCH(QString, notice);
        QFETCH(QString, button);
        Fixture f;
        f.panel->setAddressFilled(filled);
        if (scenario == QLatin1String("loading")) {
            // The delay leaves time to see the loading state before the code arrives.
            f.start(startReply().delayed(200ms));
        } else if (scenario == QLatin1String("pending")) {
            f.start();
            QTRY_COMPARE(f.controller.phase(), QrSignInPhase::Pending);
        } else if (scenario == QLatin1String("interrupted")) {
            f.claim(FakeReply::json({{"message", "Busy."}}, 503));
        } else if (scenario == QLatin1String("rejected")) {
            f.claim(FakeReply::json({{"status", "rejected"}}));
        } else if (scenario == QLatin1String("expired")) {
            f.claim(FakeReply::json({{"status", "expired"}}));
        } else if (scenario == QLatin1String("unsupported")) {
            // The start request itself fails here, so there is no code to claim and the helper
            // claim() would wait for Pending in vain.
            f.start(FakeReply::json({{"message", "Not found."}}, 404));
            QTRY_COMPARE(f.controller.phase(), QrSignInPhase::Error);
        } else if (scenario == QLatin1String("finishing") || scenario == QLatin1String("complete")) {
            // Both scenarios get the same approval; the flag decides whether the sign-in completes
            // at once or hangs on the gate. It has to be set before the claim is answered.
            f.accounts.holdSignIn = scenario == QLatin1String("finishing");
            f.claim(FakeReply::json({{"status", "approved"}, {"token", "device-token"}}));
        }
        // Waiting for the title lets the panel reach the scenario's state; the checks after it
        // compare once, without waiting.
        QTRY_COMPARE(f.panel->titleLabel()->text(), title);
        QCOMPARE(f.panel->code()->isVisible(), visual == QLatin1String("code"));
        QCOMPARE(f.panel->showsProgress(), visual == QLatin1String("progress"));
        if (visual != QLatin1String("code") && visual != QLatin1String("progress")) {
            QCOMPARE(QString::number(f.panel->glyph()), visual);
        }
        QCOMPARE(f.panel->hintLine()->isVisible(), !hint.isEmpty());
        if (!hint.isEmpty()) QCOMPARE(f.panel->hintLine()->text(), hint);
        QCOMPARE(f.panel->countdown()->isVisible(), visual == QLatin1String("code"));
        QCOMPARE(f.panel->notice()->message(), notice);
        QCOMPARE(f.panel->notice()->isVisible(), !notice.isEmpty());
        QCOMPARE(f.panel->generateButton()->isVisible(), !button.isEmpty());
        if (!button.isEmpty()) {
            QCOMPARE(f.panel->generateButton()->text(), button);
            // The button may be shown and still be disabled: in the row without an address it is
            // visible with its usual text.
            QCOMPARE(f.panel->generateButton()->isEnabled(), filled);
            // While a sign-in runs the action waits, in every phase that offers it.
            f.accounts.isBusy = true;
            f.panel->refresh();
            QVERIFY(!f.panel->generateButton()->isEnabled());
            f.accounts.isBusy = false;
            f.panel->refresh();
        }
        if (scenario == QLatin1String("finishing")) {
            // Releasing the held sign-in has to carry the same panel on from "finishing" to its
            // final state.
            f.accounts.gate.complete(true);
            QTRY_COMPARE(f.panel->titleLabel()->text(), QStringLiteral("Signed in"));
            QVERIFY(!f.panel->generateButton()->isVisible());
        }
        // Lets the delayed reply of the loading scenario arrive before the fixture is torn down;
        // the other scenarios pass at once.
        QTRY_VERIFY(f.controller.phase() != QrSignInPhase::Loading);
    }

    void countdownFollowsTheClock() {
        Fixture f;
        f.panel->setAddressFilled(true);
        // A "pending" answer leaves the phase alone, so the expiry below comes from the clock and
        // not from the server.
        f.server.route("POST", "/api/v1/auth/qr/*/claim", FakeReply::json({{"status", "pending"}}));
        f.start(startReply(3));
        QTRY_COMPARE(f.controller.phase(), QrSignInPhase::Pending);
        QCOMPARE(f.panel->countdown()->text(), QStringLiteral("Code expires in 3s"));
        f.clock.advance(1s);
        // Compared without waiting, so the text has to change within advance() itself.
        QCOMPARE(f.panel->countdown()->text(), QStringLiteral("Code expires in 2s"));
        f.clock.advance(1s); // the first claim is due
        // Lets the claim be answered before the clock moves on; the code must still be up with one
        // second left.
        QTRY_VERIFY(!f.controller.polling());
        QCOMPARE(f.panel->countdown()->text(), QStringLiteral("Code expires in 1s"));
        QVERIFY(f.panel->code()->isVisible());
        f.clock.advance(1s);
        QCOMPARE(f.controller.phase(), QrSignInPhase::Expired);
        QCOMPARE(f.panel->titleLabel()->text(), QStringLiteral("This code has expired"));
        QVERIFY(!f.panel->countdown()->isVisible());
        QVERIFY(!f.panel->code()->isVisible());
        QCOMPARE(f.panel->generateButton()->text(), QStringLiteral("Generate a new code"));
    }

    void generateRunsTheScreensAction() {
        Fixture f;
        // The button is disabled without an address, so this click must not reach the callback;
        // the same click after setAddressFilled(true) counts once.
        QTest::mouseClick(f.panel->generateButton(), Qt::LeftButton);
        QCOMPARE(f.generated, 0); // no address
        f.panel->setAddressFilled(true);
        QTest::mouseClick(f.panel->generateButton(), Qt::LeftButton);
        QCOMPARE(f.generated, 1);
    }

    // The code shows the payload as a standard QR symbol: finder patterns in the corners, square
    // modules in the dark colour, a white quiet zone around.
    void codeEncodesThePayload() {
        Fixture f;
        f.start();
        QTRY_COMPARE(f.controller.phase(), QrSignInPhase::Pending);
        QrCodeView *view = f.panel->code();
        QCOMPARE(view->text(), kPayload);
        // 184 px of modules and a quiet zone of 16 px on both sides: 16 + 184 + 16 = 216.
        QCOMPARE(view->size(), QSize(216, 216));
        QCOMPARE(view->accessibleName(), QStringLiteral("Scan this code with Orvel mobile to sign in to this workspace"));
        const qr_code::Matrix &matrix = view->matrix();
        // A QR symbol has 17 + 4 × version modules a side, starting at 21. A side of 29 passes, as
        // 29 - 17 = 12; a side of 30 does not.
        QVERIFY(matrix.side >= 21 && (matrix.side - 17) % 4 == 0);
        // The left columns of the two upper finders, which are 7 modules wide: 0 and, for a side
        // of 29, 22. Arguments of at() are column, then row.
        for (int corner : {0, matrix.side - 7}) {
            for (int i = 0; i < 7; ++i) {
                QVERIFY(matrix.at(corner + i, 0));       // top edge of a finder
                QVERIFY(matrix.at(corner + i, 6));       // bottom edge
            }
            QVERIFY(!matrix.at(corner + 1, 1));
            QVERIFY(matrix.at(corner + 3, 3));           // its centre
        }
        QVERIFY(matrix.at(0, matrix.side - 1));          // bottom-left finder
        // This corner lies in the data area, so its colour comes from the encoded bits and the
        // mask; another payload may turn it dark.
        QVERIFY(!matrix.at(matrix.side - 1, matrix.side - 1)); // no finder bottom right

        // The modules fill the 184 px inside the 16 px quiet zone exactly, sharp: every pixel is
        // white or the module colour, and the finders reach the edges of that square.
        const QImage image = view->grab().toImage();
        // Starts as a null rectangle, which a union ignores, and grows to the bounding box of the
        // dark pixels.
        QRect modules;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                QVERIFY2(pixel == QColor(Qt::white).rgba() || pixel == QrCodeView::kModuleColor,
                         qPrintable(QStringLiteral("blurred at %1,%2").arg(x).arg(y)));
                if (pixel == QrCodeView::kModuleColor) modules |= QRect(x, y, 1, 1);
            }
        }
        QCOMPARE(modules, QRect(16, 16, 184, 184));
        // Usually a fraction: a side of 29 gives about 6.34 px. Sampling at 1.5 and 3.5 steps hits
        // the middle of a module, here pixels 26 and 38.
        const qreal step = 184.0 / matrix.side;
        QCOMPARE(image.pixel(16 + qRound(step * 1.5), 16 + qRound(step * 1.5)), QColor(Qt::white).rgba()); // inside a finder
        QCOMPARE(image.pixel(16 + qRound(step * 3.5), 16 + qRound(step * 3.5)), QrCodeView::kModuleColor);   // its centre
        // And a phone's reader gets the payload back from the picture.
        QCOMPARE(testing_support::readQrCodes(image), QStringList{kPayload});
        testing_support::screenshot(&f.window, QStringLiteral("qr-panel-pending"));
    }

    // In the sign-in screen's roomy column (280 px, the panel centred in it) the panel keeps the
    // width of its longest title through the phases instead of shrinking to its button: titles stay
    // on one line.
    void panelKeepsItsWidth() {
        Fixture f;
        auto *column = new QWidget(&f.window);
        column->setFixedWidth(280);
        auto *box = new QVBoxLayout(column);
        box->setContentsMargins(0, 0, 0, 0);
        // Takes the panel out of the fixture's own layout, where it would get the window's width.
        f.panel->setParent(column);
        box->addWidget(f.panel);
        box->setAlignment(f.panel, Qt::AlignCenter);
        f.window.layout()->addWidget(column);
        // A child added to a window that is already on screen stays hidden until it is shown.
        column->show();
        f.panel->setAddressFilled(true);
        // The height rules out a wrapped title, the width one that is cut off.
        const auto oneLine = [&] {
            QLabel *title = f.panel->titleLabel();
            return title->height() < 2 * title->fontMetrics().lineSpacing() &&
                   title->width() >= title->fontMetrics().horizontalAdvance(title->text());
        };
        QTRY_VERIFY(oneLine());
        const int idle = f.panel->width();
        // Without this the comparison below could pass with a panel that is merely as wide as its
        // button in both phases.
        QVERIFY(idle > f.panel->generateButton()->width());
        f.claim(FakeReply::json({{"status", "rejected"}}));
        QTRY_COMPARE(f.panel->titleLabel()->text(), QStringLiteral("Sign-in declined on your phone"));
        QTRY_VERIFY(oneLine());
        QCOMPARE(f.panel->width(), idle);
        testing_support::screenshot(column, QStringLiteral("qr-panel-rejected"));
    }

    void emptyOrOversizedTextHasNoCode() {
        QVERIFY(qr_code::encode(QString()).empty());
        // Even digits alone stop at 7089 characters in the largest QR symbol, so 8000 letters
        // cannot fit; the encoder answers with an empty matrix.
        QVERIFY(qr_code::encode(QString(8000, QLatin1Char('x'))).empty());
        QCOMPARE(qr_code::encode(QStringLiteral("ORVEL")).side, 21);
    }
};

ORVEL_TEST(QrSignInPanelTest)
#include "qr_signin_panel_test.moc"
