/*
 * Lays one chat message out as a TileRow, working down the row with a running y. The dividers come
 * first, then a centred line for system and call messages, or else the compact or the expanded
 * form. Both forms pass the message to content(), which places its parts from (0, 0), keeps their
 * targets apart and records how wide they really are, so the expanded form can shrink its bubble
 * to fit. finish() has to run last, because only then is contentAt known and the content's targets
 * can move to row coordinates. Pictures and code are registered under the row's key in the shared
 * state, so the key and the shared pointer must be set before building.
 */
#include "features/chat/message_row_builder.h"

#include "core/base/api.h"
#include "core/chat/display_preference.h"
#include "core/chat/message_mentions.h"
#include "features/chat/message_texts.h"
#include "features/chat/sticky_avatar.h"
#include "ui/avatar.h"
#include "ui/markdown/code_highlighter.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPointer>

namespace {

constexpr int kDayDividerHeight = 30;
constexpr int kUnreadDividerHeight = 26;
// As wide as the 32 pixel avatar of a row that starts a block. Together with the gap it puts the
// text of compact rows at x = 40, whether or not the row has an avatar.
constexpr int kCompactGutter = 32;
constexpr int kCompactGap = 8;
constexpr int kBubblePadX = 10;
constexpr int kBubblePadY = 7;
constexpr int kButtonHeight = 28;
constexpr int kPillHeight = 24;
constexpr int kContentGap = 6;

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
    // Both limits grow with the number of parts opened, so each further part shows more from the
    // start of the body instead of replacing what was shown. The product is made in qsizetype, so
    // a large part count does not overflow an int here.
    const qsizetype maxChars = qsizetype(ChatMessageDelegate::kPartCharacters) * parts;
    const int maxLines = ChatMessageDelegate::kPartLines * parts;
    qsizetype end = std::min(body.size(), maxChars);
    int lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        // The newline that reaches the limit is itself left out. With a limit of 3 lines,
        // "a\nb\nc\nd" meets its third newline at index 5 and gives "a\nb\nc".
        if (body.at(i) == u'\n' && ++lines >= maxLines) {
            end = i;
            break;
        }
    }
    cut = end < body.size();
    if (!cut) return body;
    // A high surrogate in last place has lost its partner to the cut, so it goes too and the part
    // ends one unit earlier. This is reached only after a cut, so an uncut body is returned
    // untouched.
    if (end > 0 && body.at(end - 1).isHighSurrogate()) --end;
    return body.left(end);
}

// An attachment's target names its tile and part: "a2:download" (the message's third file),
// "t0:open" (the first image of its text).
QString tileAttachmentValue(bool text, size_t index, tile_attachments::Part part) {
    const char *name = part == tile_attachments::Part::Download ? "download"
                       : part == tile_attachments::Part::Play   ? "play"
                                                                : "open";
    // The index is the item's place in the row's attachments ("a") or textMedia ("t"). Whoever
    // reads the value back depends on those vectors keeping their order.
    return QStringLiteral("%1%2:%3").arg(QChar(text ? u't' : u'a')).arg(index).arg(QLatin1String(name));
}

// Builds one row.
class TileBuilder {
public:
    // Holds references to the row, the context and the tile, so all three must outlive the
    // builder. The content width and targets gathered in the fields are not reset, so a builder
    // serves one row only.
    TileBuilder(TileRow &row, const ChatMessageDelegate::Context &context, const QWidget *view, const ChatMessageDelegate &tile)
        : _row(row), _c(context), _look(theme::of(view)), _scale(theme::textScale(view)), _tile(tile) {}

    QFont font(qreal size, int weight = 400, bool italic = false) const {
        QFont out = theme::font(theme::TextStyle{.size = size, .weight = weight}, _scale);
        out.setItalic(italic);
        return out;
    }
    int lineHeight(const QFont &f) const { return QFontMetrics(f).height(); }

    // A one-line text at (x, y), at most width wide; returns its bottom.
    int line(std::vector<TileLine> &into, const QString &text, const QFont &f, int x, int y, int width, TileInk ink,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        const int h = lineHeight(f);
        // The width is raised to at least 1, so a column with no room left still gives a valid
        // rect. prepare() runs on the stored line because it fills in the cut text and position
        // that the line keeps.
        into.push_back(TileLine{text, QRect(x, y, std::max(1, width), h), f, ink, align});
        into.back().prepare();
        // Lines add their own text to the row's texts. Buttons, paragraphs, pills and the quote do
        // not pass through here, so the code that places them has to append their text itself.
        _row.texts.append(text);
        return y + h;
    }
    // The two extra pixels are slack, so that a rect made exactly this wide does not cut the text
    // it was measured for.
    int textWidth(const QString &text, const QFont &f) const { return QFontMetrics(f).horizontalAdvance(text) + 2; }

