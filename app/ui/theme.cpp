#include "ui/theme.h"

#include "core/base/errors.h"
#include "ui/overlay.h"
#include "ui/scope.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QResource>
#include <QScopedValueRollback>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWidget>
#include <vector>

namespace theme {

namespace {

QColor rgba(QRgb value) { return QColor::fromRgba(value); }

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

TextStyle style(qreal size, int weight, qreal lineHeight, QColor color) {
    return TextStyle{.size = size, .weight = weight, .height = lineHeight / size, .color = color};
}

// The toolkit's default text theme for Material 3, every letter spacing set to 0.
TextTheme defaultTextTheme(QColor color) {
    return TextTheme{
        .displayLarge = style(57, 400, 64, color),
        .displayMedium = style(45, 400, 52, color),
        .displaySmall = style(36, 400, 44, color),
        .headlineLarge = style(32, 400, 40, color),
        .headlineMedium = style(28, 400, 36, color),
        .headlineSmall = style(24, 400, 32, color),
        .titleLarge = style(22, 400, 28, color),
        .titleMedium = style(16, 500, 24, color),
        .titleSmall = style(14, 500, 20, color),
        .bodyLarge = style(16, 400, 24, color),
        .bodyMedium = style(14, 400, 20, color),
        .bodySmall = style(12, 400, 16, color),
        .labelLarge = style(14, 500, 20, color),
        .labelMedium = style(12, 500, 16, color),
        .labelSmall = style(11, 500, 16, color),
    };
}

ButtonStyle button(QColor background, QColor foreground, QSizeF minimumSize, qreal radius, bool border,
                   TextStyle text, QMarginsF padding, bool compact = false, qreal iconSize = 24) {
    ButtonStyle style;
    style.background = background;
    style.foreground = foreground;
    style.minimumSize = minimumSize;
    style.radius = radius;
    style.border = border;
    style.text = text;
    style.padding = padding;
    style.compact = compact;
    style.iconSize = iconSize;
    return style;
}

TextStyle plain(qreal size, int weight, QColor color, qreal height = 0) {
    return TextStyle{.size = size, .weight = weight, .height = height, .color = color};
}

} // namespace

const QStringList &fontFamilies() {
    // The typeface's extended Latin letters are a family of their own (see registerApplicationFonts).
    static const QStringList families{
        QStringLiteral("Hanken Grotesk"),    QStringLiteral("Hanken Grotesk Ext"), QStringLiteral("PingFang SC"),
        QStringLiteral("Hiragino Sans GB"),  QStringLiteral("Microsoft YaHei"),    QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Apple Color Emoji"), QStringLiteral("Segoe UI Emoji"),     QStringLiteral("Orvel Emoji"),
    };
    return families;
}

void registerApplicationFonts() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The host program may have had fontconfig read the typeface's files already, beside the other
    // start-up work (runner/start_ahead.h): then the database knows both of its families and the
    // bundled copies would only be read a second time. Both, since "Hanken Grotesk Ext" is this
    // application's own name: a font of the typeface's name installed on the system does not count.
    // (The family list, not hasFamily(): that would also ask fontconfig to resolve each name as an
    // alias, a substitution and a match of its own.)
    const QStringList known = QFontDatabase::families();
    if (!known.contains(fontFamilies().at(0)) || !known.contains(fontFamilies().at(1))) {
        // The faces are stored uncompressed in the library: registering one hands the font
        // database the mapped bytes, without reading or copying a file. The typeface comes in two
        // subsets, Latin and extended Latin; the database would let the second replace the first
        // under one family, so the extended one is bundled as "Hanken Grotesk Ext", next in the
        // fallback list (the files the host reads are named the same way).
        const QDir faces(QStringLiteral(":/fonts"));
        for (const QString &name : faces.entryList(QDir::Files)) {
            const QResource face(faces.filePath(name));
            const QByteArray bytes = face.compressionAlgorithm() == QResource::NoCompression
                                         ? QByteArray::fromRawData(reinterpret_cast<const char *>(face.data()), face.size())
                                         : face.uncompressedData();
            QFontDatabase::addApplicationFontFromData(bytes);
        }
    }
    // The colour emoji font is the system's (fonts-noto-color-emoji); a substitution names it
    // without loading its 10 MB before an emoji is drawn.
    QFont::insertSubstitution(QStringLiteral("Orvel Emoji"), QStringLiteral("Noto Color Emoji"));
}

