/*
 * Turns messages into painted, interactive list rows. layout() runs a TileBuilder that measures
 * the texts, pictures and buttons of one message once and stores them in a TileRow with a list of
 * clickable targets; painting then draws what is stored, and mouse and key events are matched
 * against the same targets. State that must outlive a layout, such as caches, the text selection
 * and the focused part, sits in one Shared object that the tile and its rows hold together. When
 * such state changes, the tile signals which row keys need a repaint or a new layout.
 */
#include "features/chat/message_tile.h"

#include "core/base/api.h"
#include "core/base/date_skeleton.h"
#include "core/chat/display_preference.h"
#include "core/chat/message_mentions.h"
#include "core/chat/message_permissions.h"
#include "features/chat/link_preview_card.h"
#include "features/chat/message_tile_attachments.h"
#include "features/chat/message_quote.h"
#include "features/chat/sticky_avatar.h"
#include "features/chat/tile_text.h"
#include "ui/anchored_message_list.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/image_loader.h"
#include "ui/markdown/code_highlighter.h"
#include "ui/markdown/markdown_paint.h"
#include "ui/markdown/syntax_text.h"
#include "ui/theme.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSet>
#include <QStaticText>
#include <QToolTip>
#include <cmath>

namespace {

constexpr QRgb kHighlightAmber = 0xFFB58028;
constexpr QRgb kMustReadRed = 0xFFD54C48;
constexpr int kDayDividerHeight = 30;
constexpr int kUnreadDividerHeight = 26;
// The gutter is as wide as the 32 pixel avatar of a compact row, and the gap follows it, so names
// and content of compact rows start at x = 40 whether or not the row shows an avatar.
constexpr int kCompactGutter = 32;
constexpr int kCompactGap = 8;
constexpr int kBubblePadX = 10;
constexpr int kBubblePadY = 7;
constexpr int kButtonHeight = 28;
constexpr int kPillHeight = 24;
constexpr int kContentGap = 6;

// Lines and paragraphs store their colour by role. The role becomes a real colour in tileInkColor
// at paint time, so a laid out line holds no theme colour of its own.
enum class TileInk : quint8 { text, muted, red, primary, amber };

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

// The pattern with milliseconds is tried first and plain ISO second, since created_at may come in
// either form. The result is moved to local time here, so the day divider and the clock text
// derived from it agree on which day it is. A value that is no string, or parses as neither, gives
// none.
std::optional<QDateTime> tileCreatedAt(const Json &message) {
    const Json &value = JsonValues(message).value("created_at");
    if (!value.is_string()) return std::nullopt;
    const QString text = json::toQString(value.get<std::string>());
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toLocalTime();
}

int64_t tileAuthorId(const Json &message) { return JsonValues(JsonValues(message).value("author")).number("id"); }

// Building the address can throw. Layout and hover code must go on with the rest of the row, so an
// exception becomes "no link" here and the callers fall back to a text or leave the picture out.
std::optional<QUrl> tileResolveLink(const QString &link, const QString &workspace) {
    try {
        return api::attachmentUri(link, workspace);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Scheme and host are compared without regard to case, and a missing port is filled in with 443
// for https and 80 otherwise. An address with ":443" therefore matches an https workspace written
// without a port, while another port or another scheme on the same host does not.
bool tileSameOrigin(const QUrl &url, const QString &workspace) {
    const QUrl base(workspace);
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               base.port(base.scheme() == QLatin1String("https") ? 443 : 80);
}

// The first part of a long body: whole lines up to the limits, a hard cut only inside one very
// long line. The cut never splits a surrogate pair.
QString tileBodyPart(const QString &body, int parts, bool &cut) {
    // Both limits grow with the number of opened parts, so each press on "Show more" adds one more
    // portion. The text is cut from the start of the body each time, which means part two also
    // contains part one.
    const qsizetype maxChars = qsizetype(MessageTile::kPartCharacters) * parts;
    const int maxLines = MessageTile::kPartLines * parts;
    qsizetype end = std::min(body.size(), maxChars);
    int lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        // The newline that reaches the line limit ends the part and is itself left out. With a
        // limit of 3 lines, "a\nb\nc\nd" is cut at the third newline and gives "a\nb\nc".
        if (body.at(i) == u'\n' && ++lines >= maxLines) {
            end = i;
            break;
        }
    }
    cut = end < body.size();
    if (!cut) return body;
    // If the last unit kept is the first half of a surrogate pair, the cut moves back by one. The
    // whole character then belongs to the next part instead of showing as a broken glyph here.
    if (end > 0 && body.at(end - 1).isHighSurrogate()) --end;
    return body.left(end);
}

} // namespace

// What the tile keeps across layouts: pictures, highlighted code, the selection and the parts
// of long bodies the user opened.
struct MessageTile::Shared {
    ImageCache avatars{64};
    ImageCache pictures{256};
    // Layout adds a row's key under each picture it wants, and the cache signals look the keys up
    // to repaint or lay out those rows. Avatar addresses carry the prefix "avatar:" because
    // avatars and other pictures live in two caches, and a load in one must not wake the rows of
    // the other.
    QHash<QString, QSet<QString>> pictureUsers; // address -> row keys painting it
    // Three states matter: no entry means the code was not sent to the highlighter yet, an empty
    // optional means it was asked and has not delivered tokens, and a value holds the tokens. The
    // middle state stops each new layout from asking again.
    QHash<QString, std::optional<syntax_highlight::Tokens>> tokens; // language + code -> tokens (none: asked)
    QHash<QString, QSet<QString>> codeUsers;
    QHash<QString, int> parts;  // row key -> parts of a long body shown
    QHash<QString, QPixmap> avatarPixmaps;
    // The row the selection belongs to, empty when there is none. Rows compare their own key with
    // it, so one selection at a time exists across the whole list, and it survives a new layout of
    // its row.
    QString selectionKey;
    markdown::PaintedMarkdown::Selection selection;
    QString selectedText; // of the finished selection
    bool selecting = false;
    QString pressedKey;
    // The target under the last left press, copied by value because the layout it came from may be
    // replaced before the button is released. The release compares it with the target found then.
    std::optional<Target> pressed;
    QPoint pressPoint;
    QPointer<RowAttachments> attachments; // the tile's; gone with it
    // Selection of several messages: every row shows a check box and ignores its own controls.
    bool selectionMode = false;
    QSet<int64_t> selectedIds;
    // The keyboard's part of the current row (a reaction pill or an attachment), by its place
    // among the row's targets; -1: none.
    QString partKey;
    int partTarget = -1;
    bool partIsReaction = false;
};

namespace {

// An attachment's target names its tile and part: "a2:download" (the message's third file),
// "t0:open" (the first image of its text).
QString tileAttachmentValue(bool text, size_t index, tile_attachments::Part part) {
    const char *name = part == tile_attachments::Part::Download ? "download"
                       : part == tile_attachments::Part::Play   ? "play"
                                                                : "open";
    // The index is the item's place in TileRow::attachments or TileRow::textMedia, so the string
    // has a meaning just for the layout that made it. tileAttachmentOf reads it back and checks
    // the range.
    return QStringLiteral("%1%2:%3").arg(QChar(text ? u't' : u'a')).arg(index).arg(QLatin1String(name));
}

// Texts are shaped once, when the row is laid out: a frame only draws them.
QStaticText staticTileText(const QString &text, const QFont &font) {
    // Plain text format keeps message text that looks like markup from being interpreted. The text
    // is prepared with its font, and the drawing code sets that same font on the painter; with
    // another font QStaticText would have to lay the text out again during the frame.
    QStaticText out(text);
    out.setTextFormat(Qt::PlainText);
    out.setPerformanceHint(QStaticText::AggressiveCaching);
    out.prepare(QTransform(), font);
    return out;
}

// One line of text in a fixed rectangle. The builder sets the first five fields through aggregate
// initialisation, so their order matters, and prepare() must run afterwards to fill the last
// three, which are the ones used for drawing.
struct TileLine {
    QString text;
    QRect rect;
    QFont font;
    TileInk ink = TileInk::text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QStaticText shown; // the text cut to the rect
    QPointF at;        // where it is drawn
    int shownWidth = 0;

    // Newlines become spaces so that the text stays on one line, and whatever does not fit the
    // rectangle is cut with an ellipsis. Calling this again after a change of text, rect or font
    // replaces the earlier result.
    void prepare(Qt::TextElideMode elide = Qt::ElideRight) {
        QString flat = text;
        flat.replace(u'\n', u' ');
        const QFontMetrics metrics(font);
        const QString cut = metrics.elidedText(flat, elide, rect.width());
        shown = staticTileText(cut, font);
        shownWidth = int(std::ceil(shown.size().width()));
        qreal x = rect.left();
        // For a rectangle starting at 0 and 100 wide with 40 pixels of text, centring gives x = 30
        // and right alignment gives x = 60. The + 1 is there because QRect::right() is left +
        // width - 1.
        if (align & Qt::AlignHCenter) x = rect.left() + (rect.width() - shownWidth) / 2.0;
        if (align & Qt::AlignRight) x = rect.right() + 1 - shownWidth;
        at = QPointF(x, rect.top() + (rect.height() - metrics.height()) / 2.0);
    }
};

struct TileParagraph {
    tile_text::Laid text;
    QPoint at;
    TileInk ink = TileInk::text;
};

struct TileButton {
    QRect rect;
    QString label;
    QFont font;
    bool outlined = true;
    bool enabled = true;
    std::optional<char32_t> glyph;
    TileLine text; // the label, placed

    // Outlined buttons keep 10 pixels free on each side, plain ones 4. The builder sizes its
    // buttons to match, adding about 20 pixels to the text width for outlined ones and 8 or 12 for
    // plain ones, so changing the insets here without the callers would cut labels short.
    void prepare() {
        QRect textRect = rect.adjusted(outlined ? 10 : 4, 0, outlined ? -10 : -4, 0);
        // These 18 pixels hold the icon. paintTileButton counts back the same distance from the
        // label's rectangle to find where the icon goes, so both numbers have to change together.
        if (glyph) textRect.setLeft(textRect.left() + 18);
        text = TileLine{label, textRect, font, TileInk::primary, Qt::AlignVCenter | (outlined ? Qt::AlignLeft : Qt::AlignHCenter)};
        text.prepare();
    }
};

struct TilePill {
    QRect rect;
    QString text;
    bool mine = false;
    TileLine label;
};

// One row laid out: everything below is in row coordinates, except the content's parts, which are
// relative to contentAt (the bubble's inside, or the compact column).
class TileRow final : public MessageRowLayout {
public:
    int height() const override { return total; }
    void paint(QPainter &painter, const MessageRowPaintContext &context) const override;

    int total = 0;
    QString key;
    int64_t messageId = 0; // 0 for rows that cannot be selected (system and call lines, deleted)
    // A row holds the shared state by its own reference, so a layout still in the list's hands
    // stays paintable after the tile is gone. The attachments pointer inside becomes null then,
    // which is why each use of it is checked.
    std::shared_ptr<MessageTile::Shared> shared;
    bool desktop = true;
    bool compact = false; // a compact message row (not a system or call line)

    // Row parts.
    std::vector<TileLine> lines;
    QRect dayRule;    // the day divider's band
    QRect unreadRule; // the "New messages" band
    QRect tint;       // a highlighted compact row
    QRect bubble;
    bool ownBubble = false;
    bool highlightedBubble = false;
    QRect avatar;
    bool stickyAvatar = false;
    // Height from the block's first line to the bottom of the metadata line, set for bubble rows
    // that start a block. It bounds how far the sticky avatar may slide down.
    int blockHeight = 0;
    QString avatarName;
    QString avatarUrl;
    std::vector<TileButton> buttons;
    QRect receiptIcon;
    bool seen = false;
    std::vector<TileParagraph> paragraphs;

    // Content parts (relative to contentAt).
    QPoint contentAt;
    std::vector<TileLine> contentLines;
    std::vector<TileParagraph> contentParagraphs;
    std::vector<TileButton> contentButtons;
    std::unique_ptr<MessageQuoteLook> quote;
    QPoint quoteAt;
    // The parsed document is kept by the row together with the body built from it. Members are
    // destroyed in reverse order, so as declared here it outlives the body.
    std::shared_ptr<markdown::Document> document;
    std::unique_ptr<markdown::PaintedMarkdown> body;
    QPoint bodyAt;
    QRect sticker;
    QString stickerUrl;
    std::vector<tile_attachments::Item> attachments; // the message's files
    std::vector<tile_attachments::Item> textMedia;   // one per image of the body, in its order
    std::unique_ptr<LinkPreviewCard> preview;
    QPoint previewAt;
    QString previewPicture;
    std::vector<TilePill> pills;
    std::vector<QRect> contentRules; // hairlines (the translation's top border)

