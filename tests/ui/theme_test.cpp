#include "core/base/errors.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWidget>

using theme::Brightness;
using theme::Platform;

namespace {

QRgb blend(QColor over, qreal alpha, QColor under) {
    const auto mix = [&](int a, int b) { return qRound(a * alpha + b * (1 - alpha)); };
    return qRgb(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

bool near(QRgb actual, QRgb expected, int tolerance = 3) {
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

QWidget *shownToolTip() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(theme::Brightness)
Q_DECLARE_METATYPE(theme::Platform)

class ThemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixedRoles_data() {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QString>("role");
        QTest::addColumn<uint>("expected");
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
        QCOMPARE(QString::number(byName.at(role), 16), QString::number(expected, 16));
    }

    void unreplacedRolesComeFromTheSeed() {
        // Tonal roles keep the seed's hue: reddish, and darker or lighter as the brightness asks.
        for (auto brightness : {Brightness::Light, Brightness::Dark}) {
            const ColorRoles roles = theme::colorScheme(brightness);
            const QColor variant = QColor::fromRgba(roles.onSurfaceVariant);
            QVERIFY(variant.hslHue() <= 15 || variant.hslHue() >= 345);
            const QColor container = QColor::fromRgba(roles.primaryContainer);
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
        const auto known = width < 0 ? std::nullopt : std::optional<qreal>(width);
        QCOMPARE(theme::desktopLayout(platform, known), desktop);
    }

    void desktopLayoutOfAWindowOnAPhone() {
        theme::setPlatformForTesting(Platform::Android);
        QWidget window;
        auto *child = new QWidget(&window);
        window.resize(999, 600);
        QVERIFY(!theme::desktopLayout(child));
        window.resize(1000, 600);
        QVERIFY(theme::desktopLayout(child));
        theme::setPlatformForTesting(std::nullopt);
        window.resize(400, 600);
        QVERIFY(theme::desktopLayout(child)); // this build runs on a desktop platform
    }

    void darkThemeKeepsTheBrandOnFilledButtonsOnly() {
        const auto dark = theme::orvelTheme(Brightness::Dark);
        QCOMPARE(dark.filledButton.background.rgba(), theme::kBrand);
        QCOMPARE(dark.cursor.rgba(), 0xFFF08E83u);
        QCOMPARE(dark.selection.rgb(), QColor(0xF0, 0x8E, 0x83).rgb());
        QCOMPARE(dark.selection.alpha(), 71); // 0.28
        QCOMPARE(dark.checkbox({.selected = true}).fill.rgba(), 0xFFF08E83u);
        QCOMPARE(dark.pageBackground.rgba(), 0xFF111722u);
    }

    void desktopVariantMergesButtonStyles() {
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
        QTest::newRow("light disabled selected focused") << false << true << true << false << true << 0xFFF5F5F5u << 0xFFD9D9D9u << 1.0;
        QTest::newRow("dark disabled") << true << true << false << true << false << 0xFF262D38u << 0xFF515761u << 1.0;
        QTest::newRow("dark idle") << true << false << false << false << false << 0xFF1B2432u << 0xFF515761u << 1.0;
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
        QCOMPARE(look.check.rgba(), disabled ? (dark ? 0xFF737B88u : 0xFFBFBFBFu) : 0xFFFFFFFFu);
    }

    void scopeReachesDescendantsAndFollowsChanges() {
        QWidget root;
        auto *child = new QWidget(new QWidget(&root));
        auto *scope = theme::ThemeScope::install(&root, theme::orvelTheme(Brightness::Light));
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
        const QColor desktopWindow = QGuiApplication::palette().color(QPalette::Window);
        const auto wanted = theme::desktopTheme(theme::orvelTheme(brightness));
        const auto other = theme::desktopTheme(
            theme::orvelTheme(brightness == Brightness::Dark ? Brightness::Light : Brightness::Dark));
        {
            QWidget root;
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
            QCOMPARE(window.grab().toImage().pixelColor(60, 50), wanted.pageBackground);
            QCOMPARE(&theme::of(label), &scope->theme());
            QCOMPARE(QGuiApplication::palette().color(QPalette::Window), desktopWindow);

            window.show();
            QToolTip::showText(window.mapToGlobal(QPoint(30, 30)), QStringLiteral("Switch workspace"), &window);
            QWidget *tip = nullptr;
            QTRY_VERIFY((tip = shownToolTip()));
            QCOMPARE(tip->grab().toImage().pixelColor(2, 2), wanted.color(wanted.colors.inverseSurface));
            QCOMPARE(tip->font().families().first(), QStringLiteral("Hanken Grotesk"));
            testing_support::screenshot(tip, brightness == Brightness::Dark ? QStringLiteral("tooltip-dark")
                                                                            : QStringLiteral("tooltip-light"));
            QToolTip::hideText();
        }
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
        changed.setColor(QPalette::Window, Qt::yellow);
        QApplication::setPalette(changed);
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
        QVERIFY2(near(image.pixel(5, 12), thumb), qPrintable(QColor(image.pixel(5, 12)).name()));
        QCOMPARE(image.pixel(5, image.height() - 4), page); // the track is the page
        QCOMPARE(image.pixel(0, 12), page);                 // the thumb keeps off the edges
        testing_support::screenshot(&window, brightness == Brightness::Dark ? QStringLiteral("scroll-bar-dark")
                                                                             : QStringLiteral("scroll-bar-light"));
    }

    void showErrorShowsTheUserTextAndCloses_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("api error") << 0 << "You cannot edit this record.";
        QTest::newRow("format error") << 1 << "Enter a valid amount.";
        QTest::newRow("sentence") << 2 << "This update belongs to another account.";
    }
    void showErrorShowsTheUserTextAndCloses() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        FakeClock clock;
        QWidget window;
        window.resize(600, 400);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(Brightness::Light)));
        auto *button = new QWidget(&window);
        OverlayLayer::of(button)->setClock(clock);
        window.show();
        if (kind == 0) theme::showError(button, ApiException(403, "forbidden", text));
        if (kind == 1) theme::showError(button, std::make_exception_ptr(FormatException(text)));
        if (kind == 2) theme::showError(button, text);
        QCOMPARE(OverlayLayer::of(&window)->snackBarText(), text);
        auto *bar = OverlayLayer::of(&window)->snackBar();
        QVERIFY(bar->geometry().bottom() < window.height());
        testing_support::screenshot(&window, QStringLiteral("snack-bar"));
        clock.advance(std::chrono::milliseconds(OverlayLayer::kSnackBarMs - 1));
        QCOMPARE(OverlayLayer::of(&window)->snackBarText(), text);
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(OverlayLayer::of(&window)->snackBarText().isEmpty());
    }
};

ORVEL_TEST(ThemeTest)
#include "theme_test.moc"
