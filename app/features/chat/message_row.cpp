/*
 * Paints one chat row from geometry and text that were laid out beforehand, in back-to-front
 * order: selection box, bands and rules, header lines, avatar, bubble, then the content and the
 * keyboard ring. The prepare() methods shape and place single-line texts and must run before a
 * paint, because drawing uses just their stored result. Header parts are placed relative to the
 * row's top left, content parts relative to contentAt inside it. State common to the rows, such as
 * selection, loaded pictures and drawn avatars, comes through the shared pointer, and without it
 * the row still paints, leaving out what depends on it.
 */
#include "features/chat/message_row.h"

#include "core/base/api.h"
#include "features/chat/sticky_avatar.h"
#include "features/chat/tile_bubble.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb kHighlightAmber = 0xFFB58028;
constexpr QRgb kMustReadRed = 0xFFD54C48;
// The largest side a sticker is decoded at, in device pixels.
constexpr int kStickerMaxDecode = 1600;

// The return after the switch covers a value outside the enum, which then gets the normal text
// colour.
QColor tileInkColor(TileInk ink, const theme::Theme &look) {
    switch (ink) {
    case TileInk::text:
        return look.color(look.colors.onSurface);
    case TileInk::muted:
        return look.muted();
    case TileInk::red:
        return QColor::fromRgba(kMustReadRed);
    case TileInk::primary:
        return look.color(look.colors.primary);
    case TileInk::amber:
        return QColor::fromRgba(kHighlightAmber);
    }
    return look.color(look.colors.onSurface);
}

// Texts are shaped once, when the row is laid out: a frame only draws them.
QStaticText staticTileText(const QString &text, const QFont &font) {
    QStaticText out(text);
    // The default format guesses, and would read message text such as "<b>" as rich text.
    out.setTextFormat(Qt::PlainText);
    out.setPerformanceHint(QStaticText::AggressiveCaching);
    // Shaped for this font and no scaling. A painter with another font set would force a new
    // layout in the frame, so the drawing code sets the line's font first.
    out.prepare(QTransform(), font);
    return out;
}

} // namespace

// Needs text, font, rect and align to be final, and must run again when one of them changes, since
// painting reads only shown, shownWidth and at. Line breaks become spaces so that the text stays
// on one line before it is cut to the width of rect.
void TileLine::prepare(Qt::TextElideMode elide) {
    QString flat = text;
    flat.replace(u'\n', u' ');
    const QFontMetrics metrics(font);
    const QString cut = metrics.elidedText(flat, elide, rect.width());
    shown = staticTileText(cut, font);
    shownWidth = int(std::ceil(shown.size().width()));
    qreal x = rect.left();
    if (align & Qt::AlignHCenter) x = rect.left() + (rect.width() - shownWidth) / 2.0;
    // right() is the last pixel inside, hence the + 1. In a rect at 100, 200 wide, a text 50 wide
    // starts at 250 when right-aligned and at 175 when centred. Right wins if both flags are set.
    if (align & Qt::AlignRight) x = rect.right() + 1 - shownWidth;
    // Text is centred vertically by font height whatever the vertical flag says: a 16 px font in a
    // 20 px rect starts 2 px down.
    at = QPointF(x, rect.top() + (rect.height() - metrics.height()) / 2.0);
}

// Sets aside 10 px at each side of an outlined button, 4 px of a plain one, and 18 px more for a
// glyph. An outlined button 100 wide with a glyph has its text from 28 to 90. paintTileButton
// steps back the same 18 px to find the glyph, so the two numbers must change together.
void TileButton::prepare() {
    QRect textRect = rect.adjusted(outlined ? 10 : 4, 0, outlined ? -10 : -4, 0);
    if (glyph) textRect.setLeft(textRect.left() + 18);
    text = TileLine{label, textRect, font, TileInk::primary, Qt::AlignVCenter | (outlined ? Qt::AlignLeft : Qt::AlignHCenter)};
    text.prepare();
}

