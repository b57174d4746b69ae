/*
 * Draws the rows of the activity list as cards and measures them. sizeHint(), paint() and
 * helpEvent() all take their geometry from rowLayout(), so the height, the drawing and the
 * tooltip's area agree. rowLayout() gets its broken text from lines(), a cache keyed by width,
 * fonts and text, because breaking lines is the costly part. Which button is hovered or pressed
 * comes in through setHoveredButton() and is read at the next paint.
 */
#include "features/activity/activity_delegate.h"

#include "core/activity/activity_list_model.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <QtMath>
#include <algorithm>
#include <iterator>
#include <limits>

namespace {

const QString kMarkRead = QStringLiteral("Mark read");

// The card's insets and the spaces between its parts.
constexpr int kLeftInset = 14;
constexpr int kRightInset = 10;
constexpr int kVerticalInset = 12;
constexpr int kTile = 40;
constexpr int kColumnGap = 12;
constexpr int kLineGap = 3;
constexpr int kMaxBodyLines = 3;

QColor accent(qreal alpha = 1.0) {
    QColor color = QColor::fromRgba(theme::kBrand);
    color.setAlphaF(alpha);
    return color;
}

// The colour of `over` at its alpha laid over an opaque `under`.
QColor blended(const QColor &under, const QColor &over) {
    const qreal a = over.alphaF();
    // Mixes each channel by the alpha and returns an opaque colour. A channel of 0 at alpha 0.045
    // over 1.0 gives 0.955.
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

QSize buttonSize(const theme::Theme &t) {
    const auto &s = t.iconButton;
    // On each axis the larger of the minimum size and icon plus padding, rounded up to whole
    // pixels: a minimum of 40 against an icon of 20 with 8 on both sides (36) gives 40.
    return QSize(qCeil(qMax(s.minimumSize.width(), s.iconSize + s.padding.left() + s.padding.right())),
                 qCeil(qMax(s.minimumSize.height(), s.iconSize + s.padding.top() + s.padding.bottom())));
}

// The text broken into lines of at most `width` pixels; past `maxLines` the last line takes the
// rest of the text, cut with an ellipsis. Line feeds in the text start new lines.
QStringList wrapped(const QString &source, const QFont &font, int width, int maxLines) {
    QStringList out;
    // No lines at all for empty text or no width, which rowLayout() takes as a part that needs no
    // space.
    if (source.isEmpty() || width <= 0) return out;
    // Most titles and bodies are one short line: when the whole text fits with a pixel to spare,
    // it is measured once, not broken into lines (a list measures every row before it shows).
    const bool oneLine = std::none_of(source.begin(), source.end(), [](QChar c) {
        return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (oneLine && QFontMetricsF(font).horizontalAdvance(source) <= width - 1) {
        out << source.trimmed();
        return out;
    }
    QString text = source;
    // QTextLayout breaks lines at the separator character but not at a plain line feed. One
    // character replaces one, so positions in `text` stay valid.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next line is created, since it decides where this one
        // ends and the next starts.
        line.setLineWidth(width);
        // With a limit of 3, two lines are taken as broken and the third gets everything from its
        // start on. simplified() turns the breaks left in it into spaces; the ellipsis appears
        // only if the rest is too long.
        if (out.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

int lineHeight(const QFont &font) { return QFontMetrics(font).lineSpacing(); }

const QAbstractItemView *viewOf(const QStyleOptionViewItem &option) {
    return qobject_cast<const QAbstractItemView *>(option.widget);
}

} // namespace

ActivityDelegate::ActivityDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Returns a reference into the cache. A later call can evict a set, clear it or grow it, so
// callers copy what they need before calling again.
const ActivityDelegate::Lines &ActivityDelegate::lines(const QString &title, const QString &body, int width,
                                                       const QFont &titleFont, const QFont &bodyFont) const {
    // Read and unread rows differ in title weight and column width, so a list holds two sets of
    // them; another width, theme or text scale brings new sets, and the oldest ones go. Fonts of
    // one style are copies of one font (theme::font), so comparing them is mostly a pointer test.
    auto set = std::find_if(_lines.begin(), _lines.end(), [&](const LineSet &s) {
        return s.width == width && s.titleFont == titleFont && s.bodyFont == bodyFont;
    });
    if (set == _lines.end()) {
        // Sets leave in the order they were added, not by last use; one that is still needed is
        // simply built again.
        if (_lines.size() >= kLineSets) _lines.erase(_lines.begin());
        _lines.push_back({width, titleFont, bodyFont, {}});
        set = std::prev(_lines.end());
    }
    // Kept for about as many texts as a long list holds.
    if (set->lines.size() > 50'000) set->lines.clear();
    // The separator keeps title and body apart: without it, "ab" with "c" and "a" with "bc" would
    // share an entry.
    const QString textKey = title + QChar(0x1F) + body;
    auto found = set->lines.constFind(textKey);
    if (found != set->lines.constEnd()) return *found;
    // A title may take as many lines as it needs, while the body stops at kMaxBodyLines.
    Lines made{wrapped(title, titleFont, width, std::numeric_limits<int>::max()),
               wrapped(body, bodyFont, width, kMaxBodyLines)};
    return *set->lines.insert(textKey, std::move(made));
}

// Lays out one row from top to bottom in the coordinates of option.rect, of which it uses the
// left, top and width but not the height. Parts that don't apply keep an empty rectangle, and the
// callers test for that.
ActivityDelegate::RowLayout ActivityDelegate::rowLayout(const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const {
    const theme::Theme &t = theme::of(option.widget);
    const qreal scale = theme::textScale(option.widget);
    const bool unread = index.data(ActivityListModel::UnreadRole).toBool();
    const QString time = index.data(ActivityListModel::TimeRole).toString();

    RowLayout layout;
    layout.titleFont = theme::font(t.text.titleSmall.withSize(14).withWeight(unread ? 700 : 500), scale);
    layout.bodyFont = theme::font(t.text.bodyMedium, scale);
    layout.timeFont = theme::font(t.text.bodySmall.withSize(12), scale);

    const QRect row = option.rect;
    const int left = row.left() + kLeftInset;
    const int top = row.top() + kVerticalInset;
    const int right = row.left() + row.width() - kRightInset; // first pixel past the content
    const QSize button = buttonSize(t);
    layout.tile = QRect(left, top, kTile, kTile);
    if (unread) layout.markRead = QRect(QPoint(right - button.width(), top), button);

    const int columnLeft = left + kTile + kColumnGap;
    const int columnRight = unread ? layout.markRead.left() - kColumnGap : right;
    // In a row 400 wide at x = 0 the column starts at 14 + 40 + 12 = 66. A read row ends it at
    // 390, for 324 px; an unread one with a 40 px button ends it at 338, for 272. The minimum of 1
    // matters in a very narrow list, where wrapped() would otherwise return no lines.
    const int columnWidth = qMax(1, columnRight - columnLeft);
    const Lines &lines = this->lines(index.data(ActivityListModel::TitleRole).toString(),
                                     index.data(ActivityListModel::BodyRole).toString(), columnWidth,
                                     layout.titleFont, layout.bodyFont);
    layout.titleLines = lines.title;
    layout.bodyLines = lines.body;

    int y = top;
    layout.title = QRect(columnLeft, y, columnWidth, int(lines.title.size()) * lineHeight(layout.titleFont));
    y += layout.title.height();
    if (!lines.body.isEmpty()) {
        y += kLineGap;
        layout.body = QRect(columnLeft, y, columnWidth, int(lines.body.size()) * lineHeight(layout.bodyFont));
        y += layout.body.height();
    }
    if (!time.isEmpty()) {
        y += kLineGap;
        layout.time = QRect(columnLeft, y, columnWidth, QFontMetrics(layout.timeFont).height());
        y += layout.time.height();
    }
    // The card is never lower than its tile, nor than the button of an unread row. Texts of 38 px
    // still give 40, and a card of 40 + 24 = 64.
    const int content = qMax(qMax(kTile, y - top), unread ? button.height() : 0);
    layout.card = QRect(row.left(), row.top(), row.width(), content + 2 * kVerticalInset);
    // The gap between cards belongs to the row's height but not to the card, so paint() leaves it
    // undrawn.
    layout.height = layout.card.height() + kGap;
    return layout;
}

QSize ActivityDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // Cards are as wide as the list; their height follows from that width.
    const QAbstractItemView *view = viewOf(option);
    QStyleOptionViewItem sized = option;
    // The width comes from the view's viewport, as the option's rectangle need not hold the final
    // width while sizes are being asked for. It must equal the width used in painting, or the text
    // would break differently from what was measured.
    sized.rect = QRect(0, 0, view ? view->viewport()->width() : option.rect.width(), 0);
    return QSize(sized.rect.width(), rowLayout(sized, index).height);
}

void ActivityDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // The theme is read here, at every paint: nothing of a previous theme is kept.
    const theme::Theme &t = theme::of(option.widget);
    const RowLayout layout = rowLayout(option, index);
    const bool unread = index.data(ActivityListModel::UnreadRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QColor surface = t.color(t.colors.surface);
    QColor fill = unread ? blended(surface, accent(0.045)) : surface;
    // The hover tint shows only while cards can be opened. It is laid over the unread tint, so an
    // unread card stays distinguishable under the pointer.
    if (hovered && _openEnabled) fill = blended(fill, accent(0.03));
    const QRectF card = QRectF(layout.card);
    painter->setPen(QPen(t.outline(), 1));
    painter->setBrush(fill);
    // Half a pixel inwards puts the 1 px outline on pixel centres and inside the card. The 2 px
    // focus ring below moves in by 1 for the same reason.
    painter->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(accent(0.6), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), 8, 8);
    }

    // The tile: the accent at 9 % with the item's icon in the accent colour.
    painter->setPen(Qt::NoPen);
    painter->setBrush(accent(0.09));
    painter->drawRoundedRect(QRectF(layout.tile), 10, 10);
    const bool approval = index.data(ActivityListModel::ApprovalRole).toBool();
    icons::paint(*painter, approval ? icons::kApproval : icons::kBell,
                 QRectF(layout.tile).adjusted(10, 10, -10, -10), accent());

    const QColor onSurface = t.color(t.colors.onSurface);
    const QColor titleColor = t.text.titleSmall.color.isValid() ? t.text.titleSmall.color : onSurface;
    const auto drawLines = [painter](const QStringList &lines, const QRect &box, const QFont &font, const QColor &color) {
        painter->setFont(font);
        painter->setPen(color);
        // The same step with which rowLayout() sized the title and body boxes, so the lines fill
        // them exactly.
        const int step = lineHeight(font);
        int y = box.top();
        for (const QString &line : lines) {
            painter->drawText(QRect(box.left(), y, box.width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += step;
        }
    };
    drawLines(layout.titleLines, layout.title, layout.titleFont, titleColor);
    drawLines(layout.bodyLines, layout.body, layout.bodyFont, onSurface);
    if (!layout.time.isEmpty()) {
        const QString time = index.data(ActivityListModel::TimeRole).toString();
        drawLines({QFontMetrics(layout.timeFont).elidedText(time, Qt::ElideRight, layout.time.width())}, layout.time,
                  layout.timeFont, t.muted());
    }

    if (!layout.markRead.isEmpty()) {
        const auto &s = t.iconButton;
        const QRectF box = QRectF(layout.markRead).adjusted(0.5, 0.5, -0.5, -0.5);
        // Limits the radius to half the shorter side, so a large theme radius gives a round button
        // and not a distorted one.
        const qreal radius = qMin(s.radius, qMin(box.width(), box.height()) / 2);
        // The overlay needs both an enabled button and this very row under the pointer; a disabled
        // button only has its icon faded.
        if (_markReadEnabled && _hoveredButton == index) {
            QColor overlay = onSurface;
            overlay.setAlphaF(_buttonPressed ? 0.1 : 0.06);
            painter->setPen(Qt::NoPen);
            painter->setBrush(overlay);
            painter->drawRoundedRect(box, radius, radius);
        }
        QColor color = s.foreground.isValid() ? s.foreground : t.muted();
        if (!_markReadEnabled) color.setAlphaF(0.38);
        const qreal icon = s.iconSize;
        icons::paint(*painter, icons::kCheckCircle,
                     QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon), color);
    }
    painter->restore();
}

bool ActivityDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) {
    if (event && view && event->type() == QEvent::ToolTip && index.isValid()) {
        const RowLayout layout = rowLayout(option, index);
        // The button's rectangle and the event's position are both in viewport coordinates. For a
        // read row the rectangle is empty and contains no point, so the event goes on to the base
        // class.
        if (layout.markRead.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), kMarkRead, view->viewport(), layout.markRead);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Only stores the state; it asks for no repaint, so the rows concerned have to be updated by the
// caller. The persistent index follows its row when others are inserted or removed, and an invalid
// one matches no painted row.
void ActivityDelegate::setHoveredButton(const QPersistentModelIndex &index, bool pressed) {
    _hoveredButton = index;
    _buttonPressed = pressed;
}
