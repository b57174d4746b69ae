/*
 * Paints one row of the conversation list from the model's roles: background, leading avatar or
 * tile with its badge, a title and date line, and a preview line with marks. Sizes come from a few
 * small helpers that separate the desktop form from the phone form. The rectangle queries answer
 * in the coordinates of the item passed in, while painting first moves the origin to the row's
 * inner box. Both compute the leading position from the same numbers (8 or 14 px in, 2 px above
 * centre), so a change to one must be made in the other.
 */
#include "features/chat/conversation_row_delegate.h"

#include "core/chat/conversation_list_model.h"
#include "ui/accent_icon.h"
#include "ui/avatar.h"
#include "ui/corner_badge.h"
#include "ui/count_badge.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QImage>
#include <QPainter>
#include <QVariantList>
#include <QVariantMap>
#include <QtMath>

namespace conversation_row {

// Three outcomes: a positive count gives its text, a mark without a count gives an empty string,
// and neither gives nullopt. Callers must test the optional and not the text, since the empty
// label still draws a pill. The count wins when both are set: 3 unread and marked shows the count.
std::optional<QString> badge(int64_t unread, bool markedUnread) {
    if (unread > 0) return count_badge::text(unread);
    if (markedUnread) return QString();
    return std::nullopt;
}

} // namespace conversation_row

namespace {

using Model = ConversationListModel;

// The alpha is a fraction from 0 to 1; the default gives the opaque colour.
QColor accent(qreal alpha = 1.0) {
    QColor color = QColor::fromRgba(conversation_row::kAccent);
    color.setAlphaF(alpha);
    return color;
}

// The avatar is asked for at 46 and drawn at 32 on the desktop.
constexpr qreal kLeadingSize = 46;

qreal avatarDiameter(bool wide) { return wide ? 32 : kLeadingSize; }

// The leading element's own size, before its badge's overhang.
QSize childSize(bool wide, bool selfNote) {
    // The tile's side comes from AccentIcon, the same source that draws it, and is rounded up so
    // that a fractional size is not cut.
    if (selfNote) {
        const int side = qCeil(AccentIcon::tileSize(kLeadingSize, wide));
        return {side, side};
    }
    // Gives 33 px on the desktop (32 + 1) and 47 px on phones (46 + 1).
    const int side = qCeil(avatarDiameter(wide)) + 1; // room for the dot 1 px beyond the corner
    return {side, side};
}

// The element fills the bottom left of this box; the overhang is the strip left free above and to
// the right of it for the badge.
QSize badgeBox(bool wide, bool selfNote) {
    return childSize(wide, selfNote) + QSize(corner_badge::kOverhangX, corner_badge::kOverhangY);
}

} // namespace

// The tint and presence callbacks run during painting, so whatever they capture must stay valid
// while the delegate can paint.
ConversationRowDelegate::ConversationRowDelegate(Options options, QObject *parent)
    : QStyledItemDelegate(parent), _options(std::move(options)) {}

QSize ConversationRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    // Rows are 56 px high on the desktop with 2 px between them, 72 px on phones.
    return _options.wide ? QSize(200, 58) : QSize(200, 72);
}

// Takes the gap out of the item: a 58 px desktop item keeps 56 px, with 1 px off the top and
// bottom so that neighbours are 2 px apart, and 6 px off each side. Phone rows use the whole item.
QRect ConversationRowDelegate::box(const QRect &item) const {
    return _options.wide ? item.adjusted(6, 1, -6, -1) : item;
}

// Takes no index, so it measures with the avatar's box for every row. The result includes the
// badge's overhang and is therefore larger than the avatar itself.
QRect ConversationRowDelegate::leadingRect(const QRect &row) const {
    const QRect inner = box(row);
    const QSize size = badgeBox(_options.wide, false);
    return QRect(QPoint(inner.left() + (_options.wide ? 8 : 14), inner.top() + (inner.height() - size.height()) / 2 - 2), size);
}