    // Order carries meaning: a hit test searches from the end, so a target added later lies over
    // an earlier one. The keyboard's current part is stored as an index into this list.
    std::vector<MessageTile::Target> targets; // row coordinates
    // The strings of the row in the order the builder added them, uncut, even where the painted
    // line is shortened with an ellipsis.
    QStringList texts;
};

void drawTileLine(QPainter &painter, const TileLine &line, const QPoint &offset, const theme::Theme &look) {
    // The font has to be the one the line was prepared with, see staticTileText. The offset moves
    // the line from row or content coordinates to the painter's.
    painter.setFont(line.font);
    painter.setPen(tileInkColor(line.ink, look));
    painter.drawStaticText(line.at + offset, line.shown);
}

void paintTileButton(QPainter &painter, const TileButton &button, const QPoint &offset, const theme::Theme &look) {
    const QRect rect = button.rect.translated(offset);
    // The colour follows from whether the button is enabled, and the ink stored in the label's
    // line is not consulted. A closed poll's options are drawn muted this way.
    const QColor ink = button.enabled ? look.color(look.colors.primary) : look.muted();
    if (button.outlined) {
        painter.setPen(QPen(button.enabled ? look.outline() : look.muted(), 1));
        painter.setBrush(Qt::NoBrush);
        // A one pixel pen is centred on its path. Moving the outline in by half a pixel puts the
        // stroke on whole pixels inside the rectangle, so it stays sharp and does not spill over
        // the edge. The bubble and the reaction pills use the same inset.
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (button.glyph) {
        const qreal side = 14;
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

void TileRow::paint(QPainter &painter, const MessageRowPaintContext &context) const {
    const theme::Theme &look = theme::of(context.view);
    // Stored rectangles are relative to the row, and adding this origin gives the place in the
    // view. Drawing goes from back to front: bands and outlines first, then the avatar and bubble,
    // then the content, and last the ring around the part the keyboard is on. The painter's state
    // is saved at the start and restored at the end.
    const QPoint origin = context.rect.topLeft();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    // The selection box at the row's trailing edge, beside the message's first line.
    if (shared && shared->selectionMode && messageId > 0) {
        const bool checked = shared->selectedIds.contains(messageId);
        // Both dividers belong to the row's height, so anything that marks the message itself
        // starts below them. An absent divider is a null QRect with height 0 and adds nothing.
        const int top = origin.y() + dayRule.height() + unreadRule.height() + 6;
        const QRectF box(origin.x() + context.rect.width() - 24, top, 16, 16);
        painter.setPen(QPen(checked ? look.color(look.colors.primary) : look.outline(), 1.5));
        painter.setBrush(checked ? look.color(look.colors.primary) : QColor(Qt::transparent));
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        if (checked) icons::paint(painter, icons::kCheckmark, box.adjusted(2, 2, -2, -2), look.color(look.colors.onPrimary));
    }

    // Compact rows show the hovered message as a soft band.
    if (context.hovered && compact) {
        // The band covers the message and leaves the dividers above it alone. Its very low opacity
        // lets it lie under text and over a highlight without changing either much.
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
        // The focus outline starts below the dividers too, so it surrounds the message and not the
        // day label above it.
        const int top = dayRule.height() + unreadRule.height();
        painter.drawRoundedRect(QRectF(origin.x() + 1, origin.y() + top + 1, context.rect.width() - 2, total - top - 2), 6, 6);
    }
    if (dayRule.isValid() || unreadRule.isValid()) {
        for (const QRect &band : {dayRule, unreadRule}) {
            if (!band.isValid()) continue;
            // The two bands start at different heights, so comparing rectangles tells which one is
            // being drawn. That decides between the red line and the neutral one.
            const bool unread = band == unreadRule;
            const QColor rule = unread ? QColor::fromRgba(kMustReadRed) : look.outline();
            const int y = origin.y() + band.center().y();
            const TileLine *label = nullptr;
            // The band's label is found by position: it is the line whose centre lies inside the
            // band. Labels and bands are laid out separately, so a label placed outside its band
            // would leave the band without its line.
            for (const auto &line : lines) {
                if (band.contains(line.rect.center())) label = &line;
            }
            if (!label) continue;
            // The 24 extra pixels leave 12 free on each side of the label. In a band 400 wide with
            // a label of 60, the middle is 199 and textWidth is 84: the left line covers 157
            // pixels from 0, the right one 158 pixels from 241. A label wider than the band gives
            // widths below zero, which become 0.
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
            // The shift depends on where the row stands in the view, so it is worked out again at
            // each paint and not stored. tilePaintedAvatar does the same sum for the pointer, and
            // the two have to stay alike.
            circle.translate(0, int(sticky_avatar::offset(top, blockHeight, avatar.height())));
        }
        avatar::Look face;
        face.name = avatarName;
        face.desktop = desktop;
        // The picture may not be there yet. When it loads, the constructor's connection repaints
        // the rows that registered for the address, and this line then gets the image.
        if (!avatarUrl.isEmpty() && shared) face.image = shared->avatars.image(avatarUrl);
        if (shared) {
            // Avatars repeat down a list: each look is drawn once and then copied.
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            // The key names everything that alters the drawn avatar: name, address, size, screen
            // ratio, light or dark, and the picture itself. When a picture arrives its cacheKey
            // replaces the 0, so the drawing made without it is not used again.
            const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                    .arg(avatarName, avatarUrl)
                                    .arg(circle.width())
                                    .arg(ratio)
                                    .arg(int(look.brightness))
                                    .arg(face.image.isNull() ? 0 : face.image.cacheKey());
            QPixmap drawn = shared->avatarPixmaps.value(key);
            if (drawn.isNull()) {
                // The pixmap is made in device pixels: a 26 pixel avatar on a screen with ratio 2
                // needs 52 by 52. Setting the ratio on it lets the code below go on in logical
                // pixels.
                drawn = QPixmap(circle.size() * ratio);
                drawn.setDevicePixelRatio(ratio);
                drawn.fill(Qt::transparent);
                QPainter into(&drawn);
                into.setRenderHint(QPainter::Antialiasing, true);
                avatar::paint(into, QRectF(QPointF(0, 0), QSizeF(circle.size())), face, look);
                into.end();
                // A simple bound on memory: once more than 256 drawings are held, all are dropped
                // and the visible ones are made again as they are painted. Clearing happens before
                // the insert, so the new drawing stays.
                if (shared->avatarPixmaps.size() > 256) shared->avatarPixmaps.clear();
                shared->avatarPixmaps.insert(key, drawn);
            }
            painter.drawPixmap(circle.topLeft(), drawn);
        } else {
            avatar::paint(painter, QRectF(circle), face, look);
        }
    }
    if (bubble.isValid()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(bubble.translated(origin)).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor fill;
        if (ownBubble) {
            fill = look.color(look.colors.primary);
            // The user's own bubble is a thin wash of the primary colour. The dark theme uses more
            // than twice the opacity of the light one, 0.22 against 0.10.
            fill.setAlphaF(look.brightness == theme::Brightness::Dark ? 0.22 : 0.10);
        } else {
            // Others' bubbles stand out from the page: white on the light page, a raised grey on the dark.
            fill = look.color(look.brightness == theme::Brightness::Dark ? look.colors.surfaceContainerHigh
                                                                         : look.colors.surfaceContainerLowest);
        }
        painter.setPen(highlightedBubble ? QPen(QColor::fromRgba(kHighlightAmber), 1.5) : Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(path);
    }
    for (const auto &button : buttons)
        paintTileButton(painter, button, origin, look);
    if (receiptIcon.isValid())
        icons::paint(painter, seen ? icons::kCheckAll : icons::kCheckmark, QRectF(receiptIcon.translated(origin)),
                     seen ? look.color(look.colors.primary) : look.muted());

    // The content.
    const QPoint at = origin + contentAt;
    // From here on coordinates are relative to contentAt, so a bubble on the left and one on the
    // right use the same stored positions. Adding the row's origin alone would draw the content in
    // the wrong place.
    if (quote) quote->paint(painter, at + quoteAt, look);
    paintTileLines(painter, contentLines, at, look);
    paintTileParagraphs(painter, contentParagraphs, at, look);
    if (body) {
        markdown::PaintedMarkdown::Selection selection;
        // The selection is passed to the row that owns it; the others paint their body with an
        // empty one. The comparison goes by key, so it still works after the row was laid out
        // anew.
        if (shared && shared->selectionKey == key) selection = shared->selection;
        body->paint(painter, QPointF(at + bodyAt), QRectF(context.rect), selection,
                    [this, &context](QPainter &p, const markdown::PaintedMarkdown::PlacedImage &image, const QRect &box) {
                        const auto &images = body->images();
                        RowAttachments *media = shared ? shared->attachments.data() : nullptr;
                        // The painted image is recognised by its address within images(), which
                        // gives its index. textMedia was filled in the same order, so that index
                        // finds the matching item. The loop stops at the shorter list, since
                        // textMedia stays empty when the tile had no attachments object.
                        for (size_t i = 0; media && i < images.size() && i < textMedia.size(); ++i) {
                            if (&images[i] == &image)
                                media->paint(p, textMedia[i], box.topLeft() - textMedia[i].rect.topLeft(), key, context.view);
                        }
                    });
    }
    if (sticker.isValid()) {
        const QRect box = sticker.translated(at);
        const QImage image = shared && !stickerUrl.isEmpty() ? shared->pictures.image(stickerUrl) : QImage();
        if (!image.isNull()) {
            // The picture is fitted into the square without distortion and kept at its top left
            // corner. A 200 by 100 sticker in a box of 120 is drawn 120 by 60.
            const QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRect(box.topLeft(), fitted), image);
        } else {
            // Until the picture is there, an icon of half the box's size stands in the middle. The
            // box keeps its full size meanwhile, so the row does not change height when the
            // picture arrives.
            icons::paintSticker(painter, QRectF(box.left() + box.width() / 4.0, box.top() + box.height() / 4.0,
                                                box.width() / 2.0, box.height() / 2.0),
                                look.muted());
        }
    }
    // The pointer is null once the tile is destroyed, and the files are then skipped while the
    // rest of the row still paints.
    if (RowAttachments *media = shared ? shared->attachments.data() : nullptr) {
        for (const auto &item : attachments)
            media->paint(painter, item, at, key, context.view);
    }
    if (preview) {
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
        // The index may come from an earlier layout of the same row, so it was checked against the
        // number of targets before this access. The ring stands 2 pixels outside the part.
        const QRect ring = targets[size_t(shared->partTarget)].rect.translated(origin).adjusted(-2, -2, 2, 2);
        painter.setPen(QPen(look.color(look.colors.primary), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(ring), 6, 6);
    }
    painter.restore();
}

// Layouts made by the pending delegate are another type and give null here. Callers test for that
// before they use any field of the row.
const TileRow *tileRow(const MessageRowLayout &layout) { return dynamic_cast<const TileRow *>(&layout); }

// Builds one row.
class TileBuilder {
public:
    // The builder keeps references to the row, the context, the theme and the tile, so it must not
    // outlive the layout() call that creates it. build() has to run first and finish() after it,
    // once per builder.
    TileBuilder(TileRow &row, const MessageTile::Context &context, const QWidget *view, const MessageTile &tile)
        : _row(row), _c(context), _look(theme::of(view)), _scale(theme::textScale(view)), _tile(tile) {}

    // Sizes in the builder are written unscaled. The user's text scale is applied here, which is
    // why heights are measured from the font and not assumed.
    QFont font(qreal size, int weight = 400, bool italic = false) const {
        QFont out = theme::font(theme::TextStyle{.size = size, .weight = weight}, _scale);
        out.setItalic(italic);
        return out;
    }
    int lineHeight(const QFont &f) const { return QFontMetrics(f).height(); }

    // A one-line text at (x, y), at most width wide; returns its bottom.
    int line(std::vector<TileLine> &into, const QString &text, const QFont &f, int x, int y, int width, TileInk ink,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        // The width is kept at 1 or more so that a narrow row still gives a valid rectangle.
        // Returning the bottom lets callers stack lines: with y = 4 and a font 15 high the next
        // line may start at 19.
        const int h = lineHeight(f);
        into.push_back(TileLine{text, QRect(x, y, std::max(1, width), h), f, ink, align});
        into.back().prepare();
        _row.texts.append(text);
        return y + h;
    }
    // The two spare pixels keep a line whose rectangle is exactly this wide from being cut by
    // rounding.
    int textWidth(const QString &text, const QFont &f) const { return QFontMetrics(f).horizontalAdvance(text) + 2; }

    // For parts already in row coordinates. Parts of the content go through contentTarget instead,
    // because the content's place is not known while it is laid out.
    void target(MessageTile::Target::Kind kind, const QRect &rect, const QString &value = {}) {
        _row.targets.push_back({kind, rect, value});
    }

    // The whole row.
    void build(const Json &message, const Json *previous, bool startsBlock, bool showReceipt, bool dayDivider,
               bool unread, int width) {
        const JsonValues values(message);
        int y = 0;
        if (dayDivider) {
            // The day is dereferenced without a check: the caller may ask for a divider just when
            // the message's date parses. layout() passes the result of startsDay, which is false
            // for a message without a date.
            const QString label = MessageTile::dayLabel(*MessageTile::localDay(message));
            const QFont f = font(11, 600);
            _row.dayRule = QRect(0, 0, width, kDayDividerHeight);
            line(_row.lines, label, f, 0, (kDayDividerHeight - lineHeight(f)) / 2, width, TileInk::muted, Qt::AlignCenter);
            y += kDayDividerHeight;
        }
        if (unread) {
            const QFont f = font(11, 600);
            // The unread band stands below the day band when both show. The y position moves down
            // by each, so a row with both starts its message at 30 + 26 = 56.
            _row.unreadRule = QRect(0, y, width, kUnreadDividerHeight);
            line(_row.lines, QStringLiteral("New messages"), f, 0, y + (kUnreadDividerHeight - lineHeight(f)) / 2, width,
                 TileInk::red, Qt::AlignCenter);
            y += kUnreadDividerHeight;
        }
        Q_UNUSED(previous);
        const QString type = values.text("type");
        // System and call messages are one centred line. They return before the compact and bubble
        // branches, so they have no avatar, metadata, reactions or attachments, whichever style is
        // set.
        if (type == QLatin1String("system") || type == QLatin1String("call")) {
            y = centered(message, type == QLatin1String("call"), y + 6, width) + 6;
            _row.total = y;
            return;
        }
        // Compact style counts on the desktop alone; with the desktop flag off, the bubble style
        // is used even if compact is set. content() tests the same pair of flags for its receipt
        // line, and the two tests must agree.
        _row.compact = _c.compact && _c.desktop;
        _row.total = _row.compact ? compact(message, startsBlock, showReceipt, y, width)
                                              : expanded(message, startsBlock, showReceipt, y, width);
    }

private:
    int centered(const Json &message, bool call, int y, int width) {
        const QFont f = font(_c.desktop ? 11 : 13);
        const QString text = call ? MessageTile::callLine(message) : JsonValues(message).text("body");
        // The text may wrap over several lines across the full row width. Its height is read
        // before the laid out text is moved into the row, since the local object must not be
        // relied on after the move.
        auto laid = tile_text::layOut(text, f, width, 0, 0, Qt::AlignHCenter);
        const int height = laid.height;
        _row.texts.append(text);
        _row.paragraphs.push_back(TileParagraph{std::move(laid), QPoint(0, y), TileInk::muted});
        y += height;
        if (call) {
            const QString recording = JsonValues(JsonValues(message).obj("call")).text("recording_url");
            if (!recording.isEmpty()) {
                const QFont bf = font(12, 600);
                const int w = textWidth(QStringLiteral("View recording"), bf) + 12;
                // The button is centred under the call line. QRect::bottom() is the last pixel row
                // inside the rectangle, so adding 1 further down gives the first free one; the
                // same sum appears wherever a button ends a section.
                const QRect rect((width - w) / 2, y + 2, w, 24);
                _row.buttons.push_back(TileButton{rect, QStringLiteral("View recording"), bf, false, true, {}});
                _row.buttons.back().prepare();
                _row.texts.append(QStringLiteral("View recording"));
                target(MessageTile::Target::Kind::recording, rect, recording);
                y = rect.bottom() + 1;
            }
        }
        return y;
    }

    int compact(const Json &message, bool startsBlock, bool showReceipt, int y, int width) {
        const JsonValues values(message);
        // A row that continues a block sits 2 pixels below the one above it, and a new block gets
        // 12. These distances are part of the row's own height.
        y += startsBlock ? 12 : 2;
        const int top = y;
        const int x = kCompactGutter + kCompactGap;
        const int column = std::max(40, width - x);
        if (startsBlock) {
            avatarAt(message, QRect(0, y, 32, 32), false);
            const QFont nameFont = font(13, 600);
            QString name = JsonValues(values.obj("author")).text("name");
            if (name.isEmpty()) name = QStringLiteral("Unknown");
            // The name takes no more than the column, and the metadata gets what is left of the
            // row after it. When nothing is left its width becomes 1 and the text is cut away
            // entirely.
            const int nameWidth = std::min(column, textWidth(name, nameFont));
            line(_row.lines, name, nameFont, x, y, nameWidth, TileInk::text);
            target(MessageTile::Target::Kind::person, QRect(x, y, nameWidth, lineHeight(nameFont)),
                   QString::number(tileAuthorId(message)));
            const QFont metaFont = font(_c.desktop ? 10 : 12);
            const QString meta = MessageTile::metadata(message, true);
            const int metaX = x + nameWidth + 6;
            line(_row.lines, meta, metaFont, metaX, y + (lineHeight(nameFont) - lineHeight(metaFont)) / 2,
                 std::max(1, width - metaX), TileInk::muted);
            y += lineHeight(nameFont) + 2;
        } else {
            // Nothing is painted in the gutter of a continuing row. This target lets the pointer
            // find the time there as a tooltip, and a click on it does nothing.
            target(MessageTile::Target::Kind::time, QRect(0, y, kCompactGutter, 20), MessageTile::timestamp(message));
        }
        _row.contentAt = QPoint(x, y);
        // contentAt has to be set before finish() runs, because the targets and the receipt icon
        // collected by content() are moved by it. The height returned here is relative to the same
        // point.
        int bottom = y + content(message, column, false, showReceipt);
        if (!startsBlock && !values.flag("deleted") &&
            (values.flag("saved") || (values.value("edited_at").is_string() && !values.value("edited_at").is_null()))) {
            // A continuing row has no line with the author and time, so "edited" and "saved" get a
            // line of their own below the content. The time is left out, as the gutter's tooltip
            // gives it.
            bottom = line(_row.lines, MessageTile::metadata(message, false), font(_c.desktop ? 10 : 12), x, bottom + 2,
                          column, TileInk::muted);
        }
        bottom = replies(message, x, bottom + 2, column);
        // The highlight reaches 2 pixels above and below the message and spans the row. It is set
        // last because it needs the final bottom, with the replies button included.
        if (_c.highlightedId && *_c.highlightedId == values.number("id")) _row.tint = QRect(0, top - 2, width, bottom - top + 4);
        return bottom + 2;
    }

    int expanded(const Json &message, bool startsBlock, bool showReceipt, int y, int width) {
        const JsonValues values(message);
        // The check for a positive user id matters: with no signed in user both ids could be 0,
        // and messages without an author would count as the user's own.
        const bool mine = _c.userId > 0 && tileAuthorId(message) == _c.userId;
        y += startsBlock ? 4 : 2;
        const int top = y;
        const int avatarSide = _c.desktop ? 26 : 30;
        const int gap = 8;
        // Room for the avatar and gap is taken off on one side, then the column is capped so that
        // lines stay readable. A desktop row of 700 gives min(560, 700 - 26 - 8) = 560, and one of
        // 300 gives 266. The lower bound of 60 keeps very narrow rows workable.
        const int column = std::max(60, std::min(_c.desktop ? 560 : 640, width - avatarSide - gap));
        if (startsBlock && !mine) {
            const QFont nameFont = font(11);
            QString name = JsonValues(values.obj("author")).text("name");
            if (name.isEmpty()) name = QStringLiteral("Unknown");
            const int w = std::min(column, textWidth(name, nameFont));
            y = line(_row.lines, name, nameFont, avatarSide + gap + 4, y, w, TileInk::muted) + 2;
            target(MessageTile::Target::Kind::person, QRect(avatarSide + gap + 4, top, w, y - top),
                   QString::number(tileAuthorId(message)));
        }
        // A message with a sticker is shown without a bubble, so it gets neither the bubble's
        // padding nor its fill and highlight border. Text that comes with the sticker stands on
        // the page as well.
        const bool sticker = !values.flag("deleted") && !values.obj("sticker").empty();
        const bool boxed = !sticker;
        const int inner = boxed ? column - 2 * kBubblePadX : column;
        // Lay the content out at the column's width, then place it by its natural width.
        const int contentHeight = content(message, inner, boxed, showReceipt);
        // content() recorded the rightmost edge of what it placed through grow(), so this must be
        // read after the call. With a column of 560 the inside is 540; content 100 wide gives a
        // bubble of 120. A tiny message is given 24 inside.
        const int natural = std::min(inner, std::max(_naturalWidth, 24));
        const int boxWidth = boxed ? natural + 2 * kBubblePadX : natural;
        const int boxHeight = boxed ? contentHeight + 2 * kBubblePadY : contentHeight;
        // The user's own bubbles end beside the avatar's place at the right edge, and others'
        // begin beside it on the left. That place stays free in rows which do not show the avatar,
        // so the bubbles of a block line up.
        const int left = mine ? width - avatarSide - gap - boxWidth : avatarSide + gap;
        if (boxed) {
            _row.bubble = QRect(left, y, boxWidth, boxHeight);
            _row.ownBubble = mine;
            _row.highlightedBubble = _c.highlightedId && *_c.highlightedId == values.number("id");
        }
        // Known only now, since the left edge depends on the natural width. This is why content()
        // gathers its targets in its own coordinates and leaves the move to finish().
        _row.contentAt = QPoint(left + (boxed ? kBubblePadX : 0), y + (boxed ? kBubblePadY : 0));
        if (mine) {
            // The content's own parts were placed from its left edge; right-aligned items stay.
        }
        int bottom = y + boxHeight;
        // The metadata line: time, edited, saved; the receipt; the replies button. It wraps the
        // button onto a line of its own when the column is too narrow, and stands under the
        // bubble's trailing edge for the user's own messages.
        const QFont metaFont = font(_c.desktop ? 10 : 12);
        const QString meta = MessageTile::metadata(message, true);
        const int lineTop = bottom + 2;
        const int metaHeight = lineHeight(metaFont);
        const int metaWidth = meta.isEmpty() ? 0 : textWidth(meta, metaFont);
        std::optional<QString> receiptText;
        if (showReceipt && !values.flag("deleted"))
            receiptText = MessageTile::receipt(message, _c.receiptMembers, _c.userId, !_c.topLevel);
        // The receipt's width includes 14 pixels for its icon: 12 for the icon and 2 before the
        // text.
        const int receiptWidth = receiptText ? 14 + textWidth(*receiptText, metaFont) : 0;
        QString repliesText;
        if (_c.topLevel && values.number("reply_count") > 0 && !values.flag("deleted"))
            repliesText = MessageTile::repliesLabel(values.number("reply_count"));
        const QFont repliesFont = font(11, 600);
        const int repliesWidth = repliesText.isEmpty() ? 0 : textWidth(repliesText, repliesFont) + 8;
        const int firstWidth = metaWidth + (receiptWidth ? receiptWidth + (metaWidth ? 8 : 0) : 0);
        // With a column of 200, metadata of 90, a receipt of 60 and a button of 50, the first line
        // takes 90 + 8 + 60 = 158. Adding 8 + 50 gives 216, which is too wide, so the button moves
        // below and the line's width is 158.
        const bool wrap = repliesWidth && firstWidth + 8 + repliesWidth > column;
        const int lineWidth = wrap ? std::max(firstWidth, repliesWidth) : firstWidth + (repliesWidth ? 8 + repliesWidth : 0);
        const int edge = boxed ? 4 : 0;
        // For the user's own messages the start is counted back from the bubble's right edge, so
        // the line ends there whatever it contains. That is why its full width had to be worked
        // out first.
        int x = mine ? left + boxWidth - edge - lineWidth : left + edge;
        const int lineStart = x;
        if (metaWidth) {
            line(_row.lines, meta, metaFont, x, lineTop, metaWidth, TileInk::muted);
            x += metaWidth + 8;
        }
        if (receiptText) {
            // The double check mark is for a message that all others have read. "Seen by 1 of 2"
            // and "Delivered" both show the single one.
            _row.seen = *receiptText == QLatin1String("Seen");
            _row.receiptIcon = QRect(x, lineTop + (metaHeight - 12) / 2, 12, 12);
            line(_row.lines, *receiptText, metaFont, x + 14, lineTop, receiptWidth - 14, TileInk::muted);
            target(MessageTile::Target::Kind::receipt, QRect(x, lineTop, receiptWidth, metaHeight));
            x += receiptWidth + 8;
        }
        int lineBottom = lineTop + ((metaWidth || receiptWidth) ? metaHeight : 0);
        if (repliesWidth) {
            const int bx = wrap ? (mine ? left + boxWidth - edge - repliesWidth : lineStart) : x;
            // Beside the metadata the button starts 4 pixels higher, because it is taller than the
            // small text and would otherwise hang below it. On a line of its own it starts where
            // the text ended.
            const int by = wrap ? lineBottom : lineTop - 4;
            const QRect rect(bx, by, repliesWidth, _c.desktop ? 24 : 28);
            _row.buttons.push_back(TileButton{rect, repliesText, repliesFont, false, true, {}});
            _row.buttons.back().prepare();
            _row.texts.append(repliesText);
            target(MessageTile::Target::Kind::replies, rect);
            lineBottom = std::max(lineBottom, rect.bottom() + 1);
        }
        bottom = lineBottom;
        if (startsBlock) {
            const int avatarX = mine ? width - avatarSide : 0;
            avatarAt(message, QRect(avatarX, top, avatarSide, avatarSide), true);
            // Measured down to the metadata line or the replies button, whichever is lower. It can
            // be set just here because the bottom is known after everything else was placed.
            _row.blockHeight = bottom - top;
        }
        return bottom + 2;
    }

    void avatarAt(const Json &message, const QRect &rect, bool sticky) {
        const JsonValues author(JsonValues(message).value("author"));
        _row.avatar = rect;
        _row.stickyAvatar = sticky;
        _row.avatarName = author.text("name");
        if (_row.avatarName.isEmpty()) _row.avatarName = QStringLiteral("Unknown");
        QString url = author.text("avatar_url");
        // A message by the user may lack an avatar address; the address from the context is used
        // then. For other authors an empty address leaves the avatar to be drawn from the name.
        if (url.isEmpty() && _c.userId > 0 && author.number("id") == _c.userId) url = _c.userAvatarUrl;
        if (!url.isEmpty()) {
            if (auto resolved = tileResolveLink(url, _c.workspace)) {
                _row.avatarUrl = resolved->toString();
                // Registers the row for a repaint when this picture loads. The address is stored
                // after it was resolved, in the form the cache reports it.
                if (_row.shared) _row.shared->pictureUsers[QStringLiteral("avatar:") + _row.avatarUrl].insert(_row.key);
            }
        }
        target(MessageTile::Target::Kind::person, rect, QString::number(author.number("id")));
    }

    int replies(const Json &message, int x, int y, int width) {
        const JsonValues values(message);
        // Without replies the given y comes back unchanged, so the caller's spacing of 2 pixels is
        // there in either case.
        if (!_c.topLevel || values.number("reply_count") <= 0 || values.flag("deleted")) return y;
        const QString label = MessageTile::repliesLabel(values.number("reply_count"));
        const QFont bf = font(11, 600);
        const QRect rect(x, y, std::min(width, textWidth(label, bf) + 8), _c.desktop ? 24 : 28);
        _row.buttons.push_back(TileButton{rect, label, bf, false, true, {}});
        _row.buttons.back().prepare();
        _row.texts.append(label);
        target(MessageTile::Target::Kind::replies, rect);
        return rect.bottom() + 1;
    }

    // Collects a target in content coordinates. finish() moves it by contentAt and adds it to the
    // row.
    void contentTarget(MessageTile::Target::Kind kind, const QRect &rect, const QString &value = {}) {
        _contentTargets.push_back({kind, rect, value});
    }
    // Keeps the largest right edge seen. A part that does not call this cannot widen the bubble
    // and may be cut off by its edge.
    void grow(int right) { _naturalWidth = std::max(_naturalWidth, right); }

    // The message's content at the width, from (0, 0); returns its height. Its targets are moved
    // to row coordinates once contentAt is known (finish()).
    int content(const Json &message, int width, bool boxed, bool showReceipt) {
        Q_UNUSED(boxed);
        const JsonValues values(message);
        const bool deleted = values.flag("deleted");
        const bool mine = _c.userId > 0 && tileAuthorId(message) == _c.userId;
        int y = 0;
        // Space goes between parts and not above the first one: while y is still 0 nothing was
        // placed. Each section calls this before it places itself, so an absent section leaves no
        // double space.
        auto gap = [&y] {
            if (y > 0) y += kContentGap;
        };
        const Json quoted = values.obj("quoted");
        if (!deleted && !quoted.empty()) {
            _row.quote = std::make_unique<MessageQuoteLook>(
                quoted, _c.userId, width, MessageQuoteLook::Options{.desktop = _c.desktop, .textScale = _scale});
            _row.quoteAt = QPoint(0, y);
            _row.texts.append(_row.quote->label());
            _row.texts.append(_row.quote->preview());
            contentTarget(MessageTile::Target::Kind::quote, QRect(QPoint(0, y), _row.quote->size()));
            grow(_row.quote->size().width());
            y += _row.quote->size().height();
        }
        // A deleted message ends here. The quote was skipped above, and the files, poll, reactions
        // and the rest are not reached, so none of them leave targets behind.
        if (deleted) {
            gap();
            const QFont f = font(_c.desktop ? 13 : 17, 400, true);
            y = line(_row.contentLines, QStringLiteral("Message deleted"), f, 0, y, width, TileInk::muted);
            grow(textWidth(QStringLiteral("Message deleted"), f));
            return y;
        }
        if (values.flag("is_urgent")) {
            gap();
            const QFont f = font(_c.desktop ? 11 : 13, 600);
            const QString text = MessageTile::mustReadLine(message, mine);
            y = line(_row.contentLines, text, f, 0, y, width, TileInk::red);
            grow(textWidth(text, f));
        }
        const Json forwarded = values.obj("forwarded_from");
        if (!forwarded.empty()) {
            gap();
            const QFont f = font(_c.desktop ? 11 : 13, 400, true);
            const QString text = QStringLiteral("Forwarded from ") + JsonValues(forwarded).text("name");
            y = line(_row.contentLines, text, f, 0, y, width, TileInk::muted);
            grow(textWidth(text, f));
        }
        const QString body = values.text("body");
        // Trimming serves just this test. The body is passed on as it was written, because leading
        // spaces can matter to the text format and because a translation is compared with the
        // exact body.
        if (!body.trimmed().isEmpty()) {
            gap();
            y = bodyBlock(message, body, y, width);
        }
        const Json sticker = values.obj("sticker");
        if (!sticker.empty()) {
            gap();
            const int side = _c.desktop ? 120 : 160;
            const auto url = tileResolveLink(JsonValues(sticker).text("url"), _c.workspace);
            // Three outcomes: a picture that failed to load becomes a line of text, a usable
            // address reserves the square, and one that cannot be resolved shows "Sticker". The
            // failed signal asks for a new layout, which then takes the first branch.
            if (url && _row.shared && _row.shared->pictures.hasFailed(url->toString())) {
                y = line(_row.contentLines, QStringLiteral("Sticker unavailable"), font(13), 0, y, width, TileInk::muted);
                grow(textWidth(QStringLiteral("Sticker unavailable"), font(13)));
            } else if (url) {
                _row.sticker = QRect(0, y, side, side);
                _row.stickerUrl = url->toString();
                if (_row.shared) _row.shared->pictureUsers[_row.stickerUrl].insert(_row.key);
                grow(side);
                y += side;
            } else {
                y = line(_row.contentLines, QStringLiteral("Sticker"), font(13), 0, y, width, TileInk::muted);
                grow(textWidth(QStringLiteral("Sticker"), font(13)));
            }
        }
        const Json attachments = values.list("attachments");
        if (!attachments.empty() && _row.shared && _row.shared->attachments) {
            const size_t first = _row.attachments.size();
            y = _row.shared->attachments->layOut(_row.attachments, attachments, _row.key,
                                                 {.workspace = _c.workspace, .width = width, .textScale = _scale}, y);
            // The index written into each target is the file's place in the row's list, not in the
            // JSON. tileAttachmentOf uses it to find the item again, so the list must not be
            // reordered after this.
            for (size_t i = first; i < _row.attachments.size(); ++i) {
                const auto &item = _row.attachments[i];
                for (const auto &part : tile_attachments::targets(item))
                    contentTarget(MessageTile::Target::Kind::attachment, part.rect, tileAttachmentValue(false, i, part.part));
                _row.texts.append(item.name);
                grow(item.rect.right() + 1);
            }
        }
        const Json preview = values.obj("link_preview");
        if (!preview.empty()) {
            auto card = std::make_unique<LinkPreviewCard>(preview, _c.workspace, width, _c.desktop, _scale);
            // An empty card is dropped, and it then takes no height and has no target.
            if (!card->empty()) {
                _row.previewAt = QPoint(0, y);
                if (card->content()->picture) {
                    _row.previewPicture = card->content()->picture->toString();
                    if (_row.shared) _row.shared->pictureUsers[_row.previewPicture].insert(_row.key);
                }
                contentTarget(MessageTile::Target::Kind::preview, card->cardRect().translated(0, y),
                              card->content()->link.toString());
                _row.texts.append(card->content()->site);
                _row.texts.append(card->content()->title);
                if (!card->content()->description.isEmpty()) _row.texts.append(card->content()->description);
                grow(card->size().width());
                y += card->size().height();
                // Moved into the row last, because the lines above still read the card and a moved
                // unique_ptr is null.
                _row.preview = std::move(card);
            }
        }
        const Json poll = values.obj("poll");
        if (!poll.empty()) {
            gap();
            const JsonValues pollValues(poll);
            const QFont qf = font(_c.desktop ? 13 : 17, 600);
            auto question = tile_text::layOut(pollValues.text("question"), qf, width);
            _row.texts.append(pollValues.text("question"));
            grow(question.width);
            const int h = question.height;
            _row.contentParagraphs.push_back(TileParagraph{std::move(question), QPoint(0, y), TileInk::text});
            y += h;
            const bool closed = pollValues.flag("closed");
            const QFont bf = font(12);
            int shown = 0;
            for (const auto &option : pollValues.list("options")) {
                // At most 100 options are laid out, so a huge poll cannot make the row endless.
                // The loop leaves before placing the next one.
                if (++shown > 100) break;
                const JsonValues o(option);
                QString label = (o.flag("voted") ? QStringLiteral("✓ ") : QString()) + o.text("body") +
                                QStringLiteral(" · ") + QString::number(o.number("vote_count"));
                label.replace(u'\n', u' ');
                y += 4;
                // The 20 pixels match the two insets of 10 in an outlined button. A long option is
                // limited to the content's width and its label cut with an ellipsis.
                const QRect rect(0, y, std::min(width, textWidth(label, bf) + 20), kButtonHeight);
                _row.contentButtons.push_back(TileButton{rect, label, bf, true, !closed, {}});
                _row.contentButtons.back().prepare();
                _row.texts.append(label);
                // A closed poll still shows its options and counts, but without a target a click
                // on them finds nothing and the pointer does not change to a hand.
                if (!closed) contentTarget(MessageTile::Target::Kind::vote, rect, QString::number(o.number("id")));
                grow(rect.width());
                y += kButtonHeight;
            }
        }
        // The button is for readers of an urgent message who have not acknowledged it. It goes
        // away with the next layout once the flag is set, and the line above the body then says
        // so.
        if (values.flag("is_urgent") && !mine && !values.flag("acknowledged")) {
            gap();
            const QFont bf = font(12, 600);
            const QRect rect(0, y, textWidth(QStringLiteral("Acknowledge"), bf) + 20, kButtonHeight);
            _row.contentButtons.push_back(TileButton{rect, QStringLiteral("Acknowledge"), bf, true, true, {}});
            _row.contentButtons.back().prepare();
            _row.texts.append(QStringLiteral("Acknowledge"));
            contentTarget(MessageTile::Target::Kind::acknowledge, rect);
            grow(rect.width());
            y += kButtonHeight;
        }
        if (_c.compact && _c.desktop && showReceipt) {
            // Compact rows carry the receipt inside their content, while bubble rows put it in the
            // metadata line and skip this part. In a thread, marked by topLevel being false, the
            // members' last read reply is compared.
            if (auto text = MessageTile::receipt(message, _c.receiptMembers, _c.userId, !_c.topLevel)) {
                gap();
                const QFont f = font(10);
                _row.seen = *text == QLatin1String("Seen");
                // Row coordinates are set in finish(); keep the icon relative for now.
                _receiptIconRelative = QRect(0, y + (lineHeight(f) - 12) / 2, 12, 12);
                contentTarget(MessageTile::Target::Kind::receipt, QRect(0, y, 14 + textWidth(*text, f), lineHeight(f)));
                y = line(_row.contentLines, *text, f, 14, y, width - 14, TileInk::muted);
            }
        }
        y = translationBlock(message, y, width);
        const Json reactions = values.list("reactions");
        if (!reactions.empty()) {
            gap();
            int x = 0;
            int rowTop = y;
            const QFont pf = font(12);
            int shown = 0;
            for (const auto &reaction : reactions) {
                // No more than 60 entries are looked at. Entries without an emoji are skipped but
                // still count towards the limit.
                if (++shown > 60) break;
                const JsonValues r(reaction);
                const QString emoji = r.text("emoji").left(32);
                if (emoji.isEmpty()) continue;
                const QString text = emoji + u' ' + QString::number(r.number("count"));
                const int w = textWidth(text, pf) + 16;
                // Pills fill a line and then wrap. In a width of 200 with pills of 90, the second
                // starts at 94 and ends at 184; the third would start at 188, so it goes to x = 0
                // and 28 pixels further down. A pill wider than the content is placed anyway when
                // it is first on its line, without leaving an empty line before it.
                if (x > 0 && x + w > width) {
                    x = 0;
                    rowTop += kPillHeight + 4;
                }
                const QRect rect(x, rowTop, w, kPillHeight);
                TilePill pill{rect, text, r.flag("mine"), TileLine{text, rect, pf, TileInk::text, Qt::AlignCenter}};
                pill.label.prepare();
                _row.pills.push_back(std::move(pill));
                _row.texts.append(text);
                contentTarget(MessageTile::Target::Kind::reaction, rect, emoji);
                grow(rect.right() + 1);
                x += w + 4;
            }
            // rowTop is the last line's top, so the height covers all lines of pills and not just
            // the first.
            y = rowTop + kPillHeight;
        }
        return y;
    }

    // The translation under the body while it is shown and made for the body as it is now.
    int translationBlock(const Json &message, int y, int width) {
        const JsonValues values(message);
        const auto look = _tile.translationOf(values.number("id"));
        // The translation remembers the body it was made from. After an edit the two differ and
        // the old translation is no longer shown, although the caller may still hold it.
        if (!look || look->source != values.text("body")) return y;
        y += 10;
        _row.contentRules.push_back(QRect(0, y, width, 1));
        y += 9;
        const QFont head = font(_c.desktop ? 11 : 13, 600);
        const QString label = look->loading ? QStringLiteral("Translating…") : QStringLiteral("Translation");
        line(_row.contentLines, label, head, 0, y, width - 90, TileInk::muted);
        const QFont small = font(_c.desktop ? 11 : 13);
        const QString hide = QStringLiteral("Hide translation");
        const int hideWidth = textWidth(hide, small) + 8;
        // The button stands at the right edge on the same line as the label, which leaves 90
        // pixels for it. In a very narrow row the left edge stops at 0.
        const QRect hideRect(std::max(0, width - hideWidth), y - 2, hideWidth, lineHeight(head) + 4);
        _row.contentButtons.push_back(TileButton{hideRect, hide, small, false, true, {}});
        _row.contentButtons.back().prepare();
        _row.texts.append(hide);
        contentTarget(MessageTile::Target::Kind::hideTranslation, hideRect);
        y += lineHeight(head) + 4;
        // An error takes precedence over text and brings a retry button. While loading there is
        // just the heading, and otherwise the translated text follows as a paragraph.
        if (!look->error.isEmpty()) {
            const QFont f = font(_c.desktop ? 12 : 15);
            auto text = tile_text::layOut(look->error, f, width);
            _row.texts.append(look->error);
            const int h = text.height;
            grow(text.width);
            _row.contentParagraphs.push_back(TileParagraph{std::move(text), QPoint(0, y), TileInk::red});
            y += h + 4;
            const QFont bf = font(12, 600);
            const QString retry = QStringLiteral("Retry translation");
            const QRect rect(0, y, textWidth(retry, bf) + 20, kButtonHeight);
            _row.contentButtons.push_back(TileButton{rect, retry, bf, true, true, {}});
            _row.contentButtons.back().prepare();
            _row.texts.append(retry);
            contentTarget(MessageTile::Target::Kind::retryTranslation, rect);
            y += kButtonHeight;
        } else if (!look->loading) {
            const QFont f = font(_c.desktop ? 13 : 17);
            auto text = tile_text::layOut(look->text, f, width);
            _row.texts.append(look->text);
            const int h = text.height;
            grow(text.width);
            _row.contentParagraphs.push_back(TileParagraph{std::move(text), QPoint(0, y), TileInk::text});
            y += h;
        }
        return y;
    }

    int bodyBlock(const Json &message, const QString &body, int y, int width) {
        const JsonValues values(message);
        // A row without an entry shows one part. The count is kept by row key in the shared state,
        // so a message that was opened further stays open when it is laid out again.
        const int parts = _row.shared ? std::max(1, _row.shared->parts.value(_row.key, 1)) : 1;
        bool cut = false;
        const QString shown = tileBodyPart(body, parts, cut);
        // Mentions are worked in after the cut, so the limits count the characters as written in
        // the body and a cut cannot fall inside the text added for a mention.
        const QString source = message_mentions::messageWithMentions(shown, values.list("mention_people"));
        _row.document = std::make_shared<markdown::Document>(markdown::parse(source));
        markdown::PaintOptions options;
        options.body = theme::TextStyle{.size = _c.desktop ? 13.0 : 17.0, .height = 1.4};
        options.textColor = _look.color(_look.colors.onSurface);
        options.linkColor = _look.color(_look.colors.primary);
        options.mutedColor = _look.muted();
        options.outlineColor = _look.outline();
        options.codeInlineBackground = _look.color(_look.colors.surfaceContainerHighest);
        options.dark = _look.brightness == theme::Brightness::Dark;
        options.desktop = _c.desktop;
        options.textScale = _scale;
        const QString workspace = _c.workspace;
        options.imageSize = [workspace](const markdown::Block &image, int w) -> std::optional<QSize> {
            // Only the workspace's own files show as attachments; any other host stays a link, so
            // a message cannot make the client fetch from a server of the sender's choosing.
            const auto url = tileResolveLink(image.url, workspace);
            if (!url || !tileSameOrigin(*url, workspace)) return std::nullopt;
            return RowAttachments::textMediaSize(image.url, w);
        };
        std::shared_ptr<MessageTile::Shared> shared = _row.shared;
        const QString key = _row.key;
        const MessageTile *tile = &_tile;
        const theme::Brightness brightness = _look.brightness;
        options.codeSpans = [shared, key, tile, brightness](const QString &code, const QString &language)
            -> std::optional<QList<QTextLayout::FormatRange>> {
            // Code in a language without highlighting keeps its plain look, and no request is made
            // for it.
            if (!shared || !syntax_text::highlighted(code, language)) return std::nullopt;
            // The zero character separates language and code. Without it the end of one could be
            // mistaken for the start of the other, and two different pairs could share one entry.
            const QString tokenKey = syntax_text::languageName(language) + QChar(0) + code;
            // The row registers before the lookup, so it is among those told when tokens arrive,
            // even if another row with the same code made the request.
            shared->codeUsers[tokenKey].insert(key);
            const auto found = shared->tokens.constFind(tokenKey);
            if (found != shared->tokens.constEnd()) {
                if (!*found) return std::nullopt;
                return syntax_text::codeSpans(**found, brightness);
            }
            // The empty entry goes in before the request. Further rows and layouts with the same
            // code then see that it was asked for, and do not ask a second time.
            shared->tokens.insert(tokenKey, std::nullopt);
            QPointer<const MessageTile> guard(tile);
            // The answer may come after the tile is gone. A strong reference here would keep the
            // caches alive for that long; the weak one and the guard let the callback find out and
            // stop.
            std::weak_ptr<MessageTile::Shared> weak = shared;
            CodeHighlighter::instance()->highlight(
                code, language, const_cast<MessageTile *>(tile),
                [weak, guard, tokenKey](std::optional<syntax_highlight::Tokens> tokens) {
                    auto alive = weak.lock();
                    if (!alive || !guard || !tokens) return;
                    // The tokens are stored before the rows are told, so the layout this triggers
                    // already finds them. Taking the key list empties it, and the rows still in
                    // use enter themselves again as they are laid out. An answer without tokens
                    // never gets here, and the code stays plain.
                    alive->tokens.insert(tokenKey, std::move(tokens));
                    for (const QString &user : alive->codeUsers.take(tokenKey))
                        Q_EMIT const_cast<MessageTile *>(guard.data())->rowInvalidated(user);
                });
            return std::nullopt;
        };
        _row.body = std::make_unique<markdown::PaintedMarkdown>(*_row.document, width, options);
        _row.bodyAt = QPoint(0, y);
        _row.texts.append(_row.body->plainText());
        // The body starts at x = 0 of the content, so moving its boxes down by y is enough to
        // bring them into content coordinates.
        for (const auto &button : _row.body->copyButtons())
            contentTarget(MessageTile::Target::Kind::copyCode, button.box.translated(0, y).toAlignedRect(), button.code);
        for (const auto &image : _row.body->images()) {
            // The image's name comes from its alternative text, then its title, and "Image" when
            // both are empty.
            QString name = image.block->inlines.isEmpty() ? image.block->title : markdown::plainText(image.block->inlines);
            if (name.isEmpty()) name = QStringLiteral("Image");
            if (!_row.shared || !_row.shared->attachments) break;
            auto item = _row.shared->attachments->textMedia(image.block->url, name, _row.key,
                                                            {.workspace = _c.workspace, .width = width, .textScale = _scale});
            item.rect = image.box.translated(0, y);
            // The size is read before the item is added, which makes it the index the item is
            // about to get. Adding it first would point each target one place too far.
            for (const auto &part : tile_attachments::targets(item))
                contentTarget(MessageTile::Target::Kind::attachment, part.rect, tileAttachmentValue(true, _row.textMedia.size(), part.part));
            _row.textMedia.push_back(std::move(item));
        }
        grow(_row.body->naturalWidth());
        y += _row.body->height();
        if (cut) {
            const QFont bf = font(12, 600);
            // Stands below the shown part when text was left out. activate() raises the stored
            // count of parts by one and has the row laid out again.
            const QRect rect(0, y + 4, textWidth(QStringLiteral("Show more"), bf) + 12, 24);
            _row.contentButtons.push_back(TileButton{rect, QStringLiteral("Show more"), bf, false, true, {}});
            _row.contentButtons.back().prepare();
            _row.texts.append(QStringLiteral("Show more"));
            contentTarget(MessageTile::Target::Kind::showMore, rect);
            grow(rect.width());
            y = rect.bottom() + 1;
        }
        return y;
    }

public:
    // Moves the content's targets into row coordinates.
    void finish() {
        // Runs after build(), when contentAt is final. Content targets follow the row's own, and
        // links come last, so a link wins a hit test over whatever lies beneath it. A target is
        // copied before it is moved, which leaves the collected list as it was.
        for (auto target : _contentTargets) {
            target.rect.translate(_row.contentAt);
            _row.targets.push_back(target);
        }
        if (_receiptIconRelative.isValid()) _row.receiptIcon = _receiptIconRelative.translated(_row.contentAt);
        // Links of the body, for hover and keyboard users: where each first shows.
        if (_row.body) {
            for (const QString &link : _row.body->linkTargets()) {
                const QRect rect = _row.body->linkRect(link).toAlignedRect().translated(_row.contentAt + _row.bodyAt);
                if (rect.isValid()) _row.targets.push_back({MessageTile::Target::Kind::link, rect, link});
            }
        }
    }

private:
    TileRow &_row;
    const MessageTile::Context &_c;
    const theme::Theme &_look;
    qreal _scale;
    const MessageTile &_tile;
    int _naturalWidth = 0;
    std::vector<MessageTile::Target> _contentTargets;
    QRect _receiptIconRelative;
};

} // namespace

MessageTile::MessageTile(QObject *parent) : MessageRowDelegate(parent), _shared(std::make_shared<Shared>()) {
    // Made as a child of the tile, which therefore destroys it. Its signals carry row keys and are
    // passed straight on as the tile's own.
    _shared->attachments = new RowAttachments(this);
    connect(_shared->attachments, &RowAttachments::repaintRow, this, &MessageRowDelegate::repaintRequested);
    connect(_shared->attachments, &RowAttachments::relayoutRow, this, &MessageRowDelegate::rowInvalidated);
    auto repaintUsers = [this](const QString &address) {
        // value() returns a copy of the set. A slot may lay rows out at once and add keys to the
        // hash, which would disturb a loop over the set inside it. The failure handler below
        // relies on the same copy.
        for (const QString &key : _shared->pictureUsers.value(address))
            Q_EMIT repaintRequested(key);
    };
    connect(&_shared->pictures, &ImageCache::loaded, this, repaintUsers);
    // A sticker that cannot be loaded is replaced by a line of text: its rows are laid out again.
    connect(&_shared->pictures, &ImageCache::failed, this, [this](const QString &address) {
        for (const QString &key : _shared->pictureUsers.value(address))
            Q_EMIT rowInvalidated(key);
    });
    connect(&_shared->avatars, &ImageCache::loaded, this,
            [repaintUsers](const QString &address) { repaintUsers(QStringLiteral("avatar:") + address); });
}

MessageTile::~MessageTile() = default;

void MessageTile::setSession(Session *session) {
    // Session goes to the attachments, and all layouts are then made again, since what was laid
    // out for the files may depend on it.
    _shared->attachments->setSession(session);
    Q_EMIT layoutsInvalidated();
}

RowAttachments *MessageTile::attachments() const { return _shared->attachments; }

void MessageTile::setContext(Context context) {
    const Context before = std::exchange(_context, std::move(context));
    // What changes often (receipts as people read, the unread divider, the window's target) lays
    // out only the rows it touches; anything else every row.
    Context rest = before;
    rest.receiptMembers = _context.receiptMembers;
    rest.firstUnreadId = _context.firstUnreadId;
    rest.highlightedId = _context.highlightedId;
    // These are the fields that can alter any row. If one of them differs, single rows are not
    // enough and everything is laid out again.
    const bool onlyRows = rest.userId == _context.userId && rest.userAvatarUrl == _context.userAvatarUrl &&
                          rest.workspace == _context.workspace && rest.canManage == _context.canManage &&
                          rest.canPost == _context.canPost && rest.member == _context.member &&
                          rest.topLevel == _context.topLevel && rest.compact == _context.compact &&
                          rest.desktop == _context.desktop && rest.translationAvailable == _context.translationAvailable &&
                          rest.defaultReaction == _context.defaultReaction && rest.parentId == _context.parentId;
    const QString receiptBefore = _receiptKey;
    // Run after the new context is in place, since a different user id can move the receipt to
    // another row. If the row does change, this call already reports both the old one and the new
    // one.
    refreshReceiptRow();
    if (!onlyRows || !_model || !_messageAt) {
        Q_EMIT layoutsInvalidated();
        return;
    }
    // Needed just when the receipt stayed on its row but the readers changed, for example from
    // "Delivered" to "Seen". In the other case refreshReceiptRow has already reported it, and a
    // second signal would repeat the work.
    if (before.receiptMembers != _context.receiptMembers && !_receiptKey.isEmpty() && _receiptKey == receiptBefore)
        Q_EMIT rowInvalidated(_receiptKey);
    // Both old and new ids are gathered, because a mark has to vanish from one row and appear on
    // another. If the highlight moves from message 7 to 9, both rows are laid out again.
    QSet<int64_t> ids;
    for (const auto &id : {before.firstUnreadId, _context.firstUnreadId, before.highlightedId, _context.highlightedId}) {
        if (id) ids.insert(*id);
    }
    if (before.firstUnreadId == _context.firstUnreadId && before.highlightedId == _context.highlightedId) ids.clear();
    if (ids.isEmpty()) return;
    // Ids are turned into rows by walking the model, which is done just when one of the two marks
    // moved.
    for (int row = 0; row < _model->rowCount(); ++row) {
        const Json *message = _messageAt(row);
        if (message && ids.contains(JsonValues(*message).number("id"))) Q_EMIT rowInvalidated(keyOf(_model->index(row, 0)));
    }
}

void MessageTile::setModel(QAbstractItemModel *model, int keyRole) {
    // Drops every connection from the old model to this tile, so a model that lives on elsewhere
    // cannot trigger layouts here.
    if (_model) disconnect(_model, nullptr, this, nullptr);
    _model = model;
    _keyRole = keyRole;
    if (!model) return;
    // Each handler reports the row after the change, which may gain or lose its block start or day
    // divider. Inserting rows 3 to 5 gives row 6; after removing rows from 3 on, the row that
    // followed them is now row 3 itself. The changed rows themselves are not reported from here.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int, int last) { modelChanged(last + 1, last + 1); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int) { modelChanged(first, first); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &bottom) { modelChanged(bottom.row() + 1, bottom.row() + 1); });
    // After a move or reset the neighbours of many rows may differ, so all layouts are dropped
    // instead of working out which ones.
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] {
        refreshReceiptRow();
        Q_EMIT layoutsInvalidated();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        refreshReceiptRow();
        Q_EMIT layoutsInvalidated();
    });
    refreshReceiptRow();
}

void MessageTile::setMessageSource(MessageAt source) {
    _messageAt = std::move(source);
    refreshReceiptRow();
}

void MessageTile::setPendingRows(MessageRowDelegate *pending) {
    // The former delegate is disconnected first, then the new one's signals are joined to the
    // tile's. The list can so listen to one delegate, though some rows come from another.
    if (_pending) disconnect(_pending, nullptr, this, nullptr);
    _pending = pending;
    if (!pending) return;
    connect(pending, &MessageRowDelegate::rowInvalidated, this, &MessageRowDelegate::rowInvalidated);
    connect(pending, &MessageRowDelegate::repaintRequested, this, &MessageRowDelegate::repaintRequested);
    connect(pending, &MessageRowDelegate::layoutsInvalidated, this, &MessageRowDelegate::layoutsInvalidated);
}

// Returns a borrowed pointer from the message source, or null without a source or a valid index.
// Callers test it before each use and copy out what they need for later.
const Json *MessageTile::messageOf(const QModelIndex &index) const {
    if (!index.isValid() || !_messageAt) return nullptr;
    return _messageAt(index.row());
}

QString MessageTile::keyOf(const QModelIndex &index) const { return index.data(_keyRole).toString(); }

Json MessageTile::gallery() const {
    // Files are listed in row order across all loaded messages, so a viewer opened on one file can
    // move on to those of the rows around it. Without a model or source the array is empty.
    Json files = Json::array();
    if (!_model || !_messageAt) return files;
    for (int row = 0; row < _model->rowCount(); ++row) {
        const Json *message = _messageAt(row);
        // Queued entries and deleted messages show no files of the server's to page through.
        if (!message || JsonValues(*message).flag("_pending") || JsonValues(*message).flag("deleted")) continue;
        for (const Json &file : JsonValues(*message).list("attachments")) files.push_back(file);
    }
    return files;
}

// A row's block start and day divider follow the row before it: when that one changes, the row
// after it is laid out again. The receipt moves to the user's newest message.
void MessageTile::modelChanged(int first, int last) {
    if (_model) {
        // The handlers pass the row after the change, which may lie past the end when the change
        // was at the bottom. The bound by rowCount() makes that case do nothing.
        for (int row = first; row <= last && row < _model->rowCount(); ++row) {
            const QString key = keyOf(_model->index(row, 0));
            if (!key.isEmpty()) Q_EMIT rowInvalidated(key);
        }
    }
    refreshReceiptRow();
}

void MessageTile::refreshReceiptRow() {
    QString key;
    if (_model && _messageAt && _context.userId > 0) {
        // Searching from the bottom finds the user's newest message first and stops there. Entries
        // still waiting to be sent are passed over, so the receipt stays on the last one that was
        // sent.
        for (int row = _model->rowCount() - 1; row >= 0; --row) {
            const Json *message = _messageAt(row);
            if (!message || JsonValues(*message).flag("_pending")) continue;
            if (tileAuthorId(*message) == _context.userId) {
                key = keyOf(_model->index(row, 0));
                break;
            }
        }
    }
    if (key == _receiptKey) return;
    // The new key is stored before the signals go out, because layout() compares a row's key with
    // it. Signalling first could lay the old row out with the receipt still on it.
    const QString before = std::exchange(_receiptKey, key);
    if (!before.isEmpty()) Q_EMIT rowInvalidated(before);
    if (!key.isEmpty()) Q_EMIT rowInvalidated(key);
}

std::shared_ptr<const MessageRowLayout> MessageTile::layout(const QModelIndex &index, int width,
                                                            const QWidget *view) const {
    const Json *found = messageOf(index);
    // A row whose message is absent or no object is laid out from an empty object. It is static
    // because the reference to it is used for the rest of the call.
    static const Json kEmpty = Json::object();
    const Json &message = found && found->is_object() ? *found : kEmpty;
    // Rows waiting to be sent are left to the pending delegate, whose layouts are not TileRows.
    // rowEvent recognises them by that, and rowKeyEvent by the same flag as here.
    if (_pending && JsonValues(message).flag("_pending")) return _pending->layout(index, width, view);
    auto row = std::make_shared<TileRow>();
    row->key = keyOf(index);
    {
        const QString kind = JsonValues(message).text("type");
        const bool selectable = !JsonValues(message).flag("deleted") && kind != QLatin1String("system") &&
                                kind != QLatin1String("call");
        // A zero id marks a row that cannot be picked in selection mode: it paints no check box
        // and a click on it toggles nothing.
        row->messageId = selectable ? JsonValues(message).number("id") : 0;
    }
    row->shared = _shared;
    row->desktop = _context.desktop;
    const Json *previous = index.row() > 0 && _messageAt ? _messageAt(index.row() - 1) : nullptr;
    if (previous && !previous->is_object()) previous = nullptr;
    const JsonValues values(message);
    bool starts = chat_display::startsMessageBlock(message, previous);
    if (_context.parentId) {
        const int64_t parent = *_context.parentId;
        // In a thread the parent message and the first reply after it each start a block.
        // Otherwise a reply by the parent's own author could be joined to the parent without a
        // name.
        if (values.number("id") == parent || (previous && JsonValues(*previous).number("id") == parent)) starts = true;
    }
    const bool unread = _context.firstUnreadId && *_context.firstUnreadId == values.number("id");
    TileBuilder builder(*row, _context, view, *this);
    // The receipt shows on the row whose key was found by refreshReceiptRow; the test for an empty
    // key stops rows without one from matching when there is no such row. The width is kept at 120
    // or more, so the sums in the builder do not go below zero.
    builder.build(message, previous, starts, !row->key.isEmpty() && row->key == _receiptKey, startsDay(message, previous),
                  unread, std::max(120, width));
    builder.finish();
    return row;
}

QList<MessageTile::Target> MessageTile::targets(const MessageRowLayout &layout) {
    const TileRow *row = tileRow(layout);
    if (!row) return {};
    // The targets are copied out, so the result stays valid after the layout is released. A
    // foreign layout gives an empty list.
    return QList<Target>(row->targets.begin(), row->targets.end());
}

QStringList MessageTile::texts(const MessageRowLayout &layout) {
    const TileRow *row = tileRow(layout);
    return row ? row->texts : QStringList();
}

QString MessageTile::copyText(const QModelIndex &index, const MessageRowLayout &layout) const {
    const TileRow *row = tileRow(layout);
    // A selection counts only if it belongs to this row and is not empty, and its text is read
    // from the laid out body. In the remaining cases the whole body is copied in its source form,
    // with its formatting marks.
    if (row && row->body && _shared->selectionKey == row->key && !_shared->selection.empty())
        return row->body->text(_shared->selection);
    const Json *message = messageOf(index);
    return message ? JsonValues(*message).text("body") : QString();
}

// ---- texts ----

std::optional<QDate> MessageTile::localDay(const Json &message) {
    const auto at = tileCreatedAt(message);
    if (!at) return std::nullopt;
    return at->date();
}

bool MessageTile::startsDay(const Json &message, const Json *previous) {
    const auto day = localDay(message);
    if (!day) return false;
    // A previous row without a readable date counts like no previous row, and the divider is
    // shown.
    const auto before = previous ? localDay(*previous) : std::nullopt;
    return !before || *before != *day;
}

QString MessageTile::timestamp(const Json &message) {
    const auto at = tileCreatedAt(message);
    return at ? date_skeleton::format(*at, QStringLiteral("jm")) : QString();
}

QString MessageTile::dayLabel(const QDate &day) { return date_skeleton::format(day, QStringLiteral("yMMMEd")); }

QString MessageTile::metadata(const Json &message, bool withTime) {
    const JsonValues values(message);
    QStringList parts;
    if (withTime) {
        const QString time = timestamp(message);
        if (!time.isEmpty()) parts.append(time);
    }
    const Json &edited = values.value("edited_at");
    // Whatever value edited_at has, the mark is shown unless it is null. With the time, the edit
    // and the saved flag all present the line has three parts; parts that are absent leave no
    // separator behind.
    if (!edited.is_null()) parts.append(QStringLiteral("edited"));
    if (values.flag("saved")) parts.append(QStringLiteral("saved"));
    return parts.join(QStringLiteral(" · "));
}

QString MessageTile::callLine(const Json &message) {
    const JsonValues call(JsonValues(message).value("call"));
    QString out = call.flag("is_video") ? QStringLiteral("Video") : QStringLiteral("Voice");
    out += QStringLiteral(" call · ");
    if (call.flag("answered")) {
        // A negative duration is treated as zero, and whole minutes are not turned into hours:
        // 3600 seconds read "60m 0s".
        const int64_t seconds = std::max<int64_t>(0, call.number("duration_seconds"));
        out += QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    } else {
        const QString status = call.text("status");
        out += status.isEmpty() ? QStringLiteral("Ended") : status;
    }
    return out;
}

QString MessageTile::mustReadLine(const Json &message, bool mine) {
    const JsonValues values(message);
    QString out = QStringLiteral("Must read");
    if (mine) {
        out += QStringLiteral(" · ") + QString::number(values.number("ack_count")) + QStringLiteral(" acknowledged");
    } else if (values.flag("acknowledged")) {
        out += QStringLiteral(" · Acknowledged");
    }
    return out;
}

std::optional<QString> MessageTile::receipt(const Json &message, const Json &members, int64_t userId, bool thread) {
    const JsonValues values(message);
    if (values.flag("deleted")) return std::nullopt;
    const int64_t id = values.number("id");
    int others = 0;
    int seen = 0;
    if (members.is_array()) {
        for (const auto &member : members) {
            const JsonValues m(member);
            int64_t reader = m.number("user_id");
            // Falls back to the entry's own id when it has no positive user_id. Without this the
            // user might not be recognised in such a list and would be counted among the readers.
            if (reader < 1) reader = m.number("id");
            if (reader == userId) continue;
            ++others;
            if (m.number(thread ? "last_read_reply_id" : "last_read_message_id") >= id) ++seen;
        }
    }
    // Nobody else in the list means nothing to report, so no receipt is shown. This comes first
    // because otherwise 0 of 0 would count as "Seen".
    if (others == 0) return std::nullopt;
    if (seen == others) return QStringLiteral("Seen");
    if (seen > 0) return QStringLiteral("Seen by %1 of %2").arg(seen).arg(others);
    return QStringLiteral("Delivered");
}

QString MessageTile::repliesLabel(int64_t count) {
    if (count <= 0) return {};
    return QString::number(count) + (count == 1 ? QStringLiteral(" reply") : QStringLiteral(" replies"));
}

QString MessageTile::accessibleText(const Json &message) {
    const JsonValues values(message);
    QString name = JsonValues(values.obj("author")).text("name");
    const QString type = values.text("type");
    if (type == QLatin1String("call")) return callLine(message);
    if (type == QLatin1String("system")) return values.text("body");
    if (name.isEmpty()) name = QStringLiteral("Unknown");
    // The spoken body is limited to 500 UTF-16 units, so a very long message does not hold up
    // someone moving through the list. System and call rows have returned before this with their
    // own text.
    const QString body = values.flag("deleted") ? QStringLiteral("Message deleted") : values.text("body").left(500);
    QStringList parts{name, body};
    const QString meta = metadata(message, true);
    if (!meta.isEmpty()) parts.append(meta);
    return parts.join(QStringLiteral(", "));
}

QList<MessageActionItem> MessageTile::actionItems(const Json &message) const {
    // Ownership is decided here by the same test as in the layout, then given to the permissions
    // together with the context's rights. The catalogue turns those into the list of actions, so
    // menu and buttons follow one set of rules.
    const bool mine = _context.userId > 0 && tileAuthorId(message) == _context.userId;
    const MessagePermissions permissions(message, mine, _context.canManage, _context.member, _context.canPost,
                                         _context.topLevel);
    return message_action_catalogue::items(permissions, _context.translationAvailable);
}

QList<MessageActionItem> MessageTile::desktopActions(const Json &message) const {
    if (JsonValues(message).flag("deleted")) return {};
    return message_action_catalogue::moreActions(actionItems(message));
}

// ---- events ----

namespace {

const MessageTile::Target *tileTargetAt(const TileRow &row, const QPoint &point) {
    // Later targets lie over earlier ones (a link over its body): search from the end.
    for (auto it = row.targets.rbegin(); it != row.targets.rend(); ++it) {
        if (it->rect.contains(point)) return &*it;
    }
    return nullptr;
}

// The author's avatar of a row where it is painted (a sticky one slides down its block), in the
// row's coordinates; empty when the row shows none.
QRect tilePaintedAvatar(const TileRow &row, const QRect &rect) {
    if (!row.avatar.isValid()) return {};
    QRect avatar = row.avatar;
    // The top edge is summed from the same two values as in TileRow::paint, in the view's
    // coordinates, and the result is then used relative to the row. If the sums differed, the
    // pointer would find the avatar beside its picture.
    if (row.stickyAvatar) avatar.translate(0, int(sticky_avatar::offset(rect.top() + avatar.top(), row.blockHeight, avatar.height())));
    return avatar;
}

// The tile and part an attachment target names; none when the row holds no such tile.
const tile_attachments::Item *tileAttachmentOf(const TileRow &row, const QString &value, tile_attachments::Part &part) {
    const qsizetype colon = value.indexOf(u':');
    // For "a2:download" the colon is at 2 and the index is the one digit between. A colon before
    // position 2 leaves no room for an index, as in "a:open", and the value is refused.
    if (value.size() < 2 || colon < 2) return nullptr;
    bool ok = false;
    const qsizetype index = value.mid(1, colon - 1).toLongLong(&ok);
    const auto &items = value.at(0) == u't' ? row.textMedia : row.attachments;
    // The index is checked against the row at hand, since the target may be older than this
    // layout. A part name other than download or play counts as open.
    if (!ok || index < 0 || index >= qsizetype(items.size())) return nullptr;
    const QStringView name = QStringView(value).mid(colon + 1);
    part = name == u"download" ? tile_attachments::Part::Download
           : name == u"play"   ? tile_attachments::Part::Play
                               : tile_attachments::Part::Open;
    return &items[size_t(index)];
}

// Opens, plays or downloads a file of the row, as a click on that part does.
void tileActivatePart(MessageTile::Shared &shared, const MessageTile::Context &context, const TileRow &row,
                      const tile_attachments::Item &item, tile_attachments::Part part, const QModelIndex &index,
                      const Json &message, Json gallery, QWidget *view) {
    if (!shared.attachments) return;
    RowAttachments::OpenContext open;
    // The list of files is moved in, and the conversation is set just when the message names a
    // positive one. contentAt is passed along because the item's rectangle is relative to the
    // content.
    open.gallery = std::move(gallery);
    if (const int64_t conversation = JsonValues(message).number("conversation_id"); conversation > 0) open.conversation = conversation;
    open.parent = context.parentId;
    open.canPost = context.canPost;
    shared.attachments->activate(item, part, row.contentAt, row.key, index, view, open);
}

bool tileOnBody(const TileRow &row, const QPoint &point) {
    if (!row.body) return false;
    // The body's natural width is used, not the width of the column. The empty space to the right
    // of a short text is therefore not part of the body: it shows no text cursor and starts no
    // selection.
    const QRect box(row.contentAt + row.bodyAt, QSize(std::max(row.body->naturalWidth(), 1), row.body->height()));
    return box.contains(point);
}

} // namespace

void MessageTile::openLink(const QString &href) {
    // Mentions are links too, so a link may lead to a person or to a web address. The tile opens
    // nothing itself; it signals what was asked for and leaves the rest to its owner.
    const auto target = message_mentions::linkTarget(href, _context.workspace);
    switch (target.kind) {
    case message_mentions::LinkTarget::Kind::person:
        Q_EMIT personRequested(target.personId);
        break;
    case message_mentions::LinkTarget::Kind::web:
        Q_EMIT linkRequested(target.url);
        break;
    case message_mentions::LinkTarget::Kind::none:
        break; // file:, custom schemes and the like are never opened
    }
}

void MessageTile::activate(const Target &target, const QModelIndex &index, QWidget *view) {
    const Json *message = messageOf(index);
    // The id is 0 when the row has no message, and most signals below carry it along.
    const qint64 id = message ? JsonValues(*message).number("id") : 0;
    switch (target.kind) {
    case Target::Kind::attachment:
        break; // the attachments' own parts: handled where the row is known
    case Target::Kind::link:
    case Target::Kind::recording:
    case Target::Kind::preview:
        openLink(target.value);
        break;
    case Target::Kind::quote:
        Q_EMIT actionRequested(QStringLiteral("jump-quote"), id);
        break;
    case Target::Kind::replies:
        Q_EMIT actionRequested(QStringLiteral("thread"), id);
        break;
    case Target::Kind::acknowledge:
        Q_EMIT actionRequested(QStringLiteral("ack"), id);
        break;
    case Target::Kind::reaction:
        // Without the right to post, a click on a reaction is accepted but has no effect.
        if (_context.canPost) Q_EMIT actionRequested(QStringLiteral("react:") + target.value, id);
        break;
    case Target::Kind::vote:
        Q_EMIT voteRequested(id, target.value.toLongLong());
        break;
    case Target::Kind::person:
        // An author without an id gives 0 here, and no profile is asked for.
        if (target.value.toLongLong() > 0) Q_EMIT personRequested(target.value.toLongLong());
        break;
    case Target::Kind::copyCode:
        QGuiApplication::clipboard()->setText(target.value);
        break;
    case Target::Kind::showMore: {
        const QString key = keyOf(index);
        // A row not opened yet counts as showing one part, so the first press stores 2. The row is
        // then laid out again and cuts the body at twice the limits.
        _shared->parts[key] = std::max(1, _shared->parts.value(key, 1)) + 1;
        Q_EMIT rowInvalidated(key);
        break;
    }
    case Target::Kind::time:
        break;
    case Target::Kind::receipt:
        Q_EMIT receiptClicked(id, target.rect, view);
        break;
    case Target::Kind::hideTranslation:
        Q_EMIT translationHideRequested(id);
        break;
    case Target::Kind::retryTranslation:
        Q_EMIT translationRetryRequested(id);
        break;
    }
}

void MessageTile::setSelection(bool selecting, const QList<int64_t> &selected) {
    const QSet<int64_t> ids(selected.begin(), selected.end());
    // Setting the same state again does nothing. Without this test each repeated call would throw
    // away all layouts.
    if (_shared->selectionMode == selecting && _shared->selectedIds == ids) return;
    _shared->selectionMode = selecting;
    _shared->selectedIds = ids;
    // Rows paint their boxes from the shared state: the rows in view are painted afresh.
    Q_EMIT layoutsInvalidated();
}

bool MessageTile::selectionMode() const {
    return _shared->selectionMode;
}

std::optional<MessageTile::TranslationLook> MessageTile::translationOf(int64_t messageId) const {
    return _translationAt ? _translationAt(messageId) : std::nullopt;
}

void MessageTile::showMenu(const QModelIndex &index, QWidget *view, const QPoint &globalPos) {
    const Json *message = messageOf(index);
    if (!message || !view) return;
    const QString type = JsonValues(*message).text("type");
    // Deleted, system, call and waiting messages have no menu. The right click that led here is
    // still reported as handled by the caller.
    if (JsonValues(*message).flag("deleted") || type == QLatin1String("system") || type == QLatin1String("call") ||
        JsonValues(*message).flag("_pending"))
        return;
    const qint64 id = JsonValues(*message).number("id");
    auto *menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Message actions"));
    for (const auto &item : actionItems(*message)) {
        QAction *action = menu->addAction(item.label);
        // The action's id and the message's id are captured by value. The menu stays open while
        // the program runs on, and the pointer to the message may be stale by the time an entry is
        // chosen.
        connect(action, &QAction::triggered, this, [this, actionId = item.id, id] { Q_EMIT actionRequested(actionId, id); });
    }
    menu->popup(globalPos);
}

bool MessageTile::rowEvent(QEvent *event, const QModelIndex &index, const MessageRowLayout &layout, const QRect &rect,
                           QWidget *view) {
    const TileRow *row = tileRow(layout);
    // A layout of another type comes from the pending delegate, which then handles the event.
    if (!row) return _pending ? _pending->rowEvent(event, index, layout, rect, view) : false;
    auto *mouse = dynamic_cast<QMouseEvent *>(event);
    if (!mouse) return false;
    // Targets are stored relative to the row, so the pointer's position is moved there once.
    // Rectangles sent out in signals are moved back by the same corner.
    const QPoint point = mouse->position().toPoint() - rect.topLeft();
    const Target *target = tileTargetAt(*row, point);
    // A sticky avatar slides down its block: it answers where it is painted, not where it was laid out.
    std::optional<Target> slidAvatar;
    if (row->stickyAvatar && row->avatar.isValid()) {
        const QRect painted = tilePaintedAvatar(*row, rect);
        // The laid out target is looked up for the author's id it carries. The painted one gets a
        // copy with the shifted rectangle, kept in a local that lives as long as the pointer to
        // it.
        const auto laidOut = std::find_if(row->targets.begin(), row->targets.end(), [row](const Target &one) {
            return one.kind == Target::Kind::person && one.rect == row->avatar;
        });
        if (painted.contains(point) && laidOut != row->targets.end()) {
            slidAvatar = Target{Target::Kind::person, painted, laidOut->value};
            target = &*slidAvatar;
        } else if (target && target->kind == Target::Kind::person && target->rect == row->avatar) {
            // The place where the avatar was laid out stops answering once the avatar has slid
            // away from it.
            target = nullptr;
        }
    }
    const Json *message = messageOf(index);
    if (_shared->selectionMode) {
        // In selection mode a left click anywhere on a selectable row toggles it, and links,
        // buttons and files do not react. Presses and double clicks are swallowed, while moves are
        // reported as not handled.
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && row->messageId > 0) {
            Q_EMIT selectionToggled(row->messageId);
        }
        return event->type() != QEvent::MouseMove;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QRect avatar = tilePaintedAvatar(*row, rect);
        // The avatar counts as hovered only while no button is down, so a drag across it does not
        // bring anything up. Moving elsewhere on the row sends id 0 and an empty rectangle.
        const bool onAvatar = mouse->buttons() == Qt::NoButton && message && avatar.contains(point);
        Q_EMIT avatarHovered(onAvatar ? tileAuthorId(*message) : 0, onAvatar ? avatar.translated(rect.topLeft()) : QRect(), view);
        // While text is being selected in this row the move extends the selection and goes no
        // further, so neither cursor nor tooltip changes. A position outside the text that gives
        // no valid place leaves the end where it was.
        if (_shared->selecting && _shared->selectionKey == row->key && row->body && (mouse->buttons() & Qt::LeftButton)) {
            const auto at = row->body->positionAt(QPointF(point - row->contentAt - row->bodyAt));
            if (at.valid()) {
                _shared->selection.to = at;
                Q_EMIT repaintRequested(row->key);
            }
            return true;
        }
        hoverPart(row->key, message, target, rect.topLeft(), view);
        if (view) {
            // Targets show a hand and the body a text cursor. The time target is left out of the
            // first case because a click on it does nothing.
            if (target && target->kind != Target::Kind::time) {
                view->setCursor(Qt::PointingHandCursor);
            } else if (tileOnBody(*row, point)) {
                view->setCursor(Qt::IBeamCursor);
            } else {
                view->unsetCursor();
            }
            QString tip;
            if (target && target->kind == Target::Kind::link) {
                // The tooltip shows the address a link leads to after it was resolved, so the
                // reader can compare it with the link's text. A link that will not be opened shows
                // its raw value.
                const auto resolved = message_mentions::linkTarget(target->value, _context.workspace);
                tip = resolved.kind == message_mentions::LinkTarget::Kind::web ? resolved.url.toString()
                      : resolved.kind == message_mentions::LinkTarget::Kind::person ? QStringLiteral("Open profile")
                                                                                    : target->value;
            } else if (target && target->kind == Target::Kind::time) {
                tip = target->value;
            } else if (target && target->kind == Target::Kind::attachment) {
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target->value, part))
                    tip = tile_attachments::partLabel(*item, part, _shared->attachments->downloading(item->key));
            } else if (target && target->kind == Target::Kind::preview) {
                const auto resolved = tileResolveLink(target->value, _context.workspace);
                tip = resolved ? resolved->toString() : QString();
            }
            if (!tip.isEmpty()) {
                QToolTip::showText(mouse->globalPosition().toPoint(), tip, view, target->rect.translated(rect.topLeft()));
            } else {
                QToolTip::hideText();
            }
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        if (mouse->button() == Qt::RightButton) {
            // A right click on a reaction pill asks who reacted; elsewhere it opens the actions.
            if (target && target->kind == Target::Kind::reaction && message) {
                Q_EMIT reactionDetailsRequested(JsonValues(*message).number("id"), target->value,
                                                target->rect.translated(rect.topLeft()), view);
                return true;
            }
            showMenu(index, view, mouse->globalPosition().toPoint());
            return true;
        }
        if (mouse->button() != Qt::LeftButton) return false;
        // A new press clears the selection of any row.
        if (!_shared->selectionKey.isEmpty()) {
            // The key is taken out before the signal goes, so the repaint of that row already
            // finds no selection.
            const QString before = std::exchange(_shared->selectionKey, QString());
            _shared->selection = {};
            _shared->selectedText.clear();
            Q_EMIT repaintRequested(before);
        }
        _shared->pressed.reset();
        _shared->pressedKey = row->key;
        _shared->pressPoint = point;
        if (target) _shared->pressed = *target;
        // Text can be selected from plain body or from a link, while a press on another target,
        // such as a copy button, is left to be a click. On a link both the press and a selection
        // are noted, and the release decides which it was.
        if (row->body && tileOnBody(*row, point) && (!target || target->kind == Target::Kind::link)) {
            const auto at = row->body->positionAt(QPointF(point - row->contentAt - row->bodyAt));
            if (at.valid()) {
                _shared->selecting = true;
                _shared->selectionKey = row->key;
                // Start and end are the same at first, which makes the selection empty until the
                // pointer moves.
                _shared->selection = {at, at};
            }
        }
        return target || _shared->selecting;
    }
    case QEvent::MouseButtonRelease: {
        if (mouse->button() != Qt::LeftButton) return false;
        const bool wasSelecting = std::exchange(_shared->selecting, false);
        if (wasSelecting && _shared->selectionKey == row->key) {
            auto &selection = _shared->selection;
            // A drag to the left or upwards leaves the end before the start. They are put in order
            // before the text is read.
            if (selection.to < selection.from) std::swap(selection.from, selection.to);
            if (!selection.empty()) {
                _shared->selectedText = row->body->text(selection);
                // Linux's primary selection gets the selected text, as in every text view.
                QGuiApplication::clipboard()->setText(_shared->selectedText, QClipboard::Selection);
                // Forgetting the press stops a drag that ended on the same link from also opening
                // it. A press without a drag has an empty selection and goes on to the click
                // below.
                _shared->pressed.reset();
                return true;
            }
        }
        const auto pressed = std::exchange(_shared->pressed, std::nullopt);
        // A click counts when press and release hit the same kind of target with the same
        // rectangle in the same row. Moving off before letting go cancels it, and so does a new
        // layout in between that moved the target.
        if (pressed && _shared->pressedKey == row->key && target && target->kind == pressed->kind &&
            target->rect == pressed->rect) {
            if (target->kind == Target::Kind::receipt && message) {
                // Handled here and not in activate(), because the receiver needs the rectangle in
                // the view's coordinates and the row's position is known here.
                Q_EMIT receiptClicked(JsonValues(*message).number("id"), target->rect.translated(rect.topLeft()), view);
                return true;
            }
            if (target->kind == Target::Kind::attachment) {
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target->value, part))
                    tileActivatePart(*_shared, _context, *row, *item, part, index, message ? *message : Json::object(), gallery(), view);
                return true;
            }
            activate(*target, index, view);
            return true;
        }
        return wasSelecting;
    }
    case QEvent::MouseButtonDblClick: {
        if (mouse->button() != Qt::LeftButton || !message) return false;
        // A double click on the body sends the default reaction, if the user may post. Links are
        // left out, since a quick second click on one is meant for the link.
        if (tileOnBody(*row, point) && _context.canPost && !JsonValues(*message).flag("deleted") &&
            (!target || target->kind != Target::Kind::link)) {
            Q_EMIT actionRequested(QStringLiteral("react:") + _context.defaultReaction, JsonValues(*message).number("id"));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void MessageTile::hoverPart(const QString &key, const Json *message, const Target *target, const QPoint &rowOrigin,
                            QWidget *view) {
    const bool part = message && target &&
                      (target->kind == Target::Kind::reaction || target->kind == Target::Kind::receipt);
    // Kind, row and value together name the part under the pointer. While this text stays the
    // same, moving within a pill or receipt sends no further signals.
    const QString now = part ? QString::number(int(target->kind)) + QLatin1Char(':') + key + QLatin1Char(':') + target->value
                             : QString();
    if (now == _hoveredPart) return;
    const bool left = !_hoveredPart.isEmpty();
    // The new state is stored before anything is sent, and leaving the old part is reported before
    // entering the new one. Going straight from one pill to the next so gives hoverLeft first and
    // reactionHovered second.
    _hoveredPart = now;
    if (left) Q_EMIT hoverLeft();
    if (!part) return;
    const qint64 id = JsonValues(*message).number("id");
    const QRect rect = target->rect.translated(rowOrigin);
    if (target->kind == Target::Kind::reaction) {
        Q_EMIT reactionHovered(id, target->value, rect, view);
    } else {
        Q_EMIT receiptHovered(id, rect, view);
    }
}

void MessageTile::pointerLeft() {
    // Without a hovered part there is nothing to leave, so calling this repeatedly sends the
    // signal once.
    if (_hoveredPart.isEmpty()) return;
    _hoveredPart.clear();
    Q_EMIT hoverLeft();
}

namespace {

// The targets of a row that the keyboard visits: its reaction pills and its files' parts, each
// part once (a file may answer to the same part in more than one place).
std::vector<int> tileKeyboardParts(const TileRow &row) {
    // The result holds indices into row.targets, in the order they were added. Kind and value
    // together tell parts apart, so a file whose open part covers two places is visited once, at
    // the first of them.
    std::vector<int> out;
    QSet<QString> seen;
    for (size_t i = 0; i < row.targets.size(); ++i) {
        const auto &target = row.targets[i];
        const bool part = target.kind == MessageTile::Target::Kind::reaction || target.kind == MessageTile::Target::Kind::attachment;
        if (!part || seen.contains(QString::number(int(target.kind)) + target.value)) continue;
        seen.insert(QString::number(int(target.kind)) + target.value);
        out.push_back(int(i));
    }
    return out;
}

} // namespace

QString MessageTile::reactionName(const Json &message, const QString &emoji) const {
    for (const Json &reaction : JsonValues(message).list("reactions")) {
        const JsonValues values(reaction);
        if (values.text("emoji") != emoji) continue;
        const int64_t count = values.number("count");
        QString name = emoji + QStringLiteral(", ") +
                       (count == 1 ? QStringLiteral("1 reaction") : QStringLiteral("%1 reactions").arg(count));
        // Known names are preferred: "2 reactions by" followed by the names. Without them the text
        // says whether the user's own is among them, and an emoji the message does not have is
        // returned alone.
        const QStringList who = _reactorsAt ? _reactorsAt(JsonValues(message).number("id"), emoji) : QStringList();
        if (!who.isEmpty()) {
            name += QStringLiteral(" by ") + who.join(QStringLiteral(", "));
        } else if (values.flag("mine")) {
            name += QStringLiteral(", including yours");
        }
        return name;
    }
    return emoji;
}

bool MessageTile::partKeyEvent(QKeyEvent *event, const QModelIndex &index, const Json &message, QWidget *view) {
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp:
    case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Space: case Qt::Key_Escape: case Qt::Key_Menu: case Qt::Key_F10:
        break;
    default:
        return false; // only these look at the row's parts (which lays the row out)
    }
    // The row's position comes from the list, which is expected to be the parent of the given
    // view. Any other parent, or a row with an empty rectangle, leaves the key to the caller.
    auto *list = view ? qobject_cast<AnchoredMessageList *>(view->parentWidget()) : nullptr;
    if (!list) return false;
    const QRect rect = list->rowRect(index);
    if (rect.isEmpty()) return false;
    // The event brings no layout, so the row is laid out here with its present width. Indices into
    // its targets match the painted row as long as the message and state are the same.
    const auto laidOut = layout(index, rect.width(), view);
    const TileRow *row = laidOut ? tileRow(*laidOut) : nullptr;
    if (!row) return false;
    const std::vector<int> parts = tileKeyboardParts(*row);
    // The keyboard has come to another row, so the part remembered from the former one no longer
    // applies.
    if (_shared->partKey != row->key) _shared->partTarget = -1;
    const auto at = std::find(parts.begin(), parts.end(), _shared->partTarget);
    // Place is the position among the visited parts, while partTarget is the index among all
    // targets. It is -1 when the keyboard is on the row itself or the remembered target is not a
    // part of this layout.
    const int place = at == parts.end() ? -1 : int(at - parts.begin());
    const auto focusPart = [&](int next) {
        _shared->partKey = row->key;
        // A place outside the list means the row itself. This lets the arrows step out at either
        // end without a case of their own.
        _shared->partTarget = next < 0 || next >= int(parts.size()) ? -1 : parts[size_t(next)];
        _shared->partIsReaction =
            _shared->partTarget >= 0 && row->targets[size_t(_shared->partTarget)].kind == Target::Kind::reaction;
        QString name;
        if (_shared->partTarget >= 0) {
            const Target &target = row->targets[size_t(_shared->partTarget)];
            if (target.kind == Target::Kind::reaction) {
                name = reactionName(message, target.value) + QStringLiteral(". ") +
                       QString::fromUtf8(_context.desktop ? message_tile::kReactionHintDesktop : message_tile::kReactionHintTouch);
            } else {
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target.value, part))
                    name = tile_attachments::partLabel(*item, part, _shared->attachments && _shared->attachments->downloading(item->key));
            }
        }
        // Assistive technology reads the part the keyboard is on as the list's description.
        list->setAccessibleDescription(name);
        Q_EMIT repaintRequested(row->key);
    };
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
        key == Qt::Key_Home || key == Qt::Key_End) {
        // The list moves to another row: the parts of this one are left.
        if (place >= 0 || !list->accessibleDescription().isEmpty()) focusPart(-1);
        // The key is reported as not handled on purpose: the list still has to move to the other
        // row. This code just leaves the part and clears its description first.
        return false;
    }
    const bool menuKey = key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if ((key == Qt::Key_Right || key == Qt::Key_Left) && event->modifiers() == Qt::NoModifier) {
        // With three parts, Right goes from the row to places 0, 1 and 2 and then back to the row,
        // and Left from the row begins at 2. A row without parts leaves the arrows alone.
        if (parts.empty()) return false;
        // Right walks forward from the row into its parts and back out after the last; Left backward.
        const int next = key == Qt::Key_Right ? (place < 0 ? 0 : place + 1) : (place < 0 ? int(parts.size()) - 1 : place - 1);
        focusPart(next);
        return true;
    }
    if (place < 0) {
        // Enter on a row without a quote opens its first file.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && JsonValues(message).obj("quoted").empty()) {
            for (const int i : parts) {
                const Target &target = row->targets[size_t(i)];
                // The ending tells an open part from the play and download parts of a file. If no
                // file can be opened the key goes back to rowKeyEvent.
                if (target.kind != Target::Kind::attachment || !target.value.endsWith(QLatin1String(":open"))) continue;
                tile_attachments::Part part{};
                if (const auto *item = tileAttachmentOf(*row, target.value, part)) {
                    tileActivatePart(*_shared, _context, *row, *item, part, index, message, gallery(), view);
                    return true;
                }
            }
        }
        return false;
    }
    // Reached with a valid place, so the stored index was found in this very layout and can be
    // used without another check.
    const Target &target = row->targets[size_t(_shared->partTarget)];
    if (key == Qt::Key_Escape) {
        focusPart(-1);
        return true;
    }
    if (menuKey && target.kind == Target::Kind::reaction) {
        Q_EMIT reactionDetailsRequested(JsonValues(message).number("id"), target.value, target.rect.translated(rect.topLeft()), view);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (target.kind == Target::Kind::attachment) {
            tile_attachments::Part part{};
            if (const auto *item = tileAttachmentOf(*row, target.value, part)) tileActivatePart(*_shared, _context, *row, *item, part, index, message, gallery(), view);
        } else {
            // A reaction goes through the same path as a click on it, so the right to post is
            // tested there.
            activate(target, index, view);
        }
        return true;
    }
    return false;
}

