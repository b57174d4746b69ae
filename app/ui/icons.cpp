#include "ui/icons.h"

#include "ui/accessibility.h"
#include "ui/theme.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QSvgRenderer>
#include <QtMath>

#include <cmath>
#include <optional>
#include <unordered_map>

namespace icons {

namespace {

// The glyph's outline as the icon set draws it, read from the bundled resource once per code point;
// empty when the table has no glyph for it.
const QByteArray &glyphSource(char32_t codePoint) {
    // Painting happens on the user-interface thread only.
    static QHash<char32_t, QByteArray> sources;
    auto found = sources.find(codePoint);
    if (found == sources.end()) {
        QFile file(QStringLiteral(":/icons/%1.svg").arg(static_cast<uint>(codePoint), 0, 16));
        found = sources.insert(codePoint, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return *found;
}

// The set's outlines leave their fill to the user: a renderer per glyph and colour fills them with
// the colour (its alpha goes through the painter's opacity). The most recent ones are kept, since
// lists repaint the same few glyphs in the same few colours all the time.
QSvgRenderer *glyphRenderer(char32_t codePoint, QRgb rgb) {
    static QCache<quint64, QSvgRenderer> renderers(256);
    const quint64 key = (quint64(codePoint) << 32) | (rgb & 0xFFFFFFu);
    if (QSvgRenderer *cached = renderers.object(key)) return cached;
    const QByteArray &source = glyphSource(codePoint);
    if (source.isEmpty()) return nullptr;
    QByteArray filled = source;
    filled.replace("<svg ", "<svg fill=\"" + QColor(rgb).name().toLatin1() + "\" ");
    auto *renderer = new QSvgRenderer(filled);
    if (!renderer->isValid()) {
        delete renderer;
        return nullptr;
    }
    renderers.insert(key, renderer);
    return renderer;
}

// An unknown code point: a neutral rounded square in the colour, so a missing glyph shows.
void paintPlaceholder(QPainter &painter, const QRectF &square, const QColor &color) {
    const qreal unit = square.width() / 24;
    painter.setPen(QPen(color, 2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(square.x() + 5 * unit, square.y() + 5 * unit, 14 * unit, 14 * unit), 3 * unit, 3 * unit);
}

} // namespace

bool has(char32_t codePoint) { return !glyphSource(codePoint).isEmpty(); }

namespace {

// Where a glyph lands on a raster device under a painter that only moves (no scale or rotation):
// its whole device pixel and the rest in quarters of a pixel. None for other painters and devices.
struct GlyphPlace {
    QPoint pixel;
    int quarterX = 0;
    int quarterY = 0;
    qreal ratio = 1;
};

std::optional<GlyphPlace> glyphPlace(const QPainter &painter, const QRectF &square) {
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter.device()) return std::nullopt;
    const QTransform &world = painter.worldTransform();
    if (world.type() > QTransform::TxTranslate) return std::nullopt;
    GlyphPlace place;
    place.ratio = painter.device()->devicePixelRatioF();
    const QPointF device = world.map(square.topLeft()) * place.ratio;
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    place.quarterX = qRound((device.x() - whole.x()) * 4);
    place.quarterY = qRound((device.y() - whole.y()) * 4);
    place.pixel = whole.toPoint() + QPoint(place.quarterX / 4, place.quarterY / 4);
    place.quarterX %= 4;
    place.quarterY %= 4;
    return place;
}

// A glyph drawn once per code point, colour, size, pixel ratio and quarter-pixel offset: lists
// repaint the same few glyphs on every frame, and rendering an outline costs far more than a copy.
const QPixmap &glyphPixmap(QSvgRenderer &renderer, char32_t codePoint, QRgb rgb, qreal side, const GlyphPlace &place) {
    struct Key {
        char32_t codePoint;
        QRgb rgb;
        qreal side;
        qreal ratio;
        int quarterX;
        int quarterY;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &key) const {
            return qHashMulti(0, uint(key.codePoint), key.rgb, key.side, key.ratio, key.quarterX, key.quarterY);
        }
    };
    // Painting happens on the user-interface thread only.
    static std::unordered_map<Key, QPixmap, KeyHash> drawn;
    const Key key{codePoint, rgb & 0xFFFFFFu, side, place.ratio, place.quarterX, place.quarterY};
    if (const auto found = drawn.find(key); found != drawn.end()) return found->second;
    if (drawn.size() >= 512) drawn.clear();
    const QSize pixels(qCeil(side * place.ratio) + 2, qCeil(side * place.ratio) + 2);
    QPixmap pixmap(pixels);
    pixmap.setDevicePixelRatio(place.ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter into(&pixmap);
        into.setRenderHint(QPainter::Antialiasing);
        const QPointF offset(place.quarterX / (4 * place.ratio), place.quarterY / (4 * place.ratio));
        renderer.render(&into, QRectF(offset, QSizeF(side, side)));
    }
    return drawn.emplace(key, std::move(pixmap)).first->second;
}

} // namespace

void paint(QPainter &painter, char32_t codePoint, const QRectF &box, const QColor &color) {
    const qreal side = qMin(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (QSvgRenderer *renderer = glyphRenderer(codePoint, color.rgb())) {
        painter.setOpacity(painter.opacity() * color.alphaF());
        const auto place = side > 0 && side <= 256 ? glyphPlace(painter, square) : std::nullopt;
        if (place) {
            const QPixmap &pixmap = glyphPixmap(*renderer, codePoint, color.rgb(), side, *place);
            // Placed on its whole device pixel; the quarter pixel is inside the picture.
            painter.resetTransform();
            painter.drawPixmap(QPointF(place->pixel) / place->ratio, pixmap);
        } else {
            renderer->render(&painter, square);
        }
    } else {
        paintPlaceholder(painter, square, color);
    }
    painter.restore();
}

QPixmap pixmap(char32_t codePoint, qreal size, const QColor &color, qreal devicePixelRatio) {
    const int side = qCeil(size * devicePixelRatio);
    QPixmap image(side, side);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, codePoint, QRectF(0, 0, size, size), color);
    return image;
}

QIcon icon(char32_t codePoint, qreal size, const QColor &color) {
    QIcon result;
    result.addPixmap(pixmap(codePoint, size, color, 1.0));
    result.addPixmap(pixmap(codePoint, size, color, 2.0));
    return result;
}

void paintSticker(QPainter &painter, const QRectF &square, const QColor &color) {
    const qreal s = qMin(square.width(), square.height());
    const qreal a = 0.11 * s, r = 0.2 * s, e = s - a, d = e - 0.34 * s, f = 0.06 * s;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    painter.setPen(QPen(color, 0.085 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The sheet with its peeled corner; arcs go clockwise on screen.
    QPainterPath sheet;
    sheet.moveTo(a + r, a);
    sheet.lineTo(e - r, a);
    sheet.arcTo(QRectF(e - 2 * r, a, 2 * r, 2 * r), 90, -90);
    sheet.lineTo(e, d);
    sheet.lineTo(d, e);
    sheet.lineTo(a + r, e);
    sheet.arcTo(QRectF(a, e - 2 * r, 2 * r, 2 * r), 270, -90);
    sheet.lineTo(a, a + r);
    sheet.arcTo(QRectF(a, a, 2 * r, 2 * r), 180, -90);
    painter.drawPath(sheet);
    // The fold, its arc counter-clockwise.
    QPainterPath fold;
    fold.moveTo(e, d);
    fold.lineTo(d + f, d);
    fold.arcTo(QRectF(d, d, 2 * f, 2 * f), 90, 90);
    fold.lineTo(d, e);
    painter.drawPath(fold);
    painter.restore();
}

void paintEndCall(QPainter &painter, const QRectF &square, const QColor &color) {
    painter.save();
    painter.translate(square.center());
    painter.rotate(-135);
    painter.translate(-square.center());
    paint(painter, kPhone, square, color);
    painter.restore();
}

} // namespace icons

IconView::IconView(char32_t codePoint, qreal size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), _codePoint(codePoint), _size(size), _color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    accessibility::hide(this); // decorative: the text beside it says what it means
}

void IconView::setCodePoint(char32_t codePoint) {
    _codePoint = codePoint;
    update();
}

void IconView::setColor(std::optional<QColor> color) {
    _color = color;
    update();
}

void IconView::setIconSize(qreal size) {
    _size = size;
    updateGeometry();
    update();
}

qreal IconView::iconSize() const { return _size > 0 ? _size : theme::of(this).icon.size; }

QColor IconView::color() const { return _color.value_or(theme::of(this).icon.color); }

QSize IconView::sizeHint() const {
    const int side = qCeil(iconSize());
    return {side, side};
}

void IconView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal side = iconSize();
    icons::paint(painter, _codePoint, QRectF((width() - side) / 2, (height() - side) / 2, side, side), color());
}

OrvelStickerIcon::OrvelStickerIcon(QWidget *parent) : IconView(0, 0, std::nullopt, parent) {}

void OrvelStickerIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal side = iconSize();
    QColor ink = color();
    icons::paintSticker(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), ink);
}

OrvelMentionIcon::OrvelMentionIcon(qreal size, QWidget *parent) : IconView(0, size, std::nullopt, parent) {}

void OrvelMentionIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal side = iconSize();
    theme::TextStyle style;
    style.size = side;
    style.height = 1;
    style.ownFamilyOnly = true;
    painter.setFont(theme::font(style)); // never scaled by the text-size setting
    painter.setPen(color());
    painter.drawText(QRectF((width() - side) / 2, (height() - side) / 2, side, side), Qt::AlignCenter, QStringLiteral("@"));
}

OrvelEndCallIcon::OrvelEndCallIcon(qreal size, std::optional<QColor> color, QWidget *parent)
    : IconView(icons::kPhone, size, color, parent) {}

void OrvelEndCallIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal side = iconSize();
    icons::paintEndCall(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), color());
}
