/*
 * Draws round avatars through one painter, avatar::paint, which works from a Look alone and so
 * serves callers without a widget. OrvelAvatar builds a fresh Look from its options and loaded
 * pictures at each paint. Loading starts at the first show or parent change that finds a loader;
 * each picture that arrives is stored and asks for a repaint, and until then the initials, mosaic
 * or group glyph stand in. The presence dot is a child widget placed by relayout, which must run
 * again whenever the diameter may have changed.
 */
#include "ui/avatar.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "ui/icons.h"
#include "ui/image_loader.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

constexpr int kMaxDecode = 1600;

// Cuts at the first grapheme boundary, so a letter with a combining accent, or an emoji of several
// UTF-16 units, stays whole. The finder reports -1 when it has no boundary; one unit is taken
// then.
QString firstGrapheme(const QString &text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const int end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// Anything but a string under the key reads as empty, which callers treat as absent.
QString text(const Json &map, const char *key) {
    if (!map.is_object()) return {};
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>());
}

// Brings the hue into one turn. std::fmod keeps the sign, so 750 gives 30 while -30 stays -30 and
// becomes 330. A member without a numeric hue gets 210.
double hueOf(const Json &member) {
    if (member.is_object()) {
        const auto found = member.find("avatar_hue");
        if (found != member.end() && found->is_number()) {
            const double hue = std::fmod(found->get<double>(), 360.0);
            return hue < 0 ? hue + 360.0 : hue;
        }
    }
    return 210;
}

// The dot as a child of the avatar, so that it can carry its own tooltip.
class PresenceDot : public QWidget {
public:
    PresenceDot(QColor color, QWidget *parent) : QWidget(parent), _color(color) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        avatar::paintPresenceDot(painter, QRectF(rect()), _color, theme::of(this));
    }

private:
    QColor _color;
};

// The sum of the code points picks the colour, so a name keeps its colour between runs and the
// order of its letters does not matter: "AB" is 65 + 66 = 131, and 131 % 4 = 3 takes the last one.
QColor groupAccent(const QString &name) {
    static const QRgb colors[] = {0xFF3268C6, 0xFF28867B, 0xFF6565A8, 0xFFB58028};
    uint sum = 0;
    for (const char32_t codePoint : name.toUcs4()) sum += codePoint;
    return QColor::fromRgba(colors[sum % 4]);
}

// Relies on the caller's circular clip to round off the outer corners of the cells. The cells
// leave a 1 px gap through which the fill below shows: at a diameter of 40 each half is 19.5 wide
// and the second column starts at 20.5.
void paintMosaic(QPainter &painter, const QRectF &circle, const avatar::Look &look, const theme::Theme &t) {
    painter.fillRect(circle, t.color(t.colors.surfaceContainerHighest));
    const int count = static_cast<int>(qMin<size_t>(look.members.size(), 4));
    const qreal d = circle.width();
    const qreal half = (d - 1) / 2;
    const qreal x = circle.left();
    const qreal y = circle.top();
    std::vector<QRectF> cells;
    switch (count) {
    case 1: cells = {circle}; break;
    case 2: cells = {QRectF(x, y, half, d), QRectF(x + half + 1, y, half, d)}; break;
    // Three members: the first takes the whole left half, the other two share the right.
    case 3:
        cells = {QRectF(x, y, half, d), QRectF(x + half + 1, y, half, half), QRectF(x + half + 1, y + half + 1, half, half)};
        break;
    default:
        cells = {QRectF(x, y, half, half), QRectF(x + half + 1, y, half, half), QRectF(x, y + half + 1, half, half),
                 QRectF(x + half + 1, y + half + 1, half, half)};
        break;
    }
    theme::TextStyle style;
    style.size = (count == 2 ? 0.34 : 0.25) * d;
    style.weight = 500;
    style.height = 1;
    painter.setFont(theme::font(style));
    for (int i = 0; i < count; ++i) {
        const avatar::Member &member = look.members[static_cast<size_t>(i)];
        const QRectF cell = cells[static_cast<size_t>(i)];
        if (!member.image.isNull()) {
            const QImage &image = member.image;
            // The picture covers its cell with its proportions kept; the overflow is cut by the
            // cell's clip.
            const QSizeF scaled = QSizeF(image.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
            painter.save();
            // Intersecting keeps the circle's clip in force; replacing it would let the picture's
            // corners stick out. The restore below drops the cell's clip before the next member is
            // drawn.
            painter.setClipRect(cell, Qt::IntersectClip);
            painter.drawImage(QRectF(cell.center().x() - scaled.width() / 2, cell.center().y() - scaled.height() / 2,
                                     scaled.width(), scaled.height()),
                              image);
            painter.restore();
            continue;
        }
        // A Look may come from a caller that did not normalise the hue, and fromHslF accepts only
        // 0 to 1.
        double hue = member.hue ? std::fmod(*member.hue, 360.0) : 210;
        if (hue < 0) hue += 360.0;
        painter.fillRect(cell, QColor::fromHslF(hue / 360.0, 0.55, 0.55));
        QString letter = firstGrapheme(member.initials.trimmed());
        if (letter.isEmpty()) letter = QStringLiteral("?");
        painter.setPen(Qt::white);
        painter.drawText(cell, Qt::AlignCenter, letter);
    }
}

} // namespace

