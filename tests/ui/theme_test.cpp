/*
 * Checks the theme at two levels: the values its functions return for light, dark, phone and
 * desktop, and what widgets show once a theme is installed. The value tests are tables of expected
 * colours, sizes and fonts. The widget tests install a ThemeScope, grab windows as images and
 * judge the pixels with the colour helpers at the top. The chat test goes further: it starts the
 * application through RunningApp, opens a conversation and measures contrast before and after
 * theme switches. The platform override and the application palette belong to the whole process,
 * so the tests that change them put them back.
 */
#include "core/base/errors.h"
#include "core/calendar/calendar_reminders.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "core/files/library_uploads.h"
#include "core/platform/desktop.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/recent_chat_panes.h"
#include "features/files/library_upload_panel.h"
#include "features/chat/chat_page.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/home/home_screen.h"
#include "features/root/orvel_app.h"
#include "recording_toasts.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWidget>
#include <cmath>

using theme::Brightness;
using theme::Platform;

namespace {

// Mixes each channel by weight and returns an opaque colour; the alpha stored in either colour
// plays no part. Black at 0.24 over white gives 255 * 0.76 = 193.8, so 194 in each channel.
QRgb blend(QColor over, qreal alpha, QColor under) {
    const auto mix = [&](int a, int b) { return qRound(a * alpha + b * (1 - alpha)); };
    return qRgb(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// The tolerance holds for each channel by itself, not for their sum: against an expected 194, a
// channel of 197 passes and 198 fails. It absorbs rounding when a translucent colour is painted.
// Alpha is not compared.
bool near(QRgb actual, QRgb expected, int tolerance = 3) {
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// Qt's tooltip widget is a private class, so it can only be recognised by its class name among the
// top-level windows. Hidden ones are passed over. The result is null while none is visible, which
// lets a caller poll until one appears.
QWidget *shownToolTip() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
    }
    return nullptr;
}

// The contrast ratio of two colours as accessibility guidelines define it (1 to 21).
qreal contrastRatio(QRgb a, QRgb b) {
    // Channel values are gamma-encoded, so each is turned into linear light before the weighted
    // sum. The weights add up to 1: black gives 0 and white gives 1.
    const auto luminance = [](QRgb colour) {
        const auto channel = [](int value) {
            const qreal c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
    };
    const qreal first = luminance(a);
    const qreal second = luminance(b);
    // Taking the lighter colour as the numerator makes the order of the arguments irrelevant. The
    // 0.05 keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21, and a
    // colour against itself is 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The contrast of what a widget shows as it is drawn in its window: the commonest colour of its box
// is the background, the pixel farthest from it is the ink (the core of a glyph or icon stroke).
qreal drawnContrast(QWidget *widget) {
    QWidget *window = widget->window();
    // The window is grabbed rather than the widget, because a label or icon button may paint no
    // background of its own; what its ancestors draw behind it has to be in the image. Anything
    // lying over the widget is in it too, so callers must keep the widget uncovered.
    const QImage image = window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        // Alpha is forced to opaque so that pixels of the same colour are counted together
        // whatever their alpha.
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Starting from -1 makes the first colour win at once. On a tie the colour visited first
        // stays, and the order of a QHash is not fixed, so the result is meaningful only where the
        // background clearly covers more pixels than any other colour.
        if (it.value() > most) std::tie(background, most) = std::pair(it.key(), it.value());
    }
    // 1 is the ratio of a colour with itself, so a widget that shows a single flat colour gives 1
    // and falls below any threshold the chat test uses.
    qreal best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) best = std::max(best, contrastRatio(it.key(), background));
    return best;
}

// Qt holds back objects released with deleteLater() until control returns to the event loop, which
// a test function does not do by itself. Sending the DeferredDelete events explicitly destroys
// them now, so that none of them is still on show or alive in the next step.
void settle() {
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The application's root view with its desktop host on the local test workspace, signed in as "demo".
struct RunningApp {
    // Declared in order of dependence: the host uses the registry's store and clock, and the app
    // uses the host, the toasts and the rings. Members are destroyed in reverse, so keep anything
    // the host or the app borrows above them.
    testing_support::Workspace workspace;
    testing_support::SignedIn registry;
    QWidget hostWindow;
    RecordingToasts toasts;
    RingCounter rings;
    std::unique_ptr<DesktopHost> host;
    std::unique_ptr<OrvelApp> app;

    explicit RunningApp(theme::ThemeMode mode) {
        // A static initializer runs once per process, however many RunningApp objects the rows of
        // a test create. The comma operator drops the result of the call and stores true.
        static const bool plugged = (session::plugByDefault(LibraryUploads::store()), true);
        Q_UNUSED(plugged);
        // No calendar reminder falls due meanwhile: its alerts dialog would dim what is measured.
        workspace.server.route("GET", QString::fromLatin1(calendar_reminders::kDuePath),
                               FakeReply::json({{"alerts", Json::array()}}));
        registry.signIn(workspace);
        // The options replace what would tie the test to the machine: the time comes from the fake
        // clock, there is one display of 1920 by 1080, no tray is made, and a request to end the
        // program does nothing, so the test process lives on.
        host = std::make_unique<DesktopHost>(*registry.store, DesktopHostOptions{
                                                                  .clock = &registry.clock,
                                                                  .displays = [] { return QList<QRect>{QRect(0, 0, 1920, 1080)}; },
                                                                  .makeTray = [] { return std::unique_ptr<DesktopTray>(); },
                                                                  .endProgram = [] {},
                                                              });
        // Initialization has to finish before the host is handed to the app below.
        testing_support::wait(host->initialize(&hostWindow));
        app = std::make_unique<OrvelApp>(*registry.auth, *host, mode,
                                         OrvelApp::Options{.clock = &registry.clock,
                                                           .communications = {.toasts = &toasts,
                                                                              .ringPlayer = rings.factory(),
                                                                              .followApplicationState = false}});
        app->resize(desktop::kDefaultSize);
        app->show();
    }
    // The app goes first because it was given a reference to the host. Settling afterwards
    // destroys what either left to deleteLater() while the toasts, rings, registry and workspace
    // still exist.
    ~RunningApp() {
        app.reset();
        host.reset();
        settle();
    }

    // Dereferences the active session without a check, so it may only be called while the sign-in
    // done by the constructor holds.
    Session &session() const { return *registry.auth->activeSession(); }

    // Clicks the conversation in the inbox and waits for its messages.
    ChatPane *open(int64_t id) {
        // Each stage that can fail ends in null instead of failing the test: no chat page or
        // inbox, no row for the id within 10 s, another pane or none shown within 5 s, or no
        // message within 10 s. The caller has to verify the result before using it.
        auto *page = app->home()->findChild<ChatPage *>();
        auto *inbox = page ? qobject_cast<ConversationInboxView *>(page->inboxView()) : nullptr;
        if (!inbox || !QTest::qWaitFor([&] { return inbox->indexOf(id).isValid(); }, 10000)) return nullptr;
        const QModelIndex index = inbox->indexOf(id);
        // A click needs a point inside the viewport, and the rectangle of a row that is scrolled
        // out of view lies outside it.
        inbox->list()->scrollTo(index);
        QTest::mouseClick(inbox->list()->viewport(), Qt::LeftButton, {}, inbox->list()->visualRect(index).center());
        // Asked anew on each poll, because the current pane is null or still the previous
        // conversation's until the click has taken effect. Comparing the id below tells the
        // requested pane from an earlier one.
        const auto shown = [page] { return page->recentPanes() ? page->recentPanes()->current() : nullptr; };
        if (!QTest::qWaitFor([&] { return shown() && shown()->controller()->id() == id; }, 5000)) return nullptr;
        ChatPane *pane = shown();
        return QTest::qWaitFor([pane] { return pane->controller()->model()->rowCount() > 0; }, 10000) ? pane : nullptr;
    }
};

} // namespace

// Lets these types be stored in a QVariant, which is how Qt Test carries the columns of a data
// table to QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(theme::Brightness)
Q_DECLARE_METATYPE(theme::ThemeMode)
Q_DECLARE_METATYPE(theme::Platform)
Q_DECLARE_METATYPE(theme::TextStyle)

class ThemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixedRoles_data() {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QString>("role");
        QTest::addColumn<uint>("expected");
        // One call makes two rows, for instance "light primary" and "dark primary", so a role
        // cannot be listed for one brightness and forgotten for the other.
        const auto add = [](const char *role, uint light, uint dark) {
            QTest::addRow("light %s", role) << Brightness::Light << QString(role) << light;
            QTest::addRow("dark %s", role) << Brightness::Dark << QString(role) << dark;
        };
        add("primary", 0xFFD54C48, 0xFFF08E83);
        add("surface", 0xFFFFFFFF, 0xFF1B2432);
        add("onSurface", 0xFF202B3C, 0xFFEDF1F8);
        add("outlineVariant", 0xFFE5E7EB, 0xFF303C4E);
        add("surfaceContainerLowest", 0xFFFFFFFF, 0xFF111722);
        add("surfaceContainerLow", 0xFFFAFBFC, 0xFF171E2A);
        add("surfaceContainer", 0xFFF4F5F7, 0xFF1B2432);
        add("surfaceContainerHigh", 0xFFEEF0F3, 0xFF222B3A);
        add("surfaceContainerHighest", 0xFFE8EBEF, 0xFF262D38);
        // The error palette does not depend on the seed: the well-known Material 3 values show that
        // the generated table follows the tonal algorithm.
        add("error", 0xFFBA1A1A, 0xFFFFB4AB);
        add("onError", 0xFFFFFFFF, 0xFF690005);
        add("errorContainer", 0xFFFFDAD6, 0xFF93000A);
        add("onErrorContainer", 0xFF93000A, 0xFFFFDAD6);
        add("shadow", 0xFF000000, 0xFF000000);
    }
    void fixedRoles() {
        QFETCH(Brightness, brightness);
        QFETCH(QString, role);
        QFETCH(uint, expected);
        const ColorRoles roles = theme::colorScheme(brightness);
        // The table names roles as text, and this map leads from the name to the field. at()
        // throws for a name that is missing here, so a new row in the table needs an entry in the
        // map as well.
        const std::map<QString, QRgb> byName{
            {"primary", roles.primary},
            {"surface", roles.surface},
            {"onSurface", roles.onSurface},
            {"outlineVariant", roles.outlineVariant},
            {"surfaceContainerLowest", roles.surfaceContainerLowest},
            {"surfaceContainerLow", roles.surfaceContainerLow},
            {"surfaceContainer", roles.surfaceContainer},
            {"surfaceContainerHigh", roles.surfaceContainerHigh},
            {"surfaceContainerHighest", roles.surfaceContainerHighest},
            {"error", roles.error},
            {"onError", roles.onError},
            {"errorContainer", roles.errorContainer},
            {"onErrorContainer", roles.onErrorContainer},
            {"shadow", roles.shadow},
        };
        // Compared as hexadecimal text so that a failure prints colours such as ffd54c48 instead
        // of decimal numbers.
        QCOMPARE(QString::number(byName.at(role), 16), QString::number(expected, 16));
    }

    void unreplacedRolesComeFromTheSeed() {
        // Tonal roles keep the seed's hue: reddish, and darker or lighter as the brightness asks.
        for (auto brightness : {Brightness::Light, Brightness::Dark}) {
            const ColorRoles roles = theme::colorScheme(brightness);
            const QColor variant = QColor::fromRgba(roles.onSurfaceVariant);
            // Hue is an angle with red at 0, so the range around red wraps past 360: 350 and 10
            // both pass, 20 and 340 do not.
            QVERIFY(variant.hslHue() <= 15 || variant.hslHue() >= 345);
            const QColor container = QColor::fromRgba(roles.primaryContainer);
            // Lightness runs from 0 to 255. The light theme has to give a container above 128, and
            // the dark theme one of 128 or less.
            QCOMPARE(container.lightness() > 128, brightness == Brightness::Light);
        }
    }

    void desktopLayout_data() {
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<qreal>("width"); // negative: unknown
        QTest::addColumn<bool>("desktop");
        QTest::newRow("phone 999") << Platform::Android << 999.0 << false;
        QTest::newRow("phone 1000") << Platform::Android << 1000.0 << true;
        QTest::newRow("tablet unknown width") << Platform::IOS << -1.0 << false;
        QTest::newRow("windows narrow") << Platform::Windows << 320.0 << true;
        QTest::newRow("linux unknown width") << Platform::Linux << -1.0 << true;
        QTest::newRow("macos") << Platform::MacOS << 500.0 << true;
    }
    void desktopLayout() {
        QFETCH(Platform, platform);
        QFETCH(qreal, width);
        QFETCH(bool, desktop);
        // A negative width in the table becomes an absent one. The rows then show the rule: a
        // phone platform switches to the desktop layout at exactly 1000 and stays with the phone
        // layout when the width is unknown, while a desktop platform has the desktop layout at any
        // width.
        const auto known = width < 0 ? std::nullopt : std::optional<qreal>(width);
        QCOMPARE(theme::desktopLayout(platform, known), desktop);
    }

    void desktopLayoutOfAWindowOnAPhone() {
        theme::setPlatformForTesting(Platform::Android);
        QWidget window;
        // The child is never resized itself, so the changing answers can only come from the width
        // of the window it sits in.
        auto *child = new QWidget(&window);
        window.resize(999, 600);
        QVERIFY(!theme::desktopLayout(child));
        window.resize(1000, 600);
        QVERIFY(theme::desktopLayout(child));
        // Clearing the override makes the real platform count again. At 400 px a phone would get
        // the phone layout, so the last check passes only if the override is gone.
        theme::setPlatformForTesting(std::nullopt);
        window.resize(400, 600);
        QVERIFY(theme::desktopLayout(child)); // this build runs on a desktop platform
    }

    void darkThemeKeepsTheBrandOnFilledButtonsOnly() {
        const auto dark = theme::orvelTheme(Brightness::Dark);
        QCOMPARE(dark.filledButton.background.rgba(), theme::kBrand);
        // This is the dark primary role from the fixedRoles table. The cursor, the selection and a
        // selected checkbox take that lighter tone, while the filled button above keeps kBrand.
        QCOMPARE(dark.cursor.rgba(), 0xFFF08E83u);
        // rgb() leaves the transparency out, so colour and alpha are checked separately: 0.28 of
        // 255 is 71.4, held as 71.
        QCOMPARE(dark.selection.rgb(), QColor(0xF0, 0x8E, 0x83).rgb());
        QCOMPARE(dark.selection.alpha(), 71); // 0.28
        QCOMPARE(dark.checkbox({.selected = true}).fill.rgba(), 0xFFF08E83u);
        QCOMPARE(dark.pageBackground.rgba(), 0xFF111722u);
    }

    void desktopVariantMergesButtonStyles() {
        // The desktop variant is derived from a finished theme, not from a brightness. Body text
        // shows the difference: 14 in the base theme, checked at the end, and 13 here.
        const auto desktop = theme::desktopTheme(theme::orvelTheme(Brightness::Light));
        QVERIFY(desktop.desktop);
        QCOMPARE(desktop.filledButton.minimumSize, QSizeF(44, 42));
        QCOMPARE(desktop.filledButton.radius, 6.0);
        QCOMPARE(desktop.filledButton.text.size, 12.0);
        QCOMPARE(desktop.filledButton.padding, QMarginsF(12, 0, 12, 0));
        QCOMPARE(desktop.outlinedButton.minimumSize, QSizeF(44, 44));
        QCOMPARE(desktop.textButton.minimumSize, QSizeF(32, 30));
        QCOMPARE(desktop.textButton.radius, 4.0);
        QCOMPARE(desktop.appBar.toolbarHeight, 44.0);
        QCOMPARE(desktop.appBar.title.size, 14.0);
        QCOMPARE(desktop.input.padding, QMarginsF(10, 9, 10, 9));
        QCOMPARE(desktop.text.bodyMedium.size, 13.0);
        QCOMPARE(desktop.text.bodySmall.color, desktop.muted());
        QCOMPARE(desktop.pageReverseTransitionMs, 0);
        QCOMPARE(desktop.pageTransitionMs, 0);
        // Every style of the base text theme has letter spacing 0.
        const auto base = theme::orvelTheme(Brightness::Light);
        QCOMPARE(base.text.labelSmall.letterSpacing, 0.0);
        QCOMPARE(base.text.bodyMedium.size, 14.0);
    }

    // Supplies the rows for checkboxStates further down. Qt Test pairs the two by name, so the
    // font tests between them do no harm, but renaming one means renaming the other.
    void checkboxStates_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<uint>("fill");
        QTest::addColumn<uint>("border");
        QTest::addColumn<qreal>("width");
        QTest::newRow("light idle") << false << false << false << false << false << 0xFFFFFFFFu << 0xFFD9D9D9u << 1.0;
        QTest::newRow("light selected") << false << false << true << false << false << 0xFFD54C48u << 0xFFD54C48u << 1.0;
        QTest::newRow("light hovered") << false << false << false << true << false << 0xFFFFFFFFu << 0xFFD54C48u << 1.0;
        QTest::newRow("light focused") << false << false << false << false << true << 0xFFFFFFFFu << 0xFFD54C48u << 2.0;
        // Disabled wins over the other states: the box is selected and focused, yet it gets the
        // grey fill and border and a width of 1, not the 2 of "light focused". The next row shows
        // the same for hovering in the dark theme.
        QTest::newRow("light disabled selected focused") << false << true << true << false << true << 0xFFF5F5F5u << 0xFFD9D9D9u << 1.0;
        QTest::newRow("dark disabled") << true << true << false << true << false << 0xFF262D38u << 0xFF515761u << 1.0;
        QTest::newRow("dark idle") << true << false << false << false << false << 0xFF1B2432u << 0xFF515761u << 1.0;
    }
    // A style's font is the same font each time it is asked for, and one that differs in any of
    // its parts (size, scale, weight, spacing, own family only) is a font of its own.
    void fontsOfStyles_data() {
        QTest::addColumn<theme::TextStyle>("other");
        QTest::addColumn<qreal>("scale");
        // Each row departs from this style in one part only, and fontsOfStyles builds the same
        // base for itself. The two must stay alike, or a row would differ in more than its name
        // says and would no longer prove that its part matters.
        const theme::TextStyle base{.size = 14, .weight = 500};
        QTest::newRow("size") << base.withSize(15) << 1.0;
        QTest::newRow("scale") << base << 1.5;
        QTest::newRow("weight") << base.withWeight(700) << 1.0;
        theme::TextStyle spaced = base;
        spaced.letterSpacing = 0.5;
        QTest::newRow("spacing") << spaced << 1.0;
        theme::TextStyle own = base;
        own.ownFamilyOnly = true;
        QTest::newRow("own family only") << own << 1.0;
    }
    void fontsOfStyles() {
        QFETCH(theme::TextStyle, other);
        QFETCH(qreal, scale);
        const theme::TextStyle base{.size = 14, .weight = 500};
        const QFont first = theme::font(base);
        QCOMPARE(theme::font(base), first);
        QCOMPARE(first.pixelSize(), 14);
        QCOMPARE(first.weight(), QFont::Medium);
        const QFont made = theme::font(other, scale);
        QVERIFY(made != first);
        // The scale applies to the pixel size, rounded to a whole number: the "scale" row gives 14
        // * 1.5 = 21, the "size" row 15 * 1.0 = 15.
        QCOMPARE(made.pixelSize(), qRound(other.size * scale));
        QCOMPARE(made.weight(), theme::qtWeight(other.weight));
        QCOMPARE(made.letterSpacing(), other.letterSpacing);
        QCOMPARE(made.families().size(), other.ownFamilyOnly ? 2 : theme::fontFamilies().size());
        // Asked for once more after a different font was made, to show that making it did not
        // disturb the font of the base style.
        QCOMPARE(theme::font(base), first);
    }