    void target(ChatMessageDelegate::Target::Kind kind, const QRect &rect, const QString &value = {}) {
        // For rects already in row coordinates; parts inside the content go through
        // contentTarget() instead. The order of the list matters, since the keyboard's current
        // part is remembered by its place among the row's targets.
        _row.targets.push_back({kind, rect, value});
    }

    // The whole row.
    void build(const Json &message, const Json *previous, bool startsBlock, bool showReceipt, bool dayDivider,
               bool unread, int width) {
        const JsonValues values(message);
        int y = 0;
        if (dayDivider) {
            const QString label = message_texts::dayLabel(*message_texts::localDay(message));
            const QFont f = font(11, 600);
            _row.dayRule = QRect(0, 0, width, kDayDividerHeight);
            line(_row.lines, label, f, 0, (kDayDividerHeight - lineHeight(f)) / 2, width, TileInk::muted, Qt::AlignCenter);
            // Every later part starts from y, so a row with both dividers has its message begin at
            // 30 + 26 = 56, and one without dividers at 0.
            y += kDayDividerHeight;
        }
        if (unread) {
            const QFont f = font(11, 600);
            _row.unreadRule = QRect(0, y, width, kUnreadDividerHeight);
            line(_row.lines, QStringLiteral("New messages"), f, 0, y + (kUnreadDividerHeight - lineHeight(f)) / 2, width,
                 TileInk::red, Qt::AlignCenter);
            y += kUnreadDividerHeight;
        }
        Q_UNUSED(previous);
        const QString type = values.text("type");
        if (type == QLatin1String("system") || type == QLatin1String("call")) {
            // System and call lines get 6 pixels above and below and return here, before compact
            // is set and without any content part, so finish() has nothing to move for them.
            y = centered(message, type == QLatin1String("call"), y + 6, width) + 6;
            _row.total = y;
            return;
        }
        // The compact form exists on desktop only. The receipt code in content() tests the same
        // two flags, and the two places must agree or the receipt would be laid out twice or not
        // at all.
        _row.compact = _c.compact && _c.desktop;
        _row.total = _row.compact ? compact(message, startsBlock, showReceipt, y, width)
                                              : expanded(message, startsBlock, showReceipt, y, width);
    }

private:
    int centered(const Json &message, bool call, int y, int width) {
        const QFont f = font(_c.desktop ? 11 : 13);
        const QString text = call ? message_texts::callLine(message) : JsonValues(message).text("body");
        auto laid = tile_text::layOut(text, f, width, 0, 0, Qt::AlignHCenter);
        // The height is read before the laid text is moved into the paragraph; afterwards laid no
        // longer holds it reliably.
        const int height = laid.height;
        _row.texts.append(text);
        _row.paragraphs.push_back(TileParagraph{std::move(laid), QPoint(0, y), TileInk::muted});
        y += height;
        if (call) {
            const QString recording = JsonValues(JsonValues(message).obj("call")).text("recording_url");
            if (!recording.isEmpty()) {
                const QFont bf = font(12, 600);
                const int w = textWidth(QStringLiteral("View recording"), bf) + 12;
                const QRect rect((width - w) / 2, y + 2, w, 24);
                _row.buttons.push_back(TileButton{rect, QStringLiteral("View recording"), bf, false, true, {}});
                _row.buttons.back().prepare();
                _row.texts.append(QStringLiteral("View recording"));
                target(ChatMessageDelegate::Target::Kind::recording, rect, recording);
                // QRect::bottom() is the last row inside the rect, so the first free one is a
                // pixel further. With y = 40 the button starts at 42, its bottom() is 65 and the
                // next part may start at 66. The same + 1 returns wherever a rect's bottom or
                // right edge is used.
                y = rect.bottom() + 1;
            }
        }
        return y;
    }

