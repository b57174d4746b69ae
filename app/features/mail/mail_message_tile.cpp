/*
 * Paints the rows of the mail list and tells which part of a row a point falls on. Each kind of
 * row has a fixed height from sizeHint, and the rectangles for its parts are computed from the
 * row's rectangle by helpers that paint, partRect and hitTest share, so a control is hit where it
 * is drawn. The view sets the hovered, busy, loading, selecting and threaded states and must
 * repaint afterwards, since a delegate has no surface of its own. Hover matters beyond colour: it
 * swaps the date for the archive and trash buttons, in painting and in hit testing alike.
 */
#include "features/mail/mail_message_tile.h"

#include "core/mail/mail_list_model.h"
#include "features/mail/mail_look.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {

using Kind = MailListModel::Kind;
using Part = MailMessageTile::Part;

constexpr int kPad = 8;
constexpr int kBar = 3;
constexpr int kThreadSlot = 28;
constexpr int kSelectSize = 28;
constexpr int kDateWidth = 72;
constexpr int kButton = 24;
constexpr int kLine = 20;

Kind kindOf(const QModelIndex &index) { return Kind(index.data(MailListModel::KindRole).toInt()); }

const theme::Theme &themeOf(const QStyleOptionViewItem &option) { return theme::of(option.widget); }

// The same two colours as mail_look::canvas, for a theme already looked up; change both together.
QColor canvas(const theme::Theme &theme) { return QColor::fromRgba(theme.isDark() ? 0xFF191D23 : 0xFFF4F5F7); }

// Replaces the colour's alpha rather than scaling it, so a colour that was already translucent
// ends up at exactly this value.
QColor tint(const QColor &color, int alpha) {
    QColor tinted = color;
    tinted.setAlpha(alpha);
    return tinted;
}

// A size of 0 keeps the size of the given font; any other is in whole pixels, with fractions cut
// off.
QFont weighted(QFont font, int weight, qreal size = 0) {
    font.setWeight(QFont::Weight(weight));
    if (size > 0) font.setPixelSize(int(size));
    return font;
}

// Plain text in its own box, isolated and cut with an ellipsis.
void drawLine(QPainter &painter, const QRect &box, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft) {
    // Widths turn negative in a narrow list: in a threaded row 100 px wide the sender's box comes
    // to 20 - 4 - 75 = -59, and nothing is drawn.
    if (box.width() <= 0 || text.isEmpty()) return;
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.setClipRect(box);
    const QString shown = QFontMetrics(font).elidedText(mail_list::isolated(text), Qt::ElideRight, box.width());
    painter.drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    painter.restore();
}

void drawIcon(QPainter &painter, char32_t glyph, const QRect &box, const QColor &color, bool enabled = true) {
    // The glyph is inset by 3 on each side, so a 24 px box holds an 18 px icon. A disabled icon
    // keeps its colour at alpha 90 of 255.
    icons::paint(painter, glyph, QRectF(box).adjusted(3, 3, -3, -3), enabled ? color : tint(color, 90));
}

// Boxes of one message row. A null box means the row lacks that part, and callers test for it or
// rely on a null rectangle containing no point.
struct MessageGeometry {
    QRect thread, select, sender, badge, date, archive, trash, dot, subject, snippet, attachment, star, place;
};