    void checkboxStates() {
        QFETCH(bool, dark);
        QFETCH(bool, disabled);
        QFETCH(bool, selected);
        QFETCH(bool, hovered);
        QFETCH(bool, focused);
        QFETCH(uint, fill);
        QFETCH(uint, border);
        QFETCH(qreal, width);
        const auto t = theme::orvelTheme(dark ? Brightness::Dark : Brightness::Light);
        const auto look = t.checkbox({.disabled = disabled, .selected = selected, .hovered = hovered, .focused = focused});
        QCOMPARE(look.fill.rgba(), fill);
        QCOMPARE(look.border.rgba(), border);
        QCOMPARE(look.borderWidth, width);
        // The tick needs no column of its own, since it depends only on whether the box is
        // disabled and, if so, on the brightness; an enabled box has a white tick in both themes.
        QCOMPARE(look.check.rgba(), disabled ? (dark ? 0xFF737B88u : 0xFFBFBFBFu) : 0xFFFFFFFFu);
    }

    void scopeReachesDescendantsAndFollowsChanges() {
        QWidget root;
        // A plain widget sits between the root and the child, so the theme has to pass through a
        // level that does nothing for it. The root owns both through the parent chain.
        auto *child = new QWidget(new QWidget(&root));
        auto *scope = theme::ThemeScope::install(&root, theme::orvelTheme(Brightness::Light));
        // Addresses are compared, not values: the lookup has to return the scope's own theme
        // object, not an equal copy.
        QCOMPARE(&theme::of(child), &scope->theme());
        QCOMPARE(child->palette().color(QPalette::Base).rgba(), 0xFFFFFFFFu);
        scope->setTheme(theme::orvelTheme(Brightness::Dark));
        QVERIFY(theme::of(child).isDark());
        QCOMPARE(child->palette().color(QPalette::Base).rgba(), 0xFF1B2432u);
    }