QFont::Weight qtWeight(int cssWeight) { return static_cast<QFont::Weight>(qBound(100, cssWeight, 900)); }

QFont font(const TextStyle &style, qreal scale) {
    // Lists ask for the same few fonts for every row they measure and paint. Handing out copies of
    // one font per style keeps the font engine it found with it; a fresh font looks its engine up
    // again (family substitution included) at its first text. Per thread, as fonts are not shared
    // between threads.
    struct Made {
        bool ownFamilyOnly;
        int pixelSize;
        QFont::Weight weight;
        qreal letterSpacing;
        QFont font;
    };
    thread_local std::vector<Made> made;
    const int pixelSize = qMax(1, qRound(style.size * scale));
    const QFont::Weight weight = qtWeight(style.weight);
    for (const Made &known : made) {
        if (known.pixelSize == pixelSize && known.weight == weight && known.ownFamilyOnly == style.ownFamilyOnly &&
            known.letterSpacing == style.letterSpacing) {
            return known.font;
        }
    }
    QFont result;
    result.setFamilies(style.ownFamilyOnly ? fontFamilies().mid(0, 2) : fontFamilies());
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    result.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    // A text scale slider may pass through many sizes: the oldest fonts go first.
    if (made.size() >= 64) made.erase(made.begin());
    made.push_back({style.ownFamilyOnly, pixelSize, weight, style.letterSpacing, result});
    return result;
}

qreal TextStyle::lineHeight() const {
    if (height > 0) return size * height;
    return QFontMetricsF(font(*this)).lineSpacing();
}

CheckboxLook Theme::checkbox(CheckboxState state) const {
    const bool dark = isDark();
    CheckboxLook look;
    // Fill: disabled first, then selected, then the rest.
    if (state.disabled) {
        look.fill = rgba(dark ? 0xFF262D38 : 0xFFF5F5F5);
    } else if (state.selected) {
        look.fill = rgba(colors.primary);
    } else {
        look.fill = rgba(colors.surface);
    }
    look.check = state.disabled ? rgba(dark ? 0xFF737B88 : 0xFFBFBFBF) : QColor(Qt::white);
    const bool highlighted = state.selected || state.hovered || state.focused || state.pressed;
    look.border = !state.disabled && highlighted ? rgba(colors.primary) : rgba(dark ? 0xFF515761 : 0xFFD9D9D9);
    look.borderWidth = state.focused && !state.disabled ? 2 : 1;
    return look;
}

ColorRoles colorScheme(Brightness brightness) {
    const bool dark = brightness == Brightness::Dark;
    ColorRoles roles = dark ? seed_scheme::dark() : seed_scheme::light();
    roles.primary = dark ? 0xFFF08E83 : kBrand;
    roles.surface = dark ? 0xFF1B2432 : 0xFFFFFFFF;
    roles.onSurface = dark ? 0xFFEDF1F8 : 0xFF202B3C;
    roles.outlineVariant = dark ? 0xFF303C4E : 0xFFE5E7EB;
    roles.surfaceContainerLowest = dark ? 0xFF111722 : 0xFFFFFFFF;
    roles.surfaceContainerLow = dark ? 0xFF171E2A : 0xFFFAFBFC;
    roles.surfaceContainer = dark ? 0xFF1B2432 : 0xFFF4F5F7;
    roles.surfaceContainerHigh = dark ? 0xFF222B3A : 0xFFEEF0F3;
    roles.surfaceContainerHighest = dark ? 0xFF262D38 : 0xFFE8EBEF;
    return roles;
}