// Lays out three lines, and a fourth when there is a place, between a left column and the right
// edge. For a threaded, unnested row at 0,0 and 400 wide, the toggle starts at x 11, the select
// box at 39 and the text at 75, while the right edge of the content is 391.
MessageGeometry messageGeometry(const QStyleOptionViewItem &option, const QModelIndex &index, bool threaded) {
    const QRect r = option.rect;
    const bool nested = kindOf(index) == Kind::ThreadChild;
    MessageGeometry g;
    int left = r.left() + kBar + kPad + (nested ? MailMessageTile::kNestedIndent : 0);
    // The slot is reserved even when the row has no conversation, so that the text of all
    // top-level rows lines up. Nested rows are indented instead.
    if (threaded && !nested) {
        g.thread = QRect(left, r.top() + 10, kButton, kButton);
        left += kThreadSlot;
    }
    g.select = QRect(left, r.top() + 8, kSelectSize, kSelectSize);
    left += kSelectSize + kPad;
    const int right = r.right() - kPad;
    const int top = r.top() + 6;
    // QRect::right() is the last pixel inside, hence the + 1. In the 400 px row the date covers x
    // 320 to 391.
    g.date = QRect(right - kDateWidth + 1, top, kDateWidth, kLine);
    g.trash = QRect(right - kButton + 1, top - 2, kButton, kButton);
    // Both buttons lie over the date: trash covers x 368 to 391 and archive 340 to 363. Only one
    // of the two sets may be shown at a time.
    g.archive = QRect(g.trash.left() - kButton - 4, top - 2, kButton, kButton);
    const bool counted = index.data(MailListModel::ThreadCountRole).toInt() > 1;
    g.badge = counted ? QRect(g.date.left() - 30, top + 2, 26, 16) : QRect();
    // The sender stops 4 px before the badge or, without one, the date: 211 or 241 px wide in the
    // example.
    g.sender = QRect(left, top, (counted ? g.badge.left() : g.date.left()) - 4 - left, kLine);
    const int second = top + kLine + 2;
    const bool unseen = index.data(MailListModel::UnseenRole).toBool();
    g.dot = unseen ? QRect(left, second + 7, 7, 7) : QRect();
    // The unread dot pushes only the subject to the right; sender and snippet keep their left
    // edge.
    const int subjectLeft = unseen ? left + 12 : left;
    g.subject = QRect(subjectLeft, second, right - subjectLeft + 1, kLine);
    const int third = second + kLine + 2;
    g.star = QRect(right - kButton + 1, third - 2, kButton, kButton);
    g.attachment = index.data(MailListModel::AttachmentRole).toBool()
                       ? QRect(g.star.left() - 20, third + 1, 18, 18)
                       : QRect();
    g.snippet = QRect(left, third, (g.attachment.isNull() ? g.star.left() : g.attachment.left()) - 4 - left, kLine);
    // Must be the same test as in sizeHint, which gives the row 96 instead of 76 for this line. It
    // covers y 72 to 89 and would overrun the shorter row.
    if (!index.data(MailListModel::PlaceRole).toString().isEmpty()) {
        g.place = QRect(left, third + kLine + 2, right - left + 1, kLine - 2);
    }
    return g;
}

QRect loadMoreButton(const QRect &r) { return QRect(r.center().x() - 60, r.top() + 6, 120, 32); }

// Also the place of an outbox entry's menu button.
QRect discardButton(const QRect &r) { return QRect(r.right() - kPad - 28, r.center().y() - 14, 28, 28); }

// "Move to Drafts" of a device-queued message, at the row's right end.
QRect moveToDraftsButton(const QRect &r) { return QRect(r.right() - kPad - 112, r.center().y() - 15, 112, 30); }

} // namespace

MailMessageTile::MailMessageTile(QObject *parent) : QStyledItemDelegate(parent) {}

QSize MailMessageTile::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    // No width of its own: the list widens every row to its viewport. A hint as wide as the view
    // (the option's rect) would outgrow the viewport once the vertical scroll bar shows, adding a
    // horizontal one and pushing the dates under the vertical one.
    const int width = 0;
    switch (kindOf(index)) {
    case Kind::DayLabel:
        return {width, 28};
    case Kind::ThreadLoading:
        return {width, 36};
    case Kind::LoadMore:
        // Fits the 32 px button with 6 px above and below.
        return {width, 44};
    case Kind::Draft:
    case Kind::Outbox:
    case Kind::LocalOutbox: {
        // One more line than there are line breaks, as in paint's split, so an empty subtitle
        // still takes one line. Two lines give 16 + 20 + 36 = 72.
        const int lines = int(index.data(MailListModel::SubtitleRole).toString().count(QLatin1Char('\n'))) + 1;
        return {width, 16 + kLine + lines * 18};
    }
    default:
        return {width, index.data(MailListModel::PlaceRole).toString().isEmpty() ? 76 : 96};
    }
}

// Gives the area that reacts now, not just where a part would be. Part::Row yields an empty
// rectangle here; the view answers that one itself.
QRect MailMessageTile::partRect(const QStyleOptionViewItem &option, const QModelIndex &index, Part part) const {
    const Kind kind = kindOf(index);
    if (kind == Kind::LoadMore) return part == Part::LoadMore ? loadMoreButton(option.rect) : QRect();
    if (kind == Kind::Draft) return part == Part::Discard ? discardButton(option.rect) : QRect();
    if (kind == Kind::Outbox) return part == Part::Menu ? discardButton(option.rect) : QRect();
    if (kind == Kind::LocalOutbox) return part == Part::MoveToDrafts ? moveToDraftsButton(option.rect) : QRect();
    if (kind != Kind::Message && kind != Kind::ThreadChild) return {};
    const MessageGeometry g = messageGeometry(option, index, _threaded);
    switch (part) {
    case Part::Thread:
        // Without threading, and for nested rows, g.thread is already null, so the count alone
        // decides here.
        return index.data(MailListModel::ThreadCountRole).toInt() > 1 ? g.thread : QRect();
    case Part::Select:
        // Returned whether or not the check box is drawn, so a click on the initials circle
        // selects as well.
        return g.select;
    case Part::Archive:
        // Empty without hover, so a click on the date opens the row instead of archiving it.
        return isHovered(index) ? g.archive : QRect();
    case Part::Trash:
        return isHovered(index) ? g.trash : QRect();
    case Part::Star:
        return g.star;
    default:
        return {};
    }
}