// Finds where paint puts the badge, or nullopt when the row has none. The context must be the
// widget the row is painted in, because the pill's size depends on that widget's theme.
std::optional<QRect> ConversationRowDelegate::badgeRect(const QRect &row, const QModelIndex &index,
                                                        const QWidget *context) const {
    const auto label = conversation_row::badge(index.data(Model::UnreadRole).toLongLong(),
                                               index.data(Model::MarkedUnreadRole).toBool());
    if (!label) return std::nullopt;
    const bool selfNote = index.data(Model::SelfNoteRole).toBool();
    const QRect inner = box(row);
    const QSize size = badgeBox(_options.wide, selfNote);
    const QPoint at(inner.left() + (_options.wide ? 8 : 14), inner.top() + (inner.height() - size.height()) / 2 - 2);
    return corner_badge::pillRect(size, corner_badge::pillSize(*label, theme::of(context))).translated(at);
}

void ConversationRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QWidget *context = option.widget;
    const auto &t = theme::of(context);
    const qreal scale = theme::textScale(context);
    const bool wide = _options.wide;
    const QRect inner = box(option.rect);

    // The painter is shared with the view's other rows, so the shifted origin and the antialiasing
    // must be undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(inner.topLeft());
    const int width = inner.width();
    const int height = inner.height();

    // Background: the selection tint, else the hover shade; the focus outline over either.
    const QRectF frame = QRectF(0, 0, width, height).adjusted(0.5, 0.5, -0.5, -0.5);
    // The callback is optional; without one no row is tinted. A tint between 0 and 1 scales the 8
    // % accent, so 0.5 paints at 4 %, which lets a selection fade. Any tint above 0 also replaces
    // the hover shade.
    const qreal tint = _options.tint ? _options.tint(index) : 0;
    if (tint > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent(0.08 * tint));
        painter->drawRoundedRect(frame, 8, 8);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(t.isDark() ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 8));
        painter->drawRoundedRect(frame, 8, 8);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(t.color(t.colors.primary), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(frame, 8, 8);
    }

    // Leading: the self note's tile or the avatar, with the badge over its top right corner.
    const bool selfNote = index.data(Model::SelfNoteRole).toBool();
    const QSize badgeSize = badgeBox(wide, selfNote);
    const QPoint badgeAt(wide ? 8 : 14, (height - badgeSize.height()) / 2 - 2);
    // Moves the element down by the overhang, leaving the top strip of the box to the badge.
    const QPointF childAt = badgeAt + QPointF(0, corner_badge::kOverhangY);
    if (selfNote) {
        AccentIcon::paintTile(*painter, childAt, icons::kNote, kLeadingSize, wide, t);
    } else {
        avatar::Look look{.name = index.data(Model::TitleRole).toString(),
                          .group = index.data(Model::GroupRole).toBool(),
                          .members = {},
                          .image = index.data(Model::PictureRole).value<QImage>(),
                          .desktop = wide};
        if (look.group) {
            const QVariantList members = index.data(Model::MembersRole).toList();
            const QVariantList pictures = index.data(Model::MemberPicturesRole).toList();
            for (qsizetype i = 0; i < members.size(); ++i) {
                const QVariantMap member = members[i].toMap();
                const QVariant hue = member.value(QStringLiteral("hue"));
                look.members.push_back({.initials = member.value(QStringLiteral("initials")).toString(),
                                        .hue = hue.isValid() ? std::optional(hue.toDouble()) : std::nullopt,
                                        .image = i < pictures.size() ? pictures[i].value<QImage>() : QImage()});
            }
        }
        const qreal d = avatarDiameter(wide);
        avatar::paint(*painter, QRectF(childAt, QSizeF(d, d)), look, t);
        // A dot needs a direct conversation, a presence callback, a text from it and a colour for
        // that text; if one is missing, nothing is drawn.
        if (!look.group && _options.presence) {
            if (const auto presence = _options.presence(index)) {
                if (const auto color = avatar::presenceColor(*presence)) {
                    const int side = avatar::presenceDotSide(d);
                    // The dot's right and bottom edges land 1 px outside the avatar: on the
                    // desktop the corner is 33, so a dot of side s starts at 33 - s. This uses the
                    // extra pixel that childSize reserves.
                    const int corner = qCeil(d) + 1;
                    avatar::paintPresenceDot(*painter, QRectF(childAt + QPointF(corner - side, corner - side), QSizeF(side, side)),
                                             *color, t);
                }
            }
        }
    }
    const auto label = conversation_row::badge(index.data(Model::UnreadRole).toLongLong(),
                                               index.data(Model::MarkedUnreadRole).toBool());
    if (label) {
        const QRect pill = corner_badge::pillRect(badgeSize, corner_badge::pillSize(*label, t)).translated(badgeAt);
        corner_badge::paintPill(*painter, pill, *label, t);
    }

    // The text starts after the badge's box even in rows without a badge, so titles do not shift
    // when one appears. For a desktop avatar this is 8 + 33 - 1 + 6 = 46 px plus the horizontal
    // overhang.
    const int left = badgeAt.x() + badgeSize.width() - 1 + (wide ? 6 : 10);
    const int right = width - (wide ? 10 : 16);
    const int middle = height / 2;

    // First line: the title in bold, the date at the end.
    const QFont titleFont = theme::font(t.text.bodyLarge.withSize(wide ? 13.5 : 15).withWeight(700), scale);
    const QFont smallFont = theme::font(t.text.bodySmall.withSize(wide ? 11.5 : 12), scale);
    const QFont previewFont = theme::font(t.text.bodyMedium.withSize(wide ? 12.5 : 13.5), scale);
    const QString date = index.data(Model::DateRole).toString();
    int titleRight = right;
    if (!date.isEmpty()) {
        painter->setFont(smallFont);
        // The date is measured first and drawn whole; the title gets what remains, less an 8 px
        // gap, and is the one to be elided.
        const int dateWidth = QFontMetrics(smallFont).horizontalAdvance(date);
        painter->setPen(t.muted());
        painter->drawText(QRect(right - dateWidth, middle - 22, dateWidth, 20), Qt::AlignRight | Qt::AlignBottom, date);
        titleRight = right - dateWidth - 8;
    }
    painter->setFont(titleFont);
    painter->setPen(t.color(t.colors.onSurface));
    // A very narrow row could make this negative, so it stops at 0.
    const int titleWidth = qMax(0, titleRight - left);
    painter->drawText(QRect(left, middle - 22, titleWidth, 20), Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(titleFont).elidedText(index.data(Model::TitleRole).toString(), Qt::ElideRight, titleWidth));

    // Second line: "@ " for mentions, the preview, then a star and a bell-off mark.
    int x = left;
    const QRect line(left, middle + 1, right - left, 20);
    if (index.data(Model::MentionsRole).toLongLong() > 0) {
        const QFont mentionFont = theme::font(t.text.bodyMedium.withSize(wide ? 12.5 : 13.5).withWeight(700), scale);
        painter->setFont(mentionFont);
        painter->setPen(accent());
        const QString at = QStringLiteral("@ ");
        painter->drawText(QRect(x, line.top(), line.width(), line.height()), Qt::AlignLeft | Qt::AlignTop, at);
        // The preview starts after the marker, which shortens the room computed for it below.
        x += QFontMetrics(mentionFont).horizontalAdvance(at);
    }
    const bool favorite = index.data(Model::FavoriteRole).toBool();
    const bool muted = index.data(Model::MutedRole).toBool();
    const int markSize = 14;
    // Each mark takes 18 px, its 14 px and a 4 px gap before it, so both reserve 36 px.
    const int marksWidth = (favorite ? markSize + 4 : 0) + (muted ? markSize + 4 : 0);
    painter->setFont(previewFont);
    painter->setPen(t.muted());
    const int previewWidth = qMax(0, right - marksWidth - x);
    // A line break would make drawText start a second line, and the 20 px strip holds only one.
    const QString preview = index.data(Model::PreviewRole).toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString elided = QFontMetrics(previewFont).elidedText(preview, Qt::ElideRight, previewWidth);
    painter->drawText(QRect(x, line.top(), previewWidth, line.height()), Qt::AlignLeft | Qt::AlignTop, elided);
    // Marks follow the end of the drawn text instead of standing at the right edge. When the
    // preview fills its width, two marks take 4 + 14 + 4 + 14 = 36 px and end exactly at the right
    // margin.
    int markX = x + QFontMetrics(previewFont).horizontalAdvance(elided) + 4;
    const auto mark = [&](char32_t glyph, QColor color) {
        icons::paint(*painter, glyph, QRectF(markX, line.top() + 2, markSize, markSize), color);
        // Advancing here makes the bell take the star's place when the conversation is muted but
        // not a favourite.
        markX += markSize + 4;
    };
    if (favorite) mark(icons::kStarFilled, QColor::fromRgba(theme::kAmber));
    if (muted) mark(icons::kBellOff, t.muted());
    painter->restore();
}