namespace avatar {

// Draws the background first, then exactly one of picture, mosaic, group glyph or initials, in
// that order of preference. The painter's state is restored at the end.
void paint(QPainter &painter, const QRectF &circle, const Look &look, const theme::Theme &t) {
    const qreal d = circle.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(circle);
    // Intersected with the clip already set, so a caller's own clipping still holds.
    painter.setClipPath(clip, Qt::IntersectClip);

    const QColor accent = look.group ? groupAccent(look.name) : QColor::fromRgba(theme::kBrand);
    QColor background = look.desktop ? QColor::fromRgba(look.group ? 0xFF6C7E93 : 0xFF837976) : accent;
    // Only the background turns into a 12 % tint; accent is a separate copy and stays opaque for
    // the ink.
    if (!look.desktop) background.setAlphaF(0.12);
    painter.fillRect(circle, background);

    const QColor ink = look.desktop ? QColor(Qt::white) : accent;
    if (!look.image.isNull()) {
        // Cover: scale to fill the circle, cut what overflows.
        const QSizeF scaled = QSizeF(look.image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the circle: a 200 x 100 picture in a circle of 40 is drawn at 80 x 40, with
        // 20 px cut on the left and on the right.
        const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, look.image);
    } else if (look.group && !look.members.empty()) {
        paintMosaic(painter, circle, look, t);
    } else if (look.group) {
        const qreal side = d / 2;
        icons::paint(painter, icons::kGroup, QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side), ink);
    } else {
        theme::TextStyle style;
        style.size = 0.34 * d;
        style.weight = 600;
        painter.setFont(theme::font(style)); // never scaled by the text-size setting
        painter.setPen(ink);
        painter.drawText(circle, Qt::AlignCenter, initials(look.name));
    }
    painter.restore();
}

// The full disc in the surface colour goes down first and the coloured one on top, so a 13 px dot
// has a 9 px core.
void paintPresenceDot(QPainter &painter, const QRectF &square, const QColor &color, const theme::Theme &t) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.color(t.colors.surface));
    painter.drawEllipse(square);
    painter.setBrush(color);
    painter.drawEllipse(square.adjusted(2, 2, -2, -2));
    painter.restore();
}

// The limit itself belongs to the small dot: 32 gives 11, 40 gives 13.
int presenceDotSide(qreal diameter) { return diameter > 32 ? 13 : 11; }

// Runs of white space count as one separator: " ada  lovelace king" gives "AL". A blank name gives
// an empty string.
QString initials(const QString &name) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList parts = name.trimmed().split(spaces, Qt::SkipEmptyParts);
    QString result;
    for (int i = 0; i < parts.size() && i < 2; ++i) result += firstGrapheme(parts[i]);
    return result.toUpper();
}

// The comparison is case-sensitive, so "Online" yields no colour and therefore no dot.
std::optional<QColor> presenceColor(const QString &presence) {
    if (presence == QLatin1String("online")) return QColor::fromRgba(0xFF34C759);
    if (presence == QLatin1String("away")) return QColor::fromRgba(0xFFFAAD14);
    if (presence == QLatin1String("busy")) return QColor::fromRgba(0xFFFF4D4F);
    if (presence == QLatin1String("offline")) return QColor::fromRgba(0xFFC0C4CA);
    return std::nullopt;
}

} // namespace avatar