MailMessageTile::Part MailMessageTile::hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                                               const QPoint &point) const {
    if (!option.rect.contains(point)) return Part::None;
    const Kind kind = kindOf(index);
    if (kind == Kind::DayLabel || kind == Kind::ThreadLoading) return Part::None;
    // Parts the row lacks have empty rectangles and never match, so one list serves every kind. At
    // x 350, y 10 in the 400 px example, the answer is Archive on a hovered row and Row otherwise.
    for (const Part part : {Part::LoadMore, Part::Discard, Part::Menu, Part::MoveToDrafts, Part::Thread, Part::Select, Part::Archive,
                            Part::Trash, Part::Star}) {
        if (partRect(option, index, part).contains(point)) return part;
    }
    // Only the button of this row reacts, not the space around it.
    if (kind == Kind::LoadMore) return Part::None;
    return Part::Row;
}

void MailMessageTile::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &theme = themeOf(option);
    const QColor surface = theme.color(theme.colors.surface);
    const QColor onSurface = theme.color(theme.colors.onSurface);
    const QColor muted = theme.muted();
    const QColor brand = QColor::fromRgba(theme::kBrand);
    const QColor primary = theme.color(theme.colors.primary);
    const QRect r = option.rect;
    const QFont base = option.font;
    const bool focused = option.state & QStyle::State_HasFocus;
    // Each branch below returns on its own and must restore the painter first, or its settings
    // would leak into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Kind kind = kindOf(index);
    // Called last in a branch, so that no fill or text covers the ring.
    const auto focusRing = [&] {
        if (!focused) return;
        painter->setPen(QPen(primary, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    };

    if (kind == Kind::DayLabel) {
        painter->fillRect(r, surface);
        drawLine(*painter, r.adjusted(kPad + kBar, 4, -kPad, 0), index.data(Qt::DisplayRole).toString(),
                 weighted(base, 600, 12), muted);
        focusRing();
        painter->restore();
        return;
    }
    if (kind == Kind::ThreadLoading) {
        painter->fillRect(r, surface);
        const QRect circle(r.left() + kBar + kPad + kNestedIndent + kThreadSlot, r.center().y() - 7, 14, 14);
        painter->setPen(QPen(primary, 2));
        // Angles are in sixteenths of a degree and negative spans run clockwise: three quarters of
        // a circle, starting at the top.
        painter->drawArc(circle, 90 * 16, -270 * 16);
        drawLine(*painter, QRect(circle.right() + 8, r.top(), r.width() - circle.right() - 16, r.height()),
                 QStringLiteral("Loading conversation"), base, muted);
        painter->restore();
        return;
    }
    if (kind == Kind::LoadMore) {
        painter->fillRect(r, surface);
        const bool enabled = !_loading;
        const QRect button = loadMoreButton(r);
        if (isHovered(index) && enabled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint(primary, 24));
            painter->drawRoundedRect(button, 6, 6);
        }
        drawLine(*painter, button, QStringLiteral("Load more"), weighted(base, 500), enabled ? primary : muted,
                 Qt::AlignHCenter);
        focusRing();
        painter->restore();
        return;
    }

    const bool active = index.data(MailListModel::ActiveRole).toBool();
    const bool checked = index.data(MailListModel::CheckedRole).toBool();
    const bool hovered = isHovered(index);
    // An active or ticked row keeps its tint under the pointer; the hover colour shows only on
    // rows that are neither.
    painter->fillRect(r, active || checked ? tint(primary, 28) : hovered ? canvas(theme) : surface);
    if (active) painter->fillRect(QRect(r.left(), r.top(), kBar, r.height()), brand);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), tint(theme.outline(), 120));

    if (kind == Kind::Draft || kind == Kind::Outbox || kind == Kind::LocalOutbox) {
        const bool failed = index.data(MailListModel::FailedRole).toBool();
        // A failed draft keeps the edit icon and only takes the error colour; a failed outbox
        // entry also changes its glyph.
        const char32_t glyph = kind == Kind::Draft ? icons::kEditForm : failed ? icons::kErrorCircle : icons::kSend;
        const QRect icon(r.left() + kBar + kPad, r.top() + 10, 24, 24);
        drawIcon(*painter, glyph, icon, failed ? theme.color(theme.colors.error) : muted);
        const int left = icon.right() + 12;
        // Text ends 4 px before the control at the right, so long lines are cut there and do not
        // run under it.
        const int right = kind == Kind::LocalOutbox ? moveToDraftsButton(r).left() - 4
                          : kind == Kind::Draft || kind == Kind::Outbox ? discardButton(r).left() - 4
                                                                        : r.right() - kPad;
        drawLine(*painter, QRect(left, r.top() + 8, right - left, kLine), index.data(MailListModel::SubjectRole).toString(),
                 weighted(base, 600), onSurface);
        const QStringList lines = index.data(MailListModel::SubtitleRole).toString().split(QLatin1Char('\n'));
        // Starts below the subject and steps by the same 18 px that sizeHint counts per line,
        // which leaves 8 px free at the bottom.
        int y = r.top() + 8 + kLine;
        for (const QString &line : lines) {
            drawLine(*painter, QRect(left, y, right - left, 18), line, weighted(base, 400, 12), muted);
            y += 18;
        }
        if (kind == Kind::Draft) drawIcon(*painter, icons::kDelete, discardButton(r), muted, !_busy);
        if (kind == Kind::Outbox) drawIcon(*painter, icons::kMore, discardButton(r), muted, !_busy);
        // Drawn at full strength even while busy, because the view still accepts this action then.
        if (kind == Kind::LocalOutbox) {
            drawLine(*painter, moveToDraftsButton(r), QStringLiteral("Move to Drafts"), weighted(base, 600, 12), brand,
                     Qt::AlignHCenter);
        }
        focusRing();
        painter->restore();
        return;
    }

    // Message rows.
    const MessageGeometry g = messageGeometry(option, index, _threaded);
    const int threadCount = index.data(MailListModel::ThreadCountRole).toInt();
    if (_threaded && kind == Kind::Message && threadCount > 1) {
        const bool expanded = index.data(MailListModel::ExpandedRole).toBool();
        drawIcon(*painter, expanded ? icons::kChevronUp : icons::kChevronDown, g.thread, muted, !_busy);
    }
    const QString sender = index.data(MailListModel::SenderRole).toString();
    if (_selecting || hovered) {
        const QRectF box = QRectF(g.select).adjusted(6, 6, -6, -6);
        painter->setPen(QPen(checked ? primary : muted, 1.5));
        painter->setBrush(checked ? primary : Qt::transparent);
        painter->drawRoundedRect(box, 3, 3);
        // The check box is 16 px. Growing it by 2 on each side before drawIcon takes off 3 leaves
        // a 14 px mark inside.
        if (checked) drawIcon(*painter, icons::kCheckmark, box.toRect().adjusted(-2, -2, 2, 2), surface);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint(brand, 40));
        painter->drawEllipse(QRectF(g.select).adjusted(1, 1, -1, -1));
        QString initials;
        // Takes the first character of up to two words that begin with a letter or digit: "Build
        // Team Alerts" gives "BT" and "(no reply)" gives "R". Skipping empty parts keeps at(0)
        // valid, and an empty sender leaves a plain circle.
        for (const QString &word : sender.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (initials.size() < 2 && word.at(0).isLetterOrNumber()) initials += word.at(0).toUpper();
        }
        painter->setPen(brand);
        painter->setFont(weighted(base, 600, 11));
        painter->drawText(g.select, Qt::AlignCenter, initials);
    }

    const bool unseen = index.data(MailListModel::UnseenRole).toBool();
    drawLine(*painter, g.sender, sender, weighted(base, 600), onSurface);
    if (!g.badge.isNull()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint(muted, 40));
        painter->drawRoundedRect(g.badge, 8, 8);
        drawLine(*painter, g.badge, QString::number(threadCount), weighted(base, 600, 11), muted, Qt::AlignHCenter);
    }
    // Must follow the same hover test as partRect, so that the buttons react exactly when they are
    // visible.
    if (hovered) {
        drawIcon(*painter, mail_look::kArchiveGlyph, g.archive, muted, !_busy);
        drawIcon(*painter, icons::kDelete, g.trash, muted, !_busy);
    } else {
        drawLine(*painter, g.date, index.data(MailListModel::DateRole).toString(), weighted(base, 400, 12), muted,
                 Qt::AlignRight);
    }
    if (unseen) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(brand);
        painter->drawEllipse(g.dot);
    }
    drawLine(*painter, g.subject, index.data(MailListModel::SubjectRole).toString(), weighted(base, unseen ? 600 : 400),
             onSurface);
    drawLine(*painter, g.snippet, index.data(MailListModel::SnippetRole).toString(), weighted(base, 400, 12), muted);
    if (!g.attachment.isNull()) drawIcon(*painter, icons::kAttach, g.attachment, muted);
    const bool flagged = index.data(MailListModel::FlaggedRole).toBool();
    drawIcon(*painter, flagged ? icons::kStarFilled : icons::kStar, g.star,
             flagged ? QColor::fromRgba(theme::kAmber) : muted, !_busy);
    if (!g.place.isNull()) {
        drawLine(*painter, g.place, index.data(MailListModel::PlaceRole).toString(), weighted(base, 400, 12), muted);
    }
    focusRing();
    painter->restore();
}