    // The theme reaches what its scope does not enclose (another window, a dialog, a tooltip) and a
    // switch at run time reaches all of them at once; the desktop's own palette, which the "system"
    // appearance reads, stays as it was. Once the last scope goes the desktop's colours come back.
    void applicationTakesTheTheme_data() {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("light") << Brightness::Light;
        QTest::newRow("dark") << Brightness::Dark;
    }
    void applicationTakesTheTheme() {
        QFETCH(Brightness, brightness);
        // Read before the scope below is installed, as the value that must be unchanged while the
        // scope lives and found again after it.
        const QColor desktopWindow = QGuiApplication::palette().color(QPalette::Window);
        const auto wanted = theme::desktopTheme(theme::orvelTheme(brightness));
        const auto other = theme::desktopTheme(
            theme::orvelTheme(brightness == Brightness::Dark ? Brightness::Light : Brightness::Dark));
        {
            QWidget root;
            // The scope starts with the opposite brightness, and the window, the dialog and the
            // label are created under it. The later setTheme() therefore has to reach widgets that
            // already exist; with the wanted theme from the start, a switch that reached nobody
            // would pass unnoticed.
            auto *scope = theme::ThemeScope::install(&root, other);
            QWidget window; // the host's window, outside every scope
            window.resize(240, 120);
            auto *area = new QWidget(&window); // a page that paints nothing of its own
            area->setGeometry(20, 20, 100, 60);
            QDialog dialog(&window);
            auto *label = new QLabel(QStringLiteral("Version 1.0"), &dialog);
            scope->setTheme(wanted);

            for (QWidget *widget : {&window, area, static_cast<QWidget *>(&dialog), static_cast<QWidget *>(label)}) {
                QCOMPARE(widget->palette().color(QPalette::Window), wanted.pageBackground);
                QCOMPARE(widget->palette().color(QPalette::WindowText), wanted.color(wanted.colors.onSurface));
            }
            // The point (60, 50) lies inside the area, which spans 20 to 119 across and 20 to 79
            // down, so this checks the page colour where a child widget covers the window.
            QCOMPARE(window.grab().toImage().pixelColor(60, 50), wanted.pageBackground);
            // The label has no scope among its ancestors, yet the lookup has to find the theme of
            // the one installed on the other window.
            QCOMPARE(&theme::of(label), &scope->theme());
            QCOMPARE(QGuiApplication::palette().color(QPalette::Window), desktopWindow);

            window.show();
            QToolTip::showText(window.mapToGlobal(QPoint(30, 30)), QStringLiteral("Switch workspace"), &window);
            QWidget *tip = nullptr;
            // The assignment inside the check is intended: each poll looks again, and the pointer
            // keeps the widget that ended the wait.
            QTRY_VERIFY((tip = shownToolTip()));
            QCOMPARE(tip->grab().toImage().pixelColor(2, 2), wanted.color(wanted.colors.inverseSurface));
            QCOMPARE(tip->font().families().first(), QStringLiteral("Hanken Grotesk"));
            testing_support::screenshot(tip, brightness == Brightness::Dark ? QStringLiteral("tooltip-dark")
                                                                            : QStringLiteral("tooltip-light"));
            QToolTip::hideText();
        }
        // The root and its scope were destroyed with the block above, so a widget made now has to
        // get the desktop's colour again.
        QWidget after;
        QCOMPARE(after.palette().color(QPalette::Window), desktopWindow);
    }