OrvelAvatar::OrvelAvatar(QString name, QString avatarUrl, Options options, QWidget *parent)
    : QWidget(parent), _name(std::move(name)), _avatarUrl(std::move(avatarUrl)), _options(std::move(options)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(_name);
    // Groups never get a dot, even when a presence is passed.
    if (!_options.group && _options.presence) {
        if (const auto color = avatar::presenceColor(*_options.presence)) {
            _dot = new PresenceDot(*color, this);
            _dot->setObjectName(QStringLiteral("presenceDot"));
            QString tip = *_options.presence;
            // Indexing is valid here because only the four known, non-empty values have a colour.
            tip[0] = tip[0].toUpper();
            _dot->setToolTip(tip);
        }
    }
    // mosaicCells and the numeric indexing in startLoading and paintEvent depend on an array.
    if (!_options.members.is_array()) _options.members = Json::array();
    relayout();
}

// Asked anew at each call rather than stored, since the layout can differ once the widget has
// another parent.
qreal OrvelAvatar::diameter() const {
    if (_options.size == 46 && theme::desktopLayout(this)) return 32;
    return _options.size;
}

QString OrvelAvatar::initials() const { return avatar::initials(_name); }

QColor OrvelAvatar::accent() const {
    return _options.group ? groupAccent(_name) : QColor::fromRgba(theme::kBrand);
}

int OrvelAvatar::mosaicCells() const {
    if (!_options.group) return 0;
    return static_cast<int>(qMin<size_t>(_options.members.size(), 4));
}

QSize OrvelAvatar::sizeHint() const {
    const int side = qCeil(diameter()) + 1; // room for the dot 1 px beyond the corner
    return {side, side};
}

// Both events can change what the theme functions report for this widget, so the size is settled
// before the pictures are requested at that size.
bool OrvelAvatar::event(QEvent *event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        relayout();
        startLoading();
    }
    return QWidget::event(event);
}

// Puts the dot's lower right corner 1 px beyond the circle's box: for a diameter of 40 the widget
// is 41 px square and the 13 px dot starts at 28.
void OrvelAvatar::relayout() {
    setFixedSize(sizeHint());
    if (_dot) {
        const int side = avatar::presenceDotSide(diameter());
        const int corner = qCeil(diameter()) + 1;
        _dot->setGeometry(corner - side, corner - side, side, side);
    }
}

// Requests the pictures once in the widget's life. The flag is set only after a loader was found,
// so a call without one is tried again at the next show or parent change.
void OrvelAvatar::startLoading() {
    if (_loadStarted) return;
    ImageLoader *loader = _options.loader ? _options.loader : image_loader::defaultLoader();
    if (!loader) return;
    _loadStarted = true;
    // Decoded at the drawn size in device pixels, not at the picture's own: an avatar is small, its
    // picture often a full-size photo. Mosaic cells are smaller than the avatar, so its size serves.
    const int side = sized_image::imagePixels(kMaxDecode, diameter(), devicePixelRatioF());
    // A picture that arrives after the avatar has gone is dropped, and so is a failed load.
    if (!_avatarUrl.isEmpty()) {
        QCoro::connect(loader->load(_avatarUrl, side), this, [this](QImage image) {
            _image = std::move(image);
            update();
        });
    }
    if (_options.group) {
        // Sized before any request goes out, because the results are stored by index and may
        // arrive in any order.
        _memberImages.resize(mosaicCells());
        for (int i = 0; i < mosaicCells(); ++i) {
            const QString address = text(_options.members[i], "avatar_url");
            // The cell's picture stays null, and the mosaic draws the initial instead.
            if (address.isEmpty()) continue;
            QCoro::connect(loader->load(address, side), this, [this, i](QImage image) {
                if (i >= static_cast<int>(_memberImages.size())) return;
                _memberImages[i] = std::move(image);
                update();
            });
        }
    }
}

void OrvelAvatar::paintEvent(QPaintEvent *) {
    avatar::Look look{.name = _name, .group = _options.group, .members = {}, .image = _image,
                      .desktop = theme::desktopLayout(this)};
    for (int i = 0; i < mosaicCells(); ++i) {
        const Json &member = _options.members[static_cast<size_t>(i)];
        // Until loading has started _memberImages is empty, hence the bounds test on the picture.
        look.members.push_back({.initials = text(member, "avatar_initials"),
                                .hue = hueOf(member),
                                .image = i < static_cast<int>(_memberImages.size()) ? _memberImages[static_cast<size_t>(i)] : QImage()});
    }
    QPainter painter(this);
    const qreal d = diameter();
    // Drawn from the top left, leaving the spare pixel at the right and bottom to the dot.
    avatar::paint(painter, QRectF(0, 0, d, d), look, theme::of(this));
}