Theme orvelTheme(Brightness brightness) {
    Theme t;
    t.brightness = brightness;
    t.desktop = false;
    t.colors = colorScheme(brightness);
    const bool dark = brightness == Brightness::Dark;
    const QColor surface = rgba(t.colors.surface);
    const QColor onSurface = rgba(t.colors.onSurface);
    const QColor primary = rgba(t.colors.primary);
    const QColor outline = t.outline();
    const QColor muted = t.muted();

    t.pageBackground = rgba(dark ? 0xFF111722 : 0xFFF4F5F7);
    t.text = defaultTextTheme(onSurface);
    t.primaryText = defaultTextTheme(onSurface);
    t.cursor = primary;
    t.selection = withAlpha(primary, 0.28);
    t.icon = {.size = 24, .color = onSurface};

    t.dialog = {.background = surface,
                .radius = 6,
                .border = true,
                .elevation = 8,
                .title = plain(18, 600, onSurface),
                .content = plain(14, 400, onSurface, 1.4)};
    t.popupMenu = {.color = surface, .radius = 4, .border = true, .elevation = 4, .text = t.text.labelLarge};
    t.bottomSheet = {.background = surface, .topRadius = 6};
    t.appBar = {.background = surface,
                .foreground = onSurface,
                .title = plain(17, 600, onSurface),
                .iconSize = 24,
                .iconColor = onSurface,
                .titleSpacing = 16,
                .toolbarHeight = 56};
    t.divider = {.color = outline, .thickness = 1};
    t.card = {.color = surface, .radius = 6, .border = true};
    t.input = {.fill = surface,
               .dense = false,
               .padding = QMarginsF(15, 15, 15, 15),
               .hint = plain(14, 400, withAlpha(muted, 0.65)),
               .radius = 6,
               .border = outline,
               .affixMinimum = QSizeF(48, 48)};
    t.filledButton = button(rgba(kBrand), Qt::white, QSizeF(44, 42), 6, false, t.text.labelLarge.withColor(Qt::white),
                            QMarginsF(24, 0, 24, 0));
    t.outlinedButton = button(QColor(), primary, QSizeF(44, 44), 6, true, t.text.labelLarge.withColor(primary),
                              QMarginsF(24, 0, 24, 0));
    t.textButton = button(QColor(), primary, QSizeF(64, 40), 20, false, t.text.labelLarge.withColor(primary),
                          QMarginsF(12, 8, 12, 8));
    t.iconButton = button(QColor(), muted, QSizeF(40, 40), 20, false, t.text.labelLarge, QMarginsF(8, 8, 8, 8));
    t.listTile = {.dense = false,
                  .title = t.text.bodyLarge,
                  .subtitle = t.text.bodyMedium.withColor(muted),
                  .padding = QMarginsF(16, 0, 24, 0),
                  .horizontalTitleGap = 16,
                  .minVerticalPadding = 8,
                  .minLeadingWidth = 24};
    t.navigationBar = {.height = 64,
                       .background = surface,
                       .indicatorRadius = 6,
                       .selectedLabel = plain(11, 600, rgba(kBrand)),
                       .label = plain(11, 400, muted),
                       .selectedIcon = rgba(kBrand),
                       .iconColor = muted};
    t.snackBar = {.floating = true, .radius = 6};
    t.chip = {.label = t.text.labelLarge.withColor(muted), .radius = 8, .border = true, .padding = QMarginsF(8, 6, 8, 6)};
    return t;
}