namespace {

void drawTileLine(QPainter &painter, const TileLine &line, const QPoint &offset, const theme::Theme &look) {
    painter.setFont(line.font);
    painter.setPen(tileInkColor(line.ink, look));
    painter.drawStaticText(line.at + offset, line.shown);
}

void paintTileButton(QPainter &painter, const TileButton &button, const QPoint &offset, const theme::Theme &look) {
    const QRect rect = button.rect.translated(offset);
    // The ink is chosen here and not taken from the prepared line, so a button can be disabled
    // without being laid out again.
    const QColor ink = button.enabled ? look.color(look.colors.primary) : look.muted();
    if (button.outlined) {
        painter.setPen(QPen(button.enabled ? look.outline() : look.muted(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (button.glyph) {
        const qreal side = 14;
        // The text rect is still relative and needs the offset, while rect already has it. The + 1
        // makes up for center() rounding down: in a button 24 high the centre is 11, so the 14 px
        // glyph starts at 5 with 5 px left below.
        icons::paint(painter, *button.glyph, QRectF(button.text.rect.left() - 18 + offset.x(), rect.center().y() - side / 2 + 1, side, side), ink);
    }
    painter.setFont(button.font);
    painter.setPen(ink);
    painter.drawStaticText(button.text.at + offset, button.text.shown);
}

void paintTileLines(QPainter &painter, const std::vector<TileLine> &lines, const QPoint &offset, const theme::Theme &look) {
    for (const auto &line : lines)
        drawTileLine(painter, line, offset, look);
}

void paintTileParagraphs(QPainter &painter, const std::vector<TileParagraph> &paragraphs, const QPoint &offset,
                     const theme::Theme &look) {
    for (const auto &paragraph : paragraphs)
        tile_text::draw(painter, paragraph.text, paragraph.at + offset, tileInkColor(paragraph.ink, look));
}

} // namespace

// The area whose pixels change as the list scrolls, even though the row itself does not. A sticky
// avatar can stand anywhere down its block, so the whole column counts: an avatar of 40 in a block
// of 300 gives 42 by 302 with the edge. Empty when the avatar does not move.
QRect TileRow::scrollDependentRect(const QRect &rect) const {
    if (!stickyAvatar || !avatar.isValid()) return {};
    // A pixel around for the circle's antialiased edge.
    return QRect(avatar.left(), avatar.top(), avatar.width(), std::max(avatar.height(), blockHeight))
        .translated(rect.topLeft())
        .adjusted(-1, -1, 1, 1);
}

void TileRow::paint(QPainter &painter, const MessageRowPaintContext &context) const {
    const theme::Theme &look = theme::of(context.view);
    const QPoint origin = context.rect.topLeft();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    // The selection box at the row's trailing edge, beside the message's first line.
    if (shared && shared->selectionMode && messageId > 0) {
        const bool checked = shared->selectedIds.contains(messageId);
        // An absent rule is an empty rect of height 0 and adds nothing. With a day rule of 30 and
        // no unread rule the box starts 36 below the row's top.
        const int top = origin.y() + dayRule.height() + unreadRule.height() + 6;
        const QRectF box(origin.x() + context.rect.width() - 24, top, 16, 16);
        painter.setPen(QPen(checked ? look.color(look.colors.primary) : look.outline(), 1.5));
        painter.setBrush(checked ? look.color(look.colors.primary) : QColor(Qt::transparent));
        // The inset is half the pen width, which keeps the stroke inside the 16 px box.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        if (checked) icons::paint(painter, icons::kCheckmark, box.adjusted(2, 2, -2, -2), look.color(look.colors.onPrimary));
    }

    // Compact rows show the hovered message as a soft band.
    if (context.hovered && compact) {
        // The bands are painted before the text and the content so that they lie behind them, and
        // they start below the day and unread rules, which are not part of the message.
        QColor band = look.color(look.colors.onSurface);
        band.setAlphaF(0.035);
        painter.fillRect(QRect(origin.x(), origin.y() + dayRule.height() + unreadRule.height(), context.rect.width(),
                               total - dayRule.height() - unreadRule.height()),
                         band);
    }
    if (tint.isValid()) {
        QColor amber = QColor::fromRgba(kHighlightAmber);
        amber.setAlphaF(0.10);
        painter.fillRect(tint.translated(origin), amber);
    }
    if (context.current && context.focused) {
        QPen focus(look.color(look.colors.primary), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        const int top = dayRule.height() + unreadRule.height();
        painter.drawRoundedRect(QRectF(origin.x() + 1, origin.y() + top + 1, context.rect.width() - 2, total - top - 2), 6, 6);
    }
    if (dayRule.isValid() || unreadRule.isValid()) {
        for (const QRect &band : {dayRule, unreadRule}) {
            if (!band.isValid()) continue;
            const bool unread = band == unreadRule;
            const QColor rule = unread ? QColor::fromRgba(kMustReadRed) : look.outline();
            const int y = origin.y() + band.center().y();
            const TileLine *label = nullptr;
            // A rule finds its label by position: the line whose centre lies in the band. A band
            // without one draws no rule at all.
            for (const auto &line : lines) {
                if (band.contains(line.rect.center())) label = &line;
            }
            if (!label) continue;
            // The 24 leaves 12 px free on each side of the label. In a band from 0 to 399 with a
            // label 76 wide, the centre is 199, the left stroke covers 0 to 148 and the right one
            // starts at 249. The max() calls drop a stroke when the label is wider than the band.
            const int textWidth = label->shownWidth + 24;
            const int left = origin.x() + band.left();
            const int middle = origin.x() + band.center().x();
            painter.fillRect(QRect(left, y, std::max(0, middle - textWidth / 2 - left), 1), rule);
            painter.fillRect(QRect(middle + textWidth / 2, y, std::max(0, origin.x() + band.right() - middle - textWidth / 2), 1),
                             rule);
        }
    }
    paintTileLines(painter, lines, origin, look);
    paintTileParagraphs(painter, paragraphs, origin, look);

    if (avatar.isValid()) {
        QRect circle = avatar.translated(origin);
        if (stickyAvatar) {
            // The block's top in the list's coordinates: rows above the viewport's top edge have a
            // negative top.
            const double top = context.rect.top() + avatar.top();
            // Moves just the drawn circle; the stored avatar rect stays as laid out, so the offset
            // does not add up from frame to frame.
            circle.translate(0, int(sticky_avatar::offset(top, blockHeight, avatar.height())));
        }
        avatar::Look face;
        face.name = avatarName;
        face.desktop = desktop;
        if (!avatarUrl.isEmpty() && shared) face.image = shared->avatars.image(avatarUrl);
        if (shared) {
            // Avatars repeat down a list: each look is drawn once and then copied.
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            // The key holds everything that changes the drawn pixels. The image part is 0 until
            // the picture is there, so its arrival makes a new key and the avatar is redrawn
            // instead of the picture-less one being reused.
            const TileAvatarKey key{avatarName, avatarUrl, face.image.isNull() ? 0 : face.image.cacheKey(),
                                    circle.width(), ratio, int(look.brightness)};
            QPixmap drawn = shared->avatarPixmaps.value(key);
            if (drawn.isNull()) {
                // The pixmap is sized in device pixels and marked with the ratio: a 40 px circle
                // at 1.5 is 60 px wide but still covers 40 when drawn.
                drawn = QPixmap(circle.size() * ratio);
                drawn.setDevicePixelRatio(ratio);
                // A new pixmap has undefined content, which would show in the corners around the
                // circle.
                drawn.fill(Qt::transparent);
                QPainter into(&drawn);
                into.setRenderHint(QPainter::Antialiasing, true);
                avatar::paint(into, QRectF(QPointF(0, 0), QSizeF(circle.size())), face, look);
                // The painter must let go of the pixmap before it is copied into the cache.
                into.end();
                // The cache is emptied as a whole once it is over 256 entries, which also drops
                // looks whose picture, size or theme has changed. The copy in hand is not
                // affected, and rows refill the cache as they paint.
                if (shared->avatarPixmaps.size() > 256) shared->avatarPixmaps.clear();
                shared->avatarPixmaps.insert(key, drawn);
            }
            painter.drawPixmap(circle.topLeft(), drawn);
        } else {
            avatar::paint(painter, QRectF(circle), face, look);
        }
    }
    if (bubble.isValid()) {
        QColor fill;
        if (ownBubble) {
            // The own bubble is a thin wash of the primary colour, stronger on the dark theme,
            // where 10 % would hardly show.
            fill = look.color(look.colors.primary);
            fill.setAlphaF(look.brightness == theme::Brightness::Dark ? 0.22 : 0.10);
        } else {
            // Others' bubbles stand out from the page: white on the light page, a raised grey on the dark.
            fill = look.color(look.brightness == theme::Brightness::Dark ? look.colors.surfaceContainerHigh
                                                                         : look.colors.surfaceContainerLowest);
        }
        if (highlightedBubble) {
            painter.setPen(QPen(QColor::fromRgba(kHighlightAmber), 1.5));
            painter.setBrush(fill);
            // The highlighted bubble is drawn from its path because it needs an outline as well as
            // a fill.
            painter.drawPath(tile_bubble::pathOf(QRectF(bubble.translated(origin))));
        } else {
            tile_bubble::paint(painter, bubble.translated(origin), fill);
        }
    }
    for (const auto &button : buttons)
        paintTileButton(painter, button, origin, look);
    if (receiptIcon.isValid())
        icons::paint(painter, seen ? icons::kCheckAll : icons::kCheckmark, QRectF(receiptIcon.translated(origin)),
                     seen ? look.color(look.colors.primary) : look.muted());

    // The content.
    const QPoint at = origin + contentAt;
    if (quote) quote->paint(painter, at + quoteAt, look);
    paintTileLines(painter, contentLines, at, look);
    paintTileParagraphs(painter, contentParagraphs, at, look);
    if (body) {
        markdown::PaintedMarkdown::Selection selection;
        // The selection belongs to one row at a time, so the others pass an empty one.
        if (shared && shared->selectionKey == key) selection = shared->selection;
        body->paint(painter, QPointF(at + bodyAt), QRectF(context.rect), selection,
                    [this, &context](QPainter &p, const markdown::PaintedMarkdown::PlacedImage &image, const QRect &box) {
                        const auto &images = body->images();
                        RowAttachments *media = shared ? shared->attachments.data() : nullptr;
                        // The image is found by its address in body->images(), so a copy of it
                        // would match nothing. Its index then picks the item in textMedia, which
                        // must keep the same order; an image beyond its end is not painted here.
                        // The offset takes the item's own position away again, so that it lands on
                        // the box the text layout chose.
                        for (size_t i = 0; media && i < images.size() && i < textMedia.size(); ++i) {
                            if (&images[i] == &image)
                                media->paint(p, textMedia[i], box.topLeft() - textMedia[i].rect.topLeft(), key, context.view);
                        }
                    });
    }
    if (sticker.isValid()) {
        const QRect box = sticker.translated(at);
        // Decoded at the size it is drawn in device pixels, in steps of 32.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const int side = sized_image::imagePixels(kStickerMaxDecode, std::max(box.width(), box.height()), ratio);
        // Null while the picture is not there or has no address, in which case the sticker glyph
        // is painted in its place.
        const QImage image = shared && !stickerUrl.isEmpty() ? shared->pictures.image(stickerUrl, side) : QImage();
        if (!image.isNull()) {
            // The proportions are kept and the picture starts at the box's top left: 512 by 256 in
            // a box of 160 is drawn 160 by 80, with the free space below.
            const QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRect(box.topLeft(), fitted), image);
        } else {
            // The placeholder takes the middle half of the box: in one of 160 it is 80 wide, 40 in
            // from each side.
            icons::paintSticker(painter, QRectF(box.left() + box.width() / 4.0, box.top() + box.height() / 4.0,
                                                box.width() / 2.0, box.height() / 2.0),
                                look.muted());
        }
    }
    // The attachment painter can be gone or not set, and then the row leaves its attachments out.
    if (RowAttachments *media = shared ? shared->attachments.data() : nullptr) {
        for (const auto &item : attachments)
            media->paint(painter, item, at, key, context.view);
    }
    if (preview) {
        // The preview is painted even without a picture and gets a null image then.
        const QImage picture = shared && !previewPicture.isEmpty() ? shared->pictures.image(previewPicture) : QImage();
        preview->paint(painter, at + previewAt, look, picture);
    }
    for (const auto &rule : contentRules)
        painter.fillRect(rule.translated(at), look.outline());
    for (const auto &button : contentButtons)
        paintTileButton(painter, button, at, look);
    for (const auto &pill : pills) {
        const QRect rect = pill.rect.translated(at);
        // One's own reaction: a faint primary fill and a primary border at 40 %.
        QColor fill = look.color(look.colors.primary);
        // Others' reactions get an alpha of 0, so the pill is an outline over whatever lies behind
        // it.
        fill.setAlphaF(pill.mine ? 0.09 : 0.0);
        QColor border = look.color(look.colors.primary);
        border.setAlphaF(0.4);
        painter.setPen(QPen(pill.mine ? border : look.outline(), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2.0, rect.height() / 2.0);
        drawTileLine(painter, pill.label, at, look);
    }
    // The part the keyboard is on: a focus ring around it.
    if (shared && context.current && context.focused && shared->partKey == key && shared->partTarget >= 0 &&
        shared->partTarget < int(targets.size())) {
        // Targets are relative to the row, not to the content. The index was checked against the
        // current list because the shared one may be left from a layout with more parts. Drawn
        // last, so nothing in the row covers the ring.
        const QRect ring = targets[size_t(shared->partTarget)].rect.translated(origin).adjusted(-2, -2, 2, 2);
        painter.setPen(QPen(look.color(look.colors.primary), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(ring), 6, 6);
    }
    painter.restore();
}

// Null when the layout is of another kind, so callers must check before use.
const TileRow *tileRow(const MessageRowLayout &layout) { return dynamic_cast<const TileRow *>(&layout); }

// Turns a link that cannot be resolved into an empty result, so that a bad link in a message does
// not throw into the caller. Exceptions not derived from std::exception still pass through.
std::optional<QUrl> tileResolveLink(const QString &link, const QString &workspace) {
    try {
        return api::attachmentUri(link, workspace);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
