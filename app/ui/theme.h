#pragma once
// The look of the whole application: the light and dark themes, the compact desktop variant, the one
// layout test every screen asks, and the common way a screen reports a failed action.
//
// A ThemeScope attached to the root widget carries the theme in force; theme::of finds it from any
// widget (also from inside a modal window). The scope also sets the host's QPalette, so a theme
// change reaches every widget below as a PaletteChange event; our controls re-read the theme then.
// The newest scope still alive themes the whole application as well: every window, dialog, pop-up,
// tooltip and scroll bar that sets no palette of its own takes the theme's colours from it, so
// nothing falls back to the toolkit's light grey; tooltips take its font too.

#include "core/base/brand.h"
#include "ui/seed_scheme.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QPalette>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace theme {

enum class Brightness { Light, Dark };
enum class Platform { Android, Fuchsia, IOS, Linux, MacOS, Windows };

// The appearance the user chose; "system" follows the desktop's colour scheme.
enum class ThemeMode { system, light, dark };
// "system", "light" or "dark"; any other text is no mode.
QString themeModeName(ThemeMode mode);
std::optional<ThemeMode> themeModeFromName(const QString &name);

// The brand colour: selection, unread and mention highlights in both brightnesses.
inline constexpr QRgb kBrand = brand::kColor;
// Notices and accent tiles.
inline constexpr QRgb kAmber = 0xFFB58028;

// The application typeface first, then its fallbacks.
const QStringList &fontFamilies();
// Registers the application's own fonts: the bundled weights of the brand typeface, unless the
// database knows both of its families already (the host program has fontconfig read the same faces
// from files beside the library), and "Orvel Emoji" (the last fallback) as the colour emoji font of
// the system. Once per process, at start-up before the first text is laid out. Tests leave it out, so
// their pictures keep the machine's font.
void registerApplicationFonts();

struct TextStyle {
    qreal size = 14;
    int weight = 400;       // CSS weights: 400 regular, 500 medium, 600 semi-bold
    qreal height = 0;       // line height as a multiple of the size; 0 keeps the font's own
    qreal letterSpacing = 0;
    QColor color = {};
    bool ownFamilyOnly = false; // the application typeface (both its subsets) without fallbacks

    TextStyle withSize(qreal value) const { auto copy = *this; copy.size = value; return copy; }
    TextStyle withWeight(int value) const { auto copy = *this; copy.weight = value; return copy; }
    TextStyle withColor(QColor value) const { auto copy = *this; copy.color = value; return copy; }
    TextStyle withHeight(qreal value) const { auto copy = *this; copy.height = value; return copy; }
    // Line height in pixels (the font's own when height is 0).
    qreal lineHeight() const;
};

// The font of a style; `scale` is the user's text scale (1 when text is not enlarged).
QFont font(const TextStyle &style, qreal scale = 1.0);
QFont::Weight qtWeight(int cssWeight);

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

struct ButtonStyle {
    QColor background;        // invalid: none
    QColor foreground;        // invalid: the theme's default for the kind of button
    QSizeF minimumSize;
    qreal radius = 6;
    bool border = false;      // a 1 px outline-colour border
    TextStyle text;
    QMarginsF padding;
    bool compact = false;     // compact visual density and a shrink-wrapped tap target
    qreal iconSize = 24;      // icon buttons
};

// What a checkbox shows in one state.
struct CheckboxState {
    bool disabled = false;
    bool selected = false;
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
};
struct CheckboxLook {
    QColor fill;
    QColor check;
    QColor border;
    qreal borderWidth = 1;
};

struct Theme {
    Brightness brightness = Brightness::Light;
    bool desktop = false; // the compact desktop variant
    ColorRoles colors;
    QColor pageBackground;

    TextTheme text;
    TextTheme primaryText;
    QColor cursor;
    QColor selection;

    // Action icons of the icon font.
    char32_t backGlyph = 0xF398;
    char32_t closeGlyph = 0xF346;
    char32_t drawerGlyph = 0xF227;