    int compact(const Json &message, bool startsBlock, bool showReceipt, int y, int width) {
        const JsonValues values(message);
        y += startsBlock ? 12 : 2;
        const int top = y;
        const int x = kCompactGutter + kCompactGap;
        // The lower bound keeps the column usable in a very narrow view, at the price of reaching
        // past the row's right edge: a width of 60 would leave 20, and 40 is used.
        const int column = std::max(40, width - x);
        if (startsBlock) {
            avatarAt(message, QRect(0, y, 32, 32), false);
            const QFont nameFont = font(13, 600);
            QString name = JsonValues(values.obj("author")).text("name");
            if (name.isEmpty()) name = QStringLiteral("Unknown");
            // The name takes only the width it needs, up to the whole column, so the metadata can
            // follow it on the same line. With a name that fills the column, the metadata's rect
            // shrinks to a single pixel.
            const int nameWidth = std::min(column, textWidth(name, nameFont));
            line(_row.lines, name, nameFont, x, y, nameWidth, TileInk::text);
            target(ChatMessageDelegate::Target::Kind::person, QRect(x, y, nameWidth, lineHeight(nameFont)),
                   QString::number(message_texts::authorId(message)));
            const QFont metaFont = font(_c.desktop ? 10 : 12);
            const QString meta = message_texts::metadata(message, true);
            const int metaX = x + nameWidth + 6;
            line(_row.lines, meta, metaFont, metaX, y + (lineHeight(nameFont) - lineHeight(metaFont)) / 2,
                 std::max(1, width - metaX), TileInk::muted);
            y += lineHeight(nameFont) + 2;
        } else {
            // A row that continues a block has no avatar, name or time of its own. The gutter
            // becomes a target instead and carries the timestamp as its value.
            target(ChatMessageDelegate::Target::Kind::time, QRect(0, y, kCompactGutter, 20), message_texts::timestamp(message));
        }
        // Set before content() runs, which is possible here because the compact column has a fixed
        // left edge. The expanded form learns its left edge only after the content has been
        // measured.
        _row.contentAt = QPoint(x, y);
        int bottom = y + content(message, column, false, showReceipt);
        // A row that starts a block already shows its metadata beside the name, so this extra line
        // is for continuing rows, and only when there is something to tell: the message was saved
        // or edited. Deleted messages never get it.
        if (!startsBlock && !values.flag("deleted") &&
            (values.flag("saved") || (values.value("edited_at").is_string() && !values.value("edited_at").is_null()))) {
            bottom = line(_row.lines, message_texts::metadata(message, false), font(_c.desktop ? 10 : 12), x, bottom + 2,
                          column, TileInk::muted);
        }
        // replies() gives back the y it was passed when there is no button, so the bottom then
        // grows by just these 2 pixels.
        bottom = replies(message, x, bottom + 2, column);
        // The tint reaches 2 pixels past the message on both sides. At least 2 pixels were added
        // before top was taken, and the row ends at bottom + 2, so the band stays clear of the
        // dividers and ends with the row.
        if (_c.highlightedId && *_c.highlightedId == values.number("id")) _row.tint = QRect(0, top - 2, width, bottom - top + 4);
        return bottom + 2;
    }