Theme desktopTheme(const Theme &base) {
    Theme t = base;
    t.desktop = true;
    const QColor onSurface = rgba(t.colors.onSurface);
    const QColor surface = rgba(t.colors.surface);
    const QColor muted = t.muted();
    const QColor outline = t.outline();

    // The compact shape (radius 4, no border) and the compact button style.
    const ButtonStyle compact = button(QColor(), QColor(), QSizeF(32, 30), 4, false, plain(12, 500, QColor()),
                                       QMarginsF(12, 0, 12, 0), true);

    t.text.headlineSmall = plain(18, 600, onSurface);
    t.text.titleLarge = plain(16, 600, onSurface);
    t.text.titleMedium = plain(13, 500, onSurface);
    t.text.titleSmall = plain(12, 500, onSurface);
    t.text.bodyLarge = plain(13, 400, onSurface, 1.4);
    t.text.bodyMedium = plain(13, 400, onSurface, 1.4);
    t.text.bodySmall = plain(11, 400, muted);
    t.text.labelLarge = plain(12, 500, onSurface);

    t.icon = {.size = 18, .color = muted};
    t.appBar.iconSize = 18;
    t.appBar.iconColor = muted;
    t.appBar.title = plain(14, 600, onSurface);
    t.appBar.titleSpacing = 12;
    t.appBar.toolbarHeight = 44;

    t.input.dense = true;
    t.input.padding = QMarginsF(10, 9, 10, 9);
    t.input.affixMinimum = QSizeF(32, 32);
    t.input.hint = plain(12, 400, muted);
    t.input.radius = 4;
    t.input.border = outline;

    t.iconButton = button(QColor(), muted, QSizeF(30, 30), 4, false, t.text.labelLarge, QMarginsF(6, 6, 6, 6), true, 18);

    // Filled and outlined buttons keep what the base sets (size, radius, colours) and take the
    // compact text, padding and density.
    for (ButtonStyle *button : {&t.filledButton, &t.outlinedButton}) {
        button->text = compact.text.withColor(button->foreground);
        button->padding = compact.padding;
        button->compact = true;
    }
    t.textButton = compact;
    t.textButton.foreground = rgba(t.colors.primary);
    t.textButton.text.color = t.textButton.foreground;

    t.listTile = {.dense = true,
                  .title = plain(13, 400, onSurface),
                  .subtitle = plain(12, 400, muted),
                  .padding = QMarginsF(12, 0, 12, 0),
                  .horizontalTitleGap = 10,
                  .minVerticalPadding = 6,
                  .minLeadingWidth = 24};
    t.dialog = {.background = surface,
                .radius = 6,
                .border = false,
                .elevation = 6,
                .title = plain(16, 600, onSurface),
                .content = plain(13, 400, onSurface)};
    t.popupMenu = {.color = surface, .radius = 4, .border = false, .elevation = 3, .text = plain(12, 400, onSurface)};
    t.chip.label = plain(11, 400, onSurface);
    t.chip.radius = 4;
    t.chip.border = true;
    t.chip.padding = QMarginsF();

    t.pageTransitionMs = 0;
    t.pageReverseTransitionMs = 0;
    return t;
}

QPalette palette(const Theme &t) {
    QPalette p;
    const QColor surface = rgba(t.colors.surface);
    const QColor onSurface = rgba(t.colors.onSurface);
    const QColor muted = t.muted();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, t.pageBackground);
        p.setColor(group, QPalette::WindowText, disabled ? muted : onSurface);
        p.setColor(group, QPalette::Base, disabled ? t.pageBackground : surface);
        p.setColor(group, QPalette::AlternateBase, rgba(t.colors.surfaceContainerLow));
        p.setColor(group, QPalette::Text, disabled ? muted : onSurface);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, disabled ? muted : onSurface);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, t.selection);
        p.setColor(group, QPalette::HighlightedText, onSurface);
        p.setColor(group, QPalette::PlaceholderText, withAlpha(muted, 0.65));
        p.setColor(group, QPalette::ToolTipBase, rgba(t.colors.inverseSurface));
        p.setColor(group, QPalette::ToolTipText, rgba(t.colors.onInverseSurface));
        p.setColor(group, QPalette::Link, rgba(t.colors.primary));
        p.setColor(group, QPalette::Light, rgba(t.colors.surfaceContainerLowest));
        p.setColor(group, QPalette::Midlight, rgba(t.colors.surfaceContainerHigh));
        p.setColor(group, QPalette::Mid, t.outline());
        p.setColor(group, QPalette::Dark, rgba(t.colors.outline));
        p.setColor(group, QPalette::Shadow, rgba(t.colors.shadow));
    }
    return p;
}

Platform currentPlatform() {
#if defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_MACOS)
    return Platform::MacOS;
#elif defined(Q_OS_IOS)
    return Platform::IOS;
#elif defined(Q_OS_ANDROID)
    return Platform::Android;
#else
    return Platform::Linux;
#endif
}