    struct {
        qreal size = 24;
        QColor color;
    } icon;
    struct {
        QColor background;
        qreal radius = 6;
        bool border = true;
        qreal elevation = 8;
        TextStyle title;
        TextStyle content;
    } dialog;
    struct {
        QColor color;
        qreal radius = 4;
        bool border = true;
        qreal elevation = 4;
        TextStyle text;
    } popupMenu;
    struct {
        QColor background;
        qreal topRadius = 6;
    } bottomSheet;
    struct {
        QColor background;
        QColor foreground;
        TextStyle title;
        qreal iconSize = 24;
        QColor iconColor;
        qreal titleSpacing = 16;
        qreal toolbarHeight = 56;
    } appBar;
    struct {
        QColor color;
        qreal thickness = 1;
    } divider;
    struct {
        QColor color;
        qreal radius = 6;
        bool border = true;
    } card;
    struct {
        QColor fill;
        bool dense = false;
        QMarginsF padding;
        TextStyle hint;
        qreal radius = 6;
        QColor border;
        QSizeF affixMinimum;
    } input;
    ButtonStyle filledButton;
    ButtonStyle outlinedButton;
    ButtonStyle textButton;
    ButtonStyle iconButton;
    struct {
        bool dense = false;
        TextStyle title;
        TextStyle subtitle;
        QMarginsF padding;
        qreal horizontalTitleGap = 16;
        qreal minVerticalPadding = 8;
        qreal minLeadingWidth = 40;
    } listTile;
    struct {
        qreal height = 64;
        QColor background;
        qreal indicatorRadius = 6;
        TextStyle selectedLabel;
        TextStyle label;
        QColor selectedIcon;
        QColor iconColor;
    } navigationBar;
    struct {
        bool floating = true;
        qreal radius = 6;
    } snackBar;
    struct {
        TextStyle label;
        qreal radius = 8;
        bool border = true;
        QMarginsF padding{8, 6, 8, 6};
    } chip;
    // Pages open and close without any visible transition on the desktop.
    int pageTransitionMs = 300;
    int pageReverseTransitionMs = 300;

    // The scheme's onSurfaceVariant: secondary text and icons.
    QColor muted() const { return QColor::fromRgba(colors.onSurfaceVariant); }
    // The scheme's outlineVariant: borders and dividers.
    QColor outline() const { return QColor::fromRgba(colors.outlineVariant); }
    QColor color(QRgb role) const { return QColor::fromRgba(role); }
    bool isDark() const { return brightness == Brightness::Dark; }

    CheckboxLook checkbox(CheckboxState state) const;
};

// The colour scheme of a brightness: the seed's tonal scheme with the application's own roles.
ColorRoles colorScheme(Brightness brightness);

// The application theme for one brightness.
Theme orvelTheme(Brightness brightness);
// The compact desktop variant of a theme made by orvelTheme.
Theme desktopTheme(const Theme &base);

// The palette that gives plain Qt widgets the theme's colours.
QPalette palette(const Theme &theme);

// The platform this program was built for.
Platform currentPlatform();
bool isDesktopPlatform(Platform platform);

// The layout test: true on a desktop platform; otherwise true when the window is at least 1000
// logical pixels wide. An unknown width counts as narrow.
bool desktopLayout(Platform platform, std::optional<qreal> windowWidth);
bool desktopLayout(const QWidget *context);
// Makes the layout test answer as on another platform (tests and the gallery show the phone
// forms this way); none restores the real platform.
void setPlatformForTesting(std::optional<Platform> platform);

// Carries the theme in force for everything below its host widget.
class ThemeScope : public QObject {
    Q_OBJECT
public:
    // Attaches a scope to the host, applies the theme's palette to it (the host fills its
    // background with the page colour) and makes it the application's scope.
    static ThemeScope *install(QWidget *host, Theme theme);
    ~ThemeScope() override;

    // The scope that themes the application: the newest one still alive, or null.
    static ThemeScope *application();

    const Theme &theme() const { return _theme; }
    void setTheme(Theme theme);

    // The user's text scale (1 when text is not enlarged).
    qreal textScale() const { return _textScale; }
    void setTextScale(qreal scale);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemeScope(QWidget *host, Theme theme);
    void apply();
    void applyToApplication();

    QWidget *_host;
    Theme _theme;
    qreal _textScale = 1.0;
};

// The theme in force at a widget: its nearest scope's, else the application's scope's, else the
// default (the light theme, in its desktop variant when the layout test holds).
const Theme &of(const QWidget *context);
qreal textScale(const QWidget *context);

// For colours a widget keeps once set (a label's own text colour, an icon drawn into a pixmap):
// runs `apply` now and again at every change of the theme in force at the widget (a switch between
// light and dark at run time, the widget moving under another scope), so they never stay those of
// the theme the widget was made in. One follower per widget: another call replaces it.
void follow(QWidget *widget, std::function<void()> apply);

// Shows the user text of a failed action (api::errorText) or a sentence as a snack bar in the
// context's window. Nothing is returned and nothing is logged.
void showError(QWidget *context, const QString &text);
void showError(QWidget *context, const std::exception &error);
void showError(QWidget *context, const std::exception_ptr &error);

} // namespace theme