    int expanded(const Json &message, bool startsBlock, bool showReceipt, int y, int width) {
        const JsonValues values(message);
        // The user id has to be positive, so that with no known user a message without a proper
        // author id is not taken for the user's own.
        const bool mine = _c.userId > 0 && message_texts::authorId(message) == _c.userId;
        y += startsBlock ? 4 : 2;
        const int top = y;
        const int avatarSide = _c.desktop ? 26 : 30;
        const int gap = 8;
        // The avatar's lane is kept free on rows without an avatar too, so a block's bubbles line
        // up. On desktop a width of 400 gives 400 - 26 - 8 = 366, while a wide view stops at 560.
        const int column = std::max(60, std::min(_c.desktop ? 560 : 640, width - avatarSide - gap));
        if (startsBlock && !mine) {
            const QFont nameFont = font(11);
            QString name = JsonValues(values.obj("author")).text("name");
            if (name.isEmpty()) name = QStringLiteral("Unknown");
            const int w = std::min(column, textWidth(name, nameFont));
            y = line(_row.lines, name, nameFont, avatarSide + gap + 4, y, w, TileInk::muted) + 2;
            // The rect runs from top to the new y, so the 2 pixels between the name and the bubble
            // belong to the name's target.
            target(ChatMessageDelegate::Target::Kind::person, QRect(avatarSide + gap + 4, top, w, y - top),
                   QString::number(message_texts::authorId(message)));
        }
        // A message with a sticker is drawn without a bubble. This goes by the message's data
        // alone, so it also holds when content() puts a line of text in the sticker's place.
        const bool sticker = !values.flag("deleted") && !values.obj("sticker").empty();
        const bool boxed = !sticker;
        const int inner = boxed ? column - 2 * kBubblePadX : column;
        // Lay the content out at the column's width, then place it by its natural width.
        const int contentHeight = content(message, inner, boxed, showReceipt);
        // _naturalWidth is filled in by content(), so this cannot move above that call. Take a
        // column of 366: the content is laid out 346 wide, and if its widest part needs 100, the
        // bubble becomes 100 + 20 = 120 wide.
        const int natural = std::min(inner, std::max(_naturalWidth, 24));
        const int boxWidth = boxed ? natural + 2 * kBubblePadX : natural;
        const int boxHeight = boxed ? contentHeight + 2 * kBubblePadY : contentHeight;
        // The user's own bubbles end where the avatar's lane on the right begins. At a width of
        // 400, a bubble 120 wide starts at 400 - 26 - 8 - 120 = 246 and ends at 366.
        const int left = mine ? width - avatarSide - gap - boxWidth : avatarSide + gap;
        if (boxed) {
            _row.bubble = QRect(left, y, boxWidth, boxHeight);
            _row.ownBubble = mine;
            _row.highlightedBubble = _c.highlightedId && *_c.highlightedId == values.number("id");
        }
        _row.contentAt = QPoint(left + (boxed ? kBubblePadX : 0), y + (boxed ? kBubblePadY : 0));
        if (mine) {
            // The content's own parts were placed from its left edge; right-aligned items stay.
        }
        int bottom = y + boxHeight;
        // The metadata line: time, edited, saved; the receipt; the replies button. It wraps the
        // button onto a line of its own when the column is too narrow, and stands under the
        // bubble's trailing edge for the user's own messages.
        const QFont metaFont = font(_c.desktop ? 10 : 12);
        const QString meta = message_texts::metadata(message, true);
        const int lineTop = bottom + 2;
        const int metaHeight = lineHeight(metaFont);
        const int metaWidth = meta.isEmpty() ? 0 : textWidth(meta, metaFont);
        std::optional<QString> receiptText;
        if (showReceipt && !values.flag("deleted"))
            receiptText = message_texts::receipt(message, _c.receiptMembers, _c.userId, !_c.topLevel);
        // The 14 pixels are the 12 pixel icon and a gap of 2. The text is placed by the same
        // numbers below, so they have to change together.
        const int receiptWidth = receiptText ? 14 + textWidth(*receiptText, metaFont) : 0;
        QString repliesText;
        if (_c.topLevel && values.number("reply_count") > 0 && !values.flag("deleted"))
            repliesText = message_texts::repliesLabel(values.number("reply_count"));
        const QFont repliesFont = font(11, 600);
        const int repliesWidth = repliesText.isEmpty() ? 0 : textWidth(repliesText, repliesFont) + 8;
        // Gaps of 8 count only between parts that exist. With a time of 60 and a receipt of 50 the
        // first line takes 60 + 8 + 50 = 118. A replies button of 80 would bring it to 206, so in
        // a column of 200 the button wraps and the line width is the larger of 118 and 80.
        const int firstWidth = metaWidth + (receiptWidth ? receiptWidth + (metaWidth ? 8 : 0) : 0);
        const bool wrap = repliesWidth && firstWidth + 8 + repliesWidth > column;
        const int lineWidth = wrap ? std::max(firstWidth, repliesWidth) : firstWidth + (repliesWidth ? 8 + repliesWidth : 0);
        const int edge = boxed ? 4 : 0;
        // The start is counted back from the bubble's right edge for the user's own messages,
        // which is why the width of the whole line had to be known before its first part is
        // placed.
        int x = mine ? left + boxWidth - edge - lineWidth : left + edge;
        const int lineStart = x;
        if (metaWidth) {
            line(_row.lines, meta, metaFont, x, lineTop, metaWidth, TileInk::muted);
            x += metaWidth + 8;
        }
        if (receiptText) {
            _row.seen = *receiptText == QLatin1String("Seen");
            _row.receiptIcon = QRect(x, lineTop + (metaHeight - 12) / 2, 12, 12);
            line(_row.lines, *receiptText, metaFont, x + 14, lineTop, receiptWidth - 14, TileInk::muted);
            target(ChatMessageDelegate::Target::Kind::receipt, QRect(x, lineTop, receiptWidth, metaHeight));
            x += receiptWidth + 8;
        }
        // With neither time nor receipt the line takes no height, so a wrapped button would start
        // at lineTop.
        int lineBottom = lineTop + ((metaWidth || receiptWidth) ? metaHeight : 0);
        if (repliesWidth) {
            const int bx = wrap ? (mine ? left + boxWidth - edge - repliesWidth : lineStart) : x;
            // Beside the text, the taller button is raised by 4 pixels so that it sits about level
            // with the line. On a line of its own it starts right below.
            const int by = wrap ? lineBottom : lineTop - 4;
            const QRect rect(bx, by, repliesWidth, _c.desktop ? 24 : 28);
            _row.buttons.push_back(TileButton{rect, repliesText, repliesFont, false, true, {}});
            _row.buttons.back().prepare();
            _row.texts.append(repliesText);
            target(ChatMessageDelegate::Target::Kind::replies, rect);
            lineBottom = std::max(lineBottom, rect.bottom() + 1);
        }
        bottom = lineBottom;
        if (startsBlock) {
            const int avatarX = mine ? width - avatarSide : 0;
            avatarAt(message, QRect(avatarX, top, avatarSide, avatarSide), true);
            // Measured from below the dividers to the end of the metadata, for this row alone;
            // rows that continue the block leave the field at 0.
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
        // When the message carries no picture for the user's own author entry, the address from
        // the context stands in. The same fallback is not open to other authors.
        if (url.isEmpty() && _c.userId > 0 && author.number("id") == _c.userId) url = _c.userAvatarUrl;
        if (!url.isEmpty()) {
            if (auto resolved = tileResolveLink(url, _c.workspace)) {
                _row.avatarUrl = resolved->toString();
                // The "avatar:" prefix keeps avatars apart from stickers and preview pictures,
                // which are entered in the same map under their bare address.
                if (_row.shared) _row.shared->pictureUsers[QStringLiteral("avatar:") + _row.avatarUrl].insert(_row.key);
            }
        }
        target(ChatMessageDelegate::Target::Kind::person, rect, QString::number(author.number("id")));
    }

    // The replies button of the compact form, on a line of its own below the content. The expanded
    // form does not call this, because it fits its button into the metadata line.
    int replies(const Json &message, int x, int y, int width) {
        const JsonValues values(message);
        if (!_c.topLevel || values.number("reply_count") <= 0 || values.flag("deleted")) return y;
        const QString label = message_texts::repliesLabel(values.number("reply_count"));
        const QFont bf = font(11, 600);
        const QRect rect(x, y, std::min(width, textWidth(label, bf) + 8), _c.desktop ? 24 : 28);
        _row.buttons.push_back(TileButton{rect, label, bf, false, true, {}});
        _row.buttons.back().prepare();
        _row.texts.append(label);
        target(ChatMessageDelegate::Target::Kind::replies, rect);
        return rect.bottom() + 1;
    }

    void contentTarget(ChatMessageDelegate::Target::Kind kind, const QRect &rect, const QString &value = {}) {
        _contentTargets.push_back({kind, rect, value});
    }
    // Takes a part's right edge measured from the content's left, as the first pixel beyond it,
    // and keeps the largest. A part that should widen the bubble has to report itself here.
    void grow(int right) { _naturalWidth = std::max(_naturalWidth, right); }

    // The message's content at the width, from (0, 0); returns its height. Its targets are moved
    // to row coordinates once contentAt is known (finish()).
    int content(const Json &message, int width, bool boxed, bool showReceipt) {
        Q_UNUSED(boxed);
        const JsonValues values(message);
        const bool deleted = values.flag("deleted");
        const bool mine = _c.userId > 0 && message_texts::authorId(message) == _c.userId;
        int y = 0;
        // Adds space only when something stands above, so whichever part comes first starts at 0
        // without having to know that it is first.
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
            contentTarget(ChatMessageDelegate::Target::Kind::quote, QRect(QPoint(0, y), _row.quote->size()));
            grow(_row.quote->size().width());
            y += _row.quote->size().height();
        }
        if (deleted) {
            gap();
            const QFont f = font(_c.desktop ? 13 : 17, 400, true);
            y = line(_row.contentLines, QStringLiteral("Message deleted"), f, 0, y, width, TileInk::muted);
            grow(textWidth(QStringLiteral("Message deleted"), f));
            // A deleted message ends here: its quote was skipped above, and no body, files, poll
            // or reactions are laid out even if the data still has them.
            return y;
        }
        if (values.flag("is_urgent")) {
            gap();
            const QFont f = font(_c.desktop ? 11 : 13, 600);
            const QString text = message_texts::mustReadLine(message, mine);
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
        // A body of nothing but white space makes no block, and so no empty gap between its
        // neighbours.
        if (!body.trimmed().isEmpty()) {
            gap();
            y = bodyBlock(message, body, y, width);
        }
        const Json sticker = values.obj("sticker");
        if (!sticker.empty()) {
            gap();
            const int side = _c.desktop ? 120 : 160;
            const auto url = tileResolveLink(JsonValues(sticker).text("url"), _c.workspace);
            // Three outcomes: a picture that has failed to load is replaced by a line of text, a
            // resolved address reserves a square of fixed size, and an address that does not
            // resolve leaves the word "Sticker". Since the square's size does not depend on the
            // picture, its arrival cannot change the row's height.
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
            // Targets are made only for the items layOut() adds after this point, and each value
            // carries the item's index in the whole vector.
            const size_t first = _row.attachments.size();
            y = _row.shared->attachments->layOut(_row.attachments, attachments, _row.key,
                                                 {.workspace = _c.workspace, .width = width, .textScale = _scale}, y);
            for (size_t i = first; i < _row.attachments.size(); ++i) {
                const auto &item = _row.attachments[i];
                for (const auto &part : tile_attachments::targets(item))
                    contentTarget(ChatMessageDelegate::Target::Kind::attachment, part.rect, tileAttachmentValue(false, i, part.part));
                _row.texts.append(item.name);
                grow(item.rect.right() + 1);
            }
        }
        const Json preview = values.obj("link_preview");
        if (!preview.empty()) {
            auto card = std::make_unique<LinkPreviewCard>(preview, _c.workspace, width, _c.desktop, _scale);
            // An empty card is dropped together with its target and texts. A card that is kept
            // moves into the row last, because the lines before that still read from it.
            if (!card->empty()) {
                _row.previewAt = QPoint(0, y);
                if (card->content()->picture) {
                    _row.previewPicture = card->content()->picture->toString();
                    if (_row.shared) _row.shared->pictureUsers[_row.previewPicture].insert(_row.key);
                }
                contentTarget(ChatMessageDelegate::Target::Kind::preview, card->cardRect().translated(0, y),
                              card->content()->link.toString());
                _row.texts.append(card->content()->site);
                _row.texts.append(card->content()->title);
                if (!card->content()->description.isEmpty()) _row.texts.append(card->content()->description);
                grow(card->size().width());
                y += card->size().height();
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
                // At most 100 options are laid out, which bounds the row's height and the work for
                // an oversized poll.
                if (++shown > 100) break;
                const JsonValues o(option);
                QString label = (o.flag("voted") ? QStringLiteral("✓ ") : QString()) + o.text("body") +
                                QStringLiteral(" · ") + QString::number(o.number("vote_count"));
                // The button shows a single line, so line breaks in an option become spaces. A
                // voted option "Tea" with 3 votes reads "✓ Tea · 3".
                label.replace(u'\n', u' ');
                y += 4;
                const QRect rect(0, y, std::min(width, textWidth(label, bf) + 20), kButtonHeight);
                _row.contentButtons.push_back(TileButton{rect, label, bf, true, !closed, {}});
                _row.contentButtons.back().prepare();
                _row.texts.append(label);
                // A closed poll still shows its options and counts, but the buttons are disabled
                // and have no target, so a press finds nothing to vote on.
                if (!closed) contentTarget(ChatMessageDelegate::Target::Kind::vote, rect, QString::number(o.number("id")));
                grow(rect.width());
                y += kButtonHeight;
            }
        }
        // Offered only to someone other than the author, and only until the message is
        // acknowledged.
        if (values.flag("is_urgent") && !mine && !values.flag("acknowledged")) {
            gap();
            const QFont bf = font(12, 600);
            const QRect rect(0, y, textWidth(QStringLiteral("Acknowledge"), bf) + 20, kButtonHeight);
            _row.contentButtons.push_back(TileButton{rect, QStringLiteral("Acknowledge"), bf, true, true, {}});
            _row.contentButtons.back().prepare();
            _row.texts.append(QStringLiteral("Acknowledge"));
            contentTarget(ChatMessageDelegate::Target::Kind::acknowledge, rect);
            grow(rect.width());
            y += kButtonHeight;
        }
        // The compact form has no metadata line under a bubble, so its receipt is part of the
        // content. In the expanded form this is skipped and expanded() places the receipt.
        if (_c.compact && _c.desktop && showReceipt) {
            if (auto text = message_texts::receipt(message, _c.receiptMembers, _c.userId, !_c.topLevel)) {
                gap();
                const QFont f = font(10);
                _row.seen = *text == QLatin1String("Seen");
                // Row coordinates are set in finish(); keep the icon relative for now.
                _receiptIconRelative = QRect(0, y + (lineHeight(f) - 12) / 2, 12, 12);
                contentTarget(ChatMessageDelegate::Target::Kind::receipt, QRect(0, y, 14 + textWidth(*text, f), lineHeight(f)));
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
                // At most 60 reactions are looked at. Those without an emoji are passed over but
                // still count towards the limit.
                if (++shown > 60) break;
                const JsonValues r(reaction);
                const QString emoji = r.text("emoji").left(32);
                if (emoji.isEmpty()) continue;
                const QString text = emoji + u' ' + QString::number(r.number("count"));
                const int w = textWidth(text, pf) + 16;
                if (x > 0 && x + w > width) {
                    x = 0;
                    rowTop += kPillHeight + 4;
                }
                const QRect rect(x, rowTop, w, kPillHeight);
                TilePill pill{rect, text, r.flag("mine"), TileLine{text, rect, pf, TileInk::text, Qt::AlignCenter}};
                pill.label.prepare();
                _row.pills.push_back(std::move(pill));
                _row.texts.append(text);
                contentTarget(ChatMessageDelegate::Target::Kind::reaction, rect, emoji);
                grow(rect.right() + 1);
                x += w + 4;
            }
            y = rowTop + kPillHeight;
        }
        return y;
    }

    // The translation under the body while it is shown and made for the body as it is now.
    int translationBlock(const Json &message, int y, int width) {
        const JsonValues values(message);
        const auto look = _tile.translationOf(values.number("id"));
        // Comparing the source with the present body hides a translation as soon as the message is
        // edited, instead of showing it under text it was not made from.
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
        const QRect hideRect(std::max(0, width - hideWidth), y - 2, hideWidth, lineHeight(head) + 4);
        _row.contentButtons.push_back(TileButton{hideRect, hide, small, false, true, {}});
        _row.contentButtons.back().prepare();
        _row.texts.append(hide);
        contentTarget(ChatMessageDelegate::Target::Kind::hideTranslation, hideRect);
        y += lineHeight(head) + 4;
        // An error wins over the other states and brings a retry button. While loading only the
        // heading stands here, and the translated text follows once neither applies.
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
            contentTarget(ChatMessageDelegate::Target::Kind::retryTranslation, rect);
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
        // The number of opened parts is kept by row key in the shared state, so it survives a new
        // layout of the row. A row nobody has opened further counts as one part.
        const int parts = _row.shared ? std::max(1, _row.shared->parts.value(_row.key, 1)) : 1;
        bool cut = false;
        // The body is cut before mentions are put in and the markdown is parsed, so the limits
        // count the message's raw text and a long body is not parsed beyond what is shown.
        const QString shown = tileBodyPart(body, parts, cut);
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
            // No size means the image is not given a tile. The address must both resolve and share
            // the workspace's origin; passing one test is not enough.
            if (!url || !tileSameOrigin(*url, workspace)) return std::nullopt;
            return RowAttachments::textMediaSize(image.url, w);
        };
        std::shared_ptr<ChatMessageDelegate::Shared> shared = _row.shared;
        const QString key = _row.key;
        const ChatMessageDelegate *tile = &_tile;
        const theme::Brightness brightness = _look.brightness;
        options.codeSpans = [shared, key, tile, brightness](const QString &code, const QString &language)
            -> std::optional<QList<QTextLayout::FormatRange>> {
            if (!shared || !syntax_text::highlighted(code, language)) return std::nullopt;
            // The zero character marks where the language ends, so two different pairs of language
            // and code cannot run together into the same key.
            const QString tokenKey = syntax_text::languageName(language) + QChar(0) + code;
            // The row is entered before the lookup, so a row laid out while the same code is still
            // being worked on is also told when the tokens arrive.
            shared->codeUsers[tokenKey].insert(key);
            const auto found = shared->tokens.constFind(tokenKey);
            if (found != shared->tokens.constEnd()) {
                // An entry without tokens means the code was already asked for. It is drawn plain
                // and not requested again, which also covers code whose highlighting came back
                // with nothing.
                if (!*found) return std::nullopt;
                return syntax_text::codeSpans(**found, brightness);
            }
            // The mark has to be set before the request. It stops further rows with the same code
            // from asking again, and set afterwards it would overwrite an answer that came at
            // once.
            shared->tokens.insert(tokenKey, std::nullopt);
            QPointer<const ChatMessageDelegate> guard(tile);
            // The weak pointer keeps a pending request from holding the shared state alive, and
            // the guard notices when the tile is gone. In either case the answer is dropped.
            std::weak_ptr<ChatMessageDelegate::Shared> weak = shared;
            CodeHighlighter::instance()->highlight(
                code, language, const_cast<ChatMessageDelegate *>(tile),
                [weak, guard, tokenKey](std::optional<syntax_highlight::Tokens> tokens) {
                    auto alive = weak.lock();
                    if (!alive || !guard || !tokens) return;
                    // The tokens are stored before the rows are told, so a row laid out again in
                    // response finds them. take() removes the waiting rows first, and a new layout
                    // can enter itself again without touching the set being walked.
                    alive->tokens.insert(tokenKey, std::move(tokens));
                    for (const QString &user : alive->codeUsers.take(tokenKey))
                        Q_EMIT const_cast<ChatMessageDelegate *>(guard.data())->rowInvalidated(user);
                });
            return std::nullopt;
        };
        _row.body = std::make_unique<markdown::PaintedMarkdown>(*_row.document, width, options);
        _row.bodyAt = QPoint(0, y);
        _row.texts.append(_row.body->plainText());
        // The painted body gives its boxes from its own top left corner, so they are moved down by
        // y to fit the content. toAlignedRect() rounds outwards and does not lose a partial pixel.
        for (const auto &button : _row.body->copyButtons())
            contentTarget(ChatMessageDelegate::Target::Kind::copyCode, button.box.translated(0, y).toAlignedRect(), button.code);
        for (const auto &image : _row.body->images()) {
            // The name comes from the image's alternative text, then its title, then the word
            // "Image".
            QString name = image.block->inlines.isEmpty() ? image.block->title : markdown::plainText(image.block->inlines);
            if (name.isEmpty()) name = QStringLiteral("Image");
            if (!_row.shared || !_row.shared->attachments) break;
            auto item = _row.shared->attachments->textMedia(image.block->url, name, _row.key,
                                                            {.workspace = _c.workspace, .width = width, .textScale = _scale});
            item.rect = image.box.translated(0, y);
            for (const auto &part : tile_attachments::targets(item))
                contentTarget(ChatMessageDelegate::Target::Kind::attachment, part.rect, tileAttachmentValue(true, _row.textMedia.size(), part.part));
            _row.textMedia.push_back(std::move(item));
        }
        grow(_row.body->naturalWidth());
        y += _row.body->height();
        // The button stands 4 pixels below the text and is 24 high. A body ending at 100 gives a
        // button from 104 to 127, and the next part may begin at 128.
        if (cut) {
            const QFont bf = font(12, 600);
            const QRect rect(0, y + 4, textWidth(QStringLiteral("Show more"), bf) + 12, 24);
            _row.contentButtons.push_back(TileButton{rect, QStringLiteral("Show more"), bf, false, true, {}});
            _row.contentButtons.back().prepare();
            _row.texts.append(QStringLiteral("Show more"));
            contentTarget(ChatMessageDelegate::Target::Kind::showMore, rect);
            grow(rect.width());
            y = rect.bottom() + 1;
        }
        return y;
    }

public:
    // Moves the content's targets into row coordinates.
    void finish() {
        // Works on copies and appends to the row, so a second call would list every content target
        // twice. The row's own targets come first, then the content's, then the links.
        for (auto target : _contentTargets) {
            target.rect.translate(_row.contentAt);
            _row.targets.push_back(target);
        }
        // The rect is valid only when content() placed a receipt. In the expanded form it stays
        // invalid, and the icon that expanded() set in row coordinates is kept.
        if (_receiptIconRelative.isValid()) _row.receiptIcon = _receiptIconRelative.translated(_row.contentAt);
        // Links of the body, for hover and keyboard users: where each first shows.
        if (_row.body) {
            for (const QString &link : _row.body->linkTargets()) {
                // A link's rect starts from the body, which lies inside the content, so both
                // offsets are added. With contentAt (44, 11) and bodyAt (0, 20) it moves by (44,
                // 31).
                const QRect rect = _row.body->linkRect(link).toAlignedRect().translated(_row.contentAt + _row.bodyAt);
                // A link without a valid rect is left out, so there is no target that cannot be
                // pointed at.
                if (rect.isValid()) _row.targets.push_back({ChatMessageDelegate::Target::Kind::link, rect, link});
            }
        }
    }

private:
    TileRow &_row;
    const ChatMessageDelegate::Context &_c;
    const theme::Theme &_look;
    qreal _scale;
    const ChatMessageDelegate &_tile;
    // Widest right edge reported to grow() so far; expanded() reads it once the content is laid
    // out.
    int _naturalWidth = 0;
    std::vector<ChatMessageDelegate::Target> _contentTargets;
    // The compact receipt's icon, relative to the content until finish(). Invalid when there is
    // none.
    QRect _receiptIconRelative;
};

} // namespace

// Expects a fresh row, since lines, targets and texts are appended and never cleared.
void message_row_builder::build(TileRow &row, const ChatMessageDelegate &tile, const QWidget *view, const Input &input) {
    TileBuilder builder(row, tile.context(), view, tile);
    builder.build(input.message, input.previous, input.startsBlock, input.showReceipt, input.dayDivider, input.unread,
                  input.width);
    builder.finish();
}