    // A change of the desktop's palette (the user switching the desktop to dark) resets Qt's class
    // palettes; the theme's come back at once.
    void desktopPaletteChangeKeepsTheTheme() {
        const QPalette desktop = QGuiApplication::palette();
        QWidget root;
        const auto dark = theme::desktopTheme(theme::orvelTheme(Brightness::Dark));
        theme::ThemeScope::install(&root, dark);
        QPalette changed = desktop;
        // Yellow is the page colour of neither theme, so a widget that took the desktop's palette
        // cannot pass by chance.
        changed.setColor(QPalette::Window, Qt::yellow);
        QApplication::setPalette(changed);
        // Builds a new widget on every poll, because the question is what colours a widget created
        // after the change receives. Polishing it settles its palette without showing it.
        const auto fresh = [] {
            QWidget window;
            window.ensurePolished();
            return window.palette().color(QPalette::Window);
        };
        QTRY_COMPARE(fresh(), dark.pageBackground);
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), dark.color(dark.colors.inverseSurface));
        QApplication::setPalette(desktop);
    }

    // Scroll bars are a thin thumb in the text colour over the page, light or dark; no arrows and
    // none of the toolkit's own greys.
    void scrollBarsFollowTheTheme_data() {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("light") << Brightness::Light;
        QTest::newRow("dark") << Brightness::Dark;
    }
    void scrollBarsFollowTheTheme() {
        QFETCH(Brightness, brightness);
        const auto t = theme::desktopTheme(theme::orvelTheme(brightness));
        QWidget window;
        window.resize(300, 240);
        theme::ThemeScope::install(&window, t);
        auto *area = new QScrollArea(&window);
        area->setFrameShape(QFrame::NoFrame);
        area->setGeometry(window.rect());
        // Created without a parent because setWidget() hands it to the scroll area. At 1200 px in
        // a 240 px window it forces a vertical bar whose thumb takes about a fifth of the track,
        // some 48 px, and starts at the top.
        auto *content = new QWidget;
        content->setMinimumSize(200, 1200);
        area->setWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->width(), 10);
        const QRect box(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        const QImage image = window.grab(box).toImage();
        const QRgb page = t.pageBackground.rgb();
        const QRgb thumb = blend(t.color(t.colors.onSurface), 0.24, t.pageBackground);
        // Row 12 falls on the thumb and column 5 is the middle of the 10 px bar. The thumb is
        // translucent, so its blended colour gets a tolerance; the track near the bottom and the
        // bar's outer column must match the page exactly.
        QVERIFY2(near(image.pixel(5, 12), thumb), qPrintable(QColor(image.pixel(5, 12)).name()));
        QCOMPARE(image.pixel(5, image.height() - 4), page); // the track is the page
        QCOMPARE(image.pixel(0, 12), page);                 // the thumb keeps off the edges
        testing_support::screenshot(&window, brightness == Brightness::Dark ? QStringLiteral("scroll-bar-dark")
                                                                             : QStringLiteral("scroll-bar-light"));
    }

    // The real application switched between light and dark while a group conversation is open,
    // with a message being edited and library uploads on show: every text and icon that was
    // made in the first theme reads in the second as in a window started in it. Text needs a
    // contrast of at least 4.5:1 against what it is drawn on, an icon 3:1.
    void aRunTimeSwitchKeepsTheChatReadable_data() {
        QTest::addColumn<theme::ThemeMode>("start");
        QTest::addColumn<theme::ThemeMode>("shown");
        QTest::newRow("light to dark") << theme::ThemeMode::light << theme::ThemeMode::dark;
        QTest::newRow("dark to light") << theme::ThemeMode::dark << theme::ThemeMode::light;
    }
    void aRunTimeSwitchKeepsTheChatReadable() {
        QFETCH(theme::ThemeMode, start);
        QFETCH(theme::ThemeMode, shown);
        RunningApp run(start);
        QVERIFY(QTest::qWaitForWindowExposed(run.app.get()));
        ChatPane *pane = run.open(103); // the product team, a group
        QVERIFY(pane);
        // Editing a message opens the banner whose label is measured later. It has to be open
        // before the first switch, so that the label is made in the starting theme.
        const std::optional<Json> own = pane->controller()->lastOwnMessage();
        QVERIFY(own);
        pane->controller()->setEditing(own);
        QTRY_VERIFY(pane->composer()->editBanner()->isVisible());

        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("minutes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'm'));
        // Closing writes out the buffered bytes, so that the upload finds the whole file on disk.
        file.close();
        LibraryUploads &uploads = LibraryUploads::of(run.session());
        // The panel lives on the stack but has a parent that deletes its children. Being declared
        // after run, it is destroyed first and takes itself out of that parent; if run went first,
        // the parent would delete an object on the stack.
        LibraryUploadPanel panel(&uploads, run.app->home());
        testing_support::wait(uploads.add({NamedFile(file.fileName(), QStringLiteral("minutes.txt"))}, std::nullopt,
                                          QStringLiteral("Files")));
        QTRY_VERIFY(panel.isVisible());
        // drawnContrast grabs the window as it is seen, so the panel must not cover the chat's
        // header or composer, whose widgets are measured too.
        panel.move(80, run.app->home()->height() - panel.height() - 16); // over the inbox
        auto *uploadTitle = panel.findChild<QLabel *>(QStringLiteral("uploadPanelTitle"));
        QTRY_VERIFY(!uploadTitle->text().isEmpty());

        QLabel *editing = nullptr;
        for (QLabel *label : pane->composer()->editBanner()->findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Editing message")) editing = label;
        }
        QVERIFY(editing);
        // Waiting for nothing here, it confirms that the member count is already in the subtitle,
        // so the contrast measured below is that of real text.
        QVERIFY(pane->header()->subtitleLabel()->text().endsWith(QLatin1String(" members")));
        // The pointers are collected once and used for all three measurements, so the test relies
        // on a theme switch restyling these widgets rather than replacing them.
        struct Checked {
            const char *what;
            QWidget *widget;
            qreal least;
        };
        const QList<Checked> checked{
            {"chat title", pane->header()->title(), 4.5},
            {"member count", pane->header()->subtitleLabel(), 4.5},
            {"Editing message", editing, 4.5},
            {"upload panel title", uploadTitle, 4.5},
            {"conversation options", pane->header()->optionsButton(), 3},
            {"message tools", pane->composer()->toolsButton(), 3},
        };
        const auto measure = [&](const QString &when) {
            // Repaints and deferred deletions from the switch have to be done before pixels are
            // read.
            settle();
            run.app->home()->setFocus(); // no focus ring over what is measured
            for (const Checked &item : checked) {
                QVERIFY2(item.widget->isVisible(), item.what);
                const qreal ratio = drawnContrast(item.widget);
                // A failure names the widget, the moment and the ratio, as in "chat title after
                // the switch: 3.87:1".
                QVERIFY2(ratio >= item.least, qPrintable(QStringLiteral("%1 %2: %3:1")
                                                             .arg(QLatin1String(item.what), when)
                                                             .arg(ratio, 0, 'f', 2)));
            }
        };
        measure(QStringLiteral("as started"));
        run.app->changeTheme(shown);
        QVERIFY(theme::of(pane).isDark() == (shown == theme::ThemeMode::dark));
        measure(QStringLiteral("after the switch"));
        testing_support::screenshot(run.app.get(), QStringLiteral("chat-switched-to-") + theme::themeModeName(shown));
        // The way back is measured as well, to catch a colour that was kept from the second theme.
        run.app->changeTheme(start);
        measure(QStringLiteral("after switching back"));
    }

    void showErrorShowsTheUserTextAndCloses_data() {
        // The number selects the form in which the error is passed, since the three forms have
        // different types and cannot share a column: 0 is an exception object, 1 an exception
        // pointer, 2 plain text.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("api error") << 0 << "You cannot edit this record.";
        QTest::newRow("format error") << 1 << "Enter a valid amount.";
        QTest::newRow("sentence") << 2 << "This update belongs to another account.";
    }
    void showErrorShowsTheUserTextAndCloses() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Declared before the window so that it outlives the overlay layer, which measures time
        // with it.
        FakeClock clock;
        QWidget window;
        window.resize(600, 400);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(Brightness::Light)));
        auto *button = new QWidget(&window);
        // The clock has to be in place before the error is shown, or the bar's time would not
        // follow advance(). It is set through the button and the text is read through the window,
        // so both must lead to the same layer.
        OverlayLayer::of(button)->setClock(clock);
        window.show();
        if (kind == 0) theme::showError(button, ApiException(403, "forbidden", text));
        if (kind == 1) theme::showError(button, std::make_exception_ptr(FormatException(text)));
        if (kind == 2) theme::showError(button, text);
        QCOMPARE(OverlayLayer::of(&window)->snackBarText(), text);
        auto *bar = OverlayLayer::of(&window)->snackBar();
        // bottom() is the last row the bar occupies, so in a window 400 px high a bar ending on
        // row 399 still passes.
        QVERIFY(bar->geometry().bottom() < window.height());
        testing_support::screenshot(&window, QStringLiteral("snack-bar"));
        // Tests both sides of the limit: one millisecond before it the text is still there, and at
        // exactly kSnackBarMs it is gone.
        clock.advance(std::chrono::milliseconds(OverlayLayer::kSnackBarMs - 1));
        QCOMPARE(OverlayLayer::of(&window)->snackBarText(), text);
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(OverlayLayer::of(&window)->snackBarText().isEmpty());
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp; its
// generated code has to come after the class definition.
ORVEL_TEST(ThemeTest)
#include "theme_test.moc"
