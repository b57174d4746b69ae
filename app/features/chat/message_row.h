#pragma once
// A message row as the chat's message delegate lays it out: texts shaped once, the places that
// react to the pointer, and the paint of a frame. Everything is in row coordinates, except the
// content's parts, which are relative to contentAt (the bubble's inside, or the compact column).

#include "features/chat/link_preview_card.h"
#include "features/chat/message_quote.h"
#include "features/chat/chat_message_delegate.h"
#include "features/chat/message_tile_attachments.h"
#include "features/chat/tile_text.h"
#include "ui/image_loader.h"
#include "ui/markdown/markdown_paint.h"
#include "ui/markdown/syntax_text.h"
#include "ui/message_row_layout.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <QSet>
#include <QStaticText>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

enum class TileInk : quint8 { text, muted, red, primary, amber };

// One drawn avatar look: who, the picture (its cache key, 0 for initials), the size, pixel ratio
// and brightness it was drawn for.
struct TileAvatarKey {
    QString name;
    QString url;
    qint64 image = 0;
    int side = 0;
    qreal ratio = 1;
    int brightness = 0;
    bool operator==(const TileAvatarKey &) const = default;
};

inline size_t qHash(const TileAvatarKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.name, key.url, key.image, key.side, key.ratio, key.brightness);
}

// What the tile keeps across layouts: pictures, highlighted code, the selection and the parts
// of long bodies the user opened.
struct ChatMessageDelegate::Shared {
    ImageCache avatars{64};
    ImageCache pictures{256};
    QHash<QString, QSet<QString>> pictureUsers; // address -> row keys painting it
    QHash<QString, std::optional<syntax_highlight::Tokens>> tokens; // language + code -> tokens (none: asked)
    QHash<QString, QSet<QString>> codeUsers;
    QHash<QString, int> parts;  // row key -> parts of a long body shown
    QHash<TileAvatarKey, QPixmap> avatarPixmaps;
    QString selectionKey;
    markdown::PaintedMarkdown::Selection selection;
    QString selectedText; // of the finished selection
    bool selecting = false;
    QString pressedKey;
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

struct TileLine {
    QString text;
    QRect rect;
    QFont font;
    TileInk ink = TileInk::text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QStaticText shown; // the text cut to the rect
    QPointF at;        // where it is drawn
    int shownWidth = 0;

    void prepare(Qt::TextElideMode elide = Qt::ElideRight);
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

    void prepare();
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
    // The sticky avatar's lane: the avatar slides down it as the block scrolls above the top edge.
    QRect scrollDependentRect(const QRect &rect) const override;

    int total = 0;
    QString key;
    int64_t messageId = 0; // 0 for rows that cannot be selected (system and call lines, deleted)
    std::shared_ptr<ChatMessageDelegate::Shared> shared;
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

    std::vector<ChatMessageDelegate::Target> targets; // row coordinates
    QStringList texts;
};

// The row a layout is, none when the layout is another delegate's.
const TileRow *tileRow(const MessageRowLayout &layout);

// A link of a message resolved against the workspace; none when it may not be opened.
std::optional<QUrl> tileResolveLink(const QString &link, const QString &workspace);