QStringList MessageTile::rowActions(const QModelIndex &index) const {
    // On the reaction pill the keyboard is on: who reacted.
    if (_shared->partTarget < 0 || !_shared->partIsReaction || _shared->partKey != keyOf(index)) return {};
    return {QString::fromUtf8(message_tile::kShowReactors)};
}

void MessageTile::rowAction(const QModelIndex &index, const QString &name, QWidget *view) {
    // The action is checked again when it is carried out, because the keyboard may have moved on
    // since it was offered.
    if (name != QString::fromUtf8(message_tile::kShowReactors) || !rowActions(index).contains(name)) return;
    const Json *message = messageOf(index);
    auto *list = view ? qobject_cast<AnchoredMessageList *>(view->parentWidget()) : nullptr;
    if (!message || !list) return;
    const QRect rect = list->rowRect(index);
    const auto laidOut = rect.isEmpty() ? nullptr : layout(index, rect.width(), view);
    const TileRow *row = laidOut ? tileRow(*laidOut) : nullptr;
    // The row is laid out afresh here, and may have fewer targets than when the part was chosen.
    // The kind is tested as well, since another target may now stand at that index.
    if (!row || _shared->partTarget >= int(row->targets.size())) return;
    const Target &target = row->targets[size_t(_shared->partTarget)];
    if (target.kind != Target::Kind::reaction) return;
    Q_EMIT reactionDetailsRequested(JsonValues(*message).number("id"), target.value, target.rect.translated(rect.topLeft()), view);
}