bool isDesktopPlatform(Platform platform) {
    return platform == Platform::Windows || platform == Platform::MacOS || platform == Platform::Linux;
}

bool desktopLayout(Platform platform, std::optional<qreal> windowWidth) {
    if (isDesktopPlatform(platform)) return true;
    return windowWidth && *windowWidth >= 1000;
}

namespace {
// Lets tests and the gallery show the phone forms on a desktop build.
std::optional<Platform> &platformOverride() {
    static std::optional<Platform> value;
    return value;
}
} // namespace

bool desktopLayout(const QWidget *context) {
    const Platform platform = platformOverride().value_or(currentPlatform());
    if (isDesktopPlatform(platform)) return true;
    if (!context) return false;
    const QWidget *window = context->window();
    if (!window || window->width() <= 0) return false;
    return desktopLayout(platform, window->width());
}

void setPlatformForTesting(std::optional<Platform> platform) { platformOverride() = platform; }

namespace {

// Scroll bars and tooltips as the theme draws them, from the palette of the widget that shows them:
// a thin rounded thumb in the text colour over the page, no arrows, and tooltips on the inverse
// surface without a frame. Everything else is the application's usual style.
class ThemedStyle final : public QProxyStyle {
public:
    static constexpr int kExtent = 10;

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        switch (metric) {
        case PM_ScrollBarExtent: return kExtent;
        case PM_ScrollBarSliderMin: return 32;
        case PM_ToolTipLabelFrameWidth: return 5;
        default: break;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override {
        if (control == CC_ScrollBar) {
            if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) return scrollBarRect(*bar, sub);
        }
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override {
        if (control == CC_ScrollBar) {
            if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
                drawScrollBar(*bar, painter);
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        if (element == PE_PanelTipLabel) {
            painter->fillRect(option->rect, option->palette.toolTipBase());
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    QRect scrollBarRect(const QStyleOptionSlider &bar, SubControl sub) const {
        const bool horizontal = bar.orientation == Qt::Horizontal;
        const QRect area = bar.rect;
        const int length = horizontal ? area.width() : area.height();
        const qint64 range = qint64(bar.maximum) - bar.minimum;
        int thumb = length;
        if (range > 0) {
            thumb = int(qint64(bar.pageStep) * length / (range + bar.pageStep));
            thumb = qBound(qMin(length, proxy()->pixelMetric(PM_ScrollBarSliderMin, &bar, nullptr)), thumb, length);
        }
        const int start = range > 0 ? sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                              length - thumb, bar.upsideDown)
                                    : 0;
        const auto along = [&](int from, int size) {
            return horizontal ? QRect(area.left() + from, area.top(), size, area.height())
                              : QRect(area.left(), area.top() + from, area.width(), size);
        };
        QRect result;
        switch (sub) {
        case SC_ScrollBarGroove: result = area; break;
        case SC_ScrollBarSlider: result = along(start, thumb); break;
        case SC_ScrollBarSubPage: result = along(0, start); break;
        case SC_ScrollBarAddPage: result = along(start + thumb, length - start - thumb); break;
        default: return {}; // no arrows, no first and last buttons
        }
        return visualRect(bar.direction, area, result);
    }

    void drawScrollBar(const QStyleOptionSlider &bar, QPainter *painter) const {
        if (bar.maximum <= bar.minimum) return;
        const bool pressed = (bar.state & State_Sunken) && (bar.activeSubControls & SC_ScrollBarSlider);
        const bool hovered = (bar.state & State_MouseOver) != 0;
        QColor thumb = bar.palette.color(QPalette::WindowText);
        thumb.setAlphaF(pressed ? 0.5 : (hovered ? 0.38 : 0.24));
        const QRectF shape = QRectF(scrollBarRect(bar, SC_ScrollBarSlider)).adjusted(2, 2, -2, -2);
        if (shape.isEmpty()) return;
        const qreal radius = qMin(shape.width(), shape.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(thumb);
        painter->drawRoundedRect(shape, radius, radius);
        painter->restore();
    }
};

// The classes a platform theme may give palettes of their own; the theme's palette replaces them
// so that none of them keeps the desktop's colours.
constexpr const char *kPlatformPaletteClasses[] = {
    "QToolButton", "QAbstractButton", "QCheckBox", "QRadioButton", "QHeaderView", "QAbstractItemView", "QMessageBoxLabel",
    "QTabBar",     "QLabel",          "QGroupBox", "QMenu",        "QMenuBar",    "QTextEdit",         "QTextControl",
    "QLineEdit",
};

// What the application looked like before a scope themed it, to return to when the last scope goes.
struct ApplicationDefaults {
    bool saved = false;
    QPalette toolTipPalette;
    QFont toolTipFont;
};

ApplicationDefaults &applicationDefaults() {
    static ApplicationDefaults defaults;
    return defaults;
}

// The scopes alive, oldest first; the last one themes the application.
std::vector<ThemeScope *> &liveScopes() {
    static std::vector<ThemeScope *> scopes;
    return scopes;
}

bool widgetsRunning() { return qobject_cast<QApplication *>(QCoreApplication::instance()) && !QCoreApplication::closingDown(); }

// Sets the palette of a widget class unless it holds it already (Qt keeps it as the style polished
// it); true when it changed.
bool setClassPalette(const QPalette &wanted, const char *className) {
    const QPalette current = QApplication::palette(className);
    const bool present = !current.isCopyOf(QGuiApplication::palette());
    if (!present && qstrcmp(className, "QWidget") != 0) return false; // not set: QWidget's covers the class
    QPalette polished = wanted;
    QApplication::style()->polish(polished);
    if (present && current == polished) return false;
    QApplication::setPalette(wanted, className);
    return true;
}

// Windows take a new class palette when asked to resolve theirs; their children follow.
void resolveWindows() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowType() == Qt::Desktop) continue;
        QEvent event(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(window, &event);
    }
}

// The application palette itself stays the desktop's: it is how the "system" appearance reads the
// desktop's brightness. The theme goes in as the palette of every widget class instead.
void themeApplication(const QPalette &wanted, const QFont &font) {
    // Each change below tells every widget, the scope's host among them: no theming from inside.
    static bool applying = false;
    if (!widgetsRunning() || applying) return;
    const QScopedValueRollback<bool> guard(applying, true);
    auto &defaults = applicationDefaults();
    if (!defaults.saved) {
        defaults.saved = true;
        defaults.toolTipPalette = QToolTip::palette();
        defaults.toolTipFont = QToolTip::font();
    }
    // The style first: installing a style resets the class palettes.
    if (!dynamic_cast<ThemedStyle *>(QApplication::style())) QApplication::setStyle(new ThemedStyle);
    bool changed = setClassPalette(wanted, "QWidget");
    for (const char *className : kPlatformPaletteClasses) changed = setClassPalette(wanted, className) || changed;
    // Qt tells the widgets inside windows of a class palette, not the windows themselves.
    if (changed) resolveWindows();
    if (!(QToolTip::palette() == wanted)) QToolTip::setPalette(wanted);
    if (QToolTip::font() != font) QToolTip::setFont(font);
}

void releaseApplication() {
    auto &defaults = applicationDefaults();
    if (!widgetsRunning() || !defaults.saved) return;
    setClassPalette(QGuiApplication::palette(), "QWidget");
    for (const char *className : kPlatformPaletteClasses) setClassPalette(QGuiApplication::palette(), className);
    resolveWindows();
    QToolTip::setPalette(defaults.toolTipPalette);
    QToolTip::setFont(defaults.toolTipFont);
}

} // namespace

ThemeScope::ThemeScope(QWidget *host, Theme theme) : QObject(host), _host(host), _theme(std::move(theme)) {
    liveScopes().push_back(this);
    host->installEventFilter(this);
}

ThemeScope::~ThemeScope() {
    auto &scopes = liveScopes();
    const bool wasApplication = !scopes.empty() && scopes.back() == this;
    std::erase(scopes, this);
    if (!wasApplication) return;
    if (scopes.empty()) releaseApplication();
    else scopes.back()->applyToApplication();
}

ThemeScope *ThemeScope::application() { return liveScopes().empty() ? nullptr : liveScopes().back(); }

ThemeScope *ThemeScope::install(QWidget *host, Theme theme) {
    auto *created = scope::provide(host, new ThemeScope(host, std::move(theme)));
    // The page colour fills whatever its pages leave unpainted.
    host->setAutoFillBackground(true);
    created->apply();
    return created;
}

void ThemeScope::setTheme(Theme theme) {
    _theme = std::move(theme);
    apply();
    Q_EMIT changed();
}

void ThemeScope::setTextScale(qreal scale) {
    if (qFuzzyCompare(scale, _textScale)) return;
    _textScale = scale;
    apply();
    Q_EMIT changed();
}

void ThemeScope::apply() {
    _host->setPalette(palette(_theme));
    _host->setFont(font(_theme.text.bodyMedium, _textScale));
    applyToApplication();
}

void ThemeScope::applyToApplication() {
    if (application() != this) return;
    themeApplication(palette(_theme), font(_theme.text.bodyMedium, _textScale));
}

bool ThemeScope::eventFilter(QObject *watched, QEvent *event) {
    // A change of the desktop's palette resets every class palette, and Qt may reset them once more
    // after telling the widgets: put the theme's back now and again when that is over.
    if (watched == _host && event->type() == QEvent::ApplicationPaletteChange && application() == this) {
        applyToApplication();
        QMetaObject::invokeMethod(this, &ThemeScope::applyToApplication, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// Runs its widget's `apply` at every palette change: a theme change reaches every widget below the
// scope's host as one, even a widget that set some colours of its own.
class ThemeFollower final : public QObject {
public:
    static constexpr auto kName = "themeFollower";

    explicit ThemeFollower(QWidget *widget) : QObject(widget), _widget(widget) {
        setObjectName(QLatin1String(kName));
        widget->installEventFilter(this);
    }

    void setApply(std::function<void()> apply) {
        _apply = std::move(apply);
        run();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == _widget && event->type() == QEvent::PaletteChange) run();
        return false;
    }

private:
    void run() {
        // Setting the colours is itself a palette change.
        if (_running || !_apply) return;
        const QScopedValueRollback<bool> guard(_running, true);
        _apply();
    }

    QWidget *_widget;
    std::function<void()> _apply;
    bool _running = false;
};

} // namespace

void follow(QWidget *widget, std::function<void()> apply) {
    // Found by name: the follower has no meta-object of its own to be found by type.
    auto *follower = dynamic_cast<ThemeFollower *>(
        widget->findChild<QObject *>(QLatin1String(ThemeFollower::kName), Qt::FindDirectChildrenOnly));
    if (!follower) follower = new ThemeFollower(widget);
    follower->setApply(std::move(apply));
}

const Theme &of(const QWidget *context) {
    if (auto *found = scope::provided<ThemeScope>(context)) return found->theme();
    // A window outside every scope (a tooltip, a pop-up of the host's window) shows the application's.
    if (auto *application = ThemeScope::application()) return application->theme();
    static const Theme desktopLight = desktopTheme(orvelTheme(Brightness::Light));
    static const Theme phoneLight = orvelTheme(Brightness::Light);
    return desktopLayout(context) ? desktopLight : phoneLight;
}

qreal textScale(const QWidget *context) {
    if (auto *found = scope::provided<ThemeScope>(context)) return found->textScale();
    if (auto *application = ThemeScope::application()) return application->textScale();
    return 1.0;
}

void showError(QWidget *context, const QString &text) {
    if (!context) return;
    if (auto *layer = OverlayLayer::of(context)) layer->showSnackBar(text);
}

void showError(QWidget *context, const std::exception &error) { showError(context, api::errorText(error)); }

void showError(QWidget *context, const std::exception_ptr &error) {
    if (!error) return;
    showError(context, api::errorText(error));
}

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

std::optional<ThemeMode> themeModeFromName(const QString &name) {
    for (const auto mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (themeModeName(mode) == name) return mode;
    return std::nullopt;
}

} // namespace theme