bool MessageTile::rowKeyEvent(QKeyEvent *event, const QModelIndex &index, QWidget *view) {
    const Json *message = messageOf(index);
    if (!message) return false;
    if (_pending && JsonValues(*message).flag("_pending")) return _pending->rowKeyEvent(event, index, view);
    // Parts get the first look at a key, except in selection mode and on deleted messages. What
    // they do not use falls through to copying, the menu and the jump to the quote.
    if (!_shared->selectionMode && !JsonValues(*message).flag("deleted") && partKeyEvent(event, index, *message, view)) return true;
    if (event->matches(QKeySequence::Copy)) {
        const bool selected = _shared->selectionKey == keyOf(index) && !_shared->selection.empty();
        // With a selection in this row its text is copied, as stored when the mouse was released;
        // otherwise the whole body is. An empty text leaves the clipboard as it is, yet the key
        // still counts as handled.
        const QString text = selected ? _shared->selectedText : JsonValues(*message).text("body");
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
        return true;
    }
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // A key press has no pointer position, so the menu opens at a third of the view's width
        // and half its height.
        showMenu(index, view, view ? view->mapToGlobal(QPoint(view->width() / 3, view->height() / 2)) : QPoint());
        return true;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !JsonValues(*message).flag("deleted") &&
        !JsonValues(*message).obj("quoted").empty()) {
        // Enter on a row with a quote leads to the quoted message. partKeyEvent leaves this key
        // alone for such rows while no part has the keyboard, so the two uses of Enter do not
        // collide.
        Q_EMIT actionRequested(QStringLiteral("jump-quote"), JsonValues(*message).number("id"));
        return true;
    }
    return false;
}
