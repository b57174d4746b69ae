/*
 * Lays out and paints simple message rows, and handles the retry and remove buttons of messages
 * still pending. The layout step measures the text once for a given width and stores rectangles
 * relative to the row's top left; painting, tool tips and hit tests then use those same
 * rectangles, shifted by where the row stands. A part the row lacks keeps a default, invalid
 * rectangle, which paints nothing and contains no point. Clicks and keys change nothing here: they
 * emit a signal with the message's client reference. New options or an arrived avatar picture
 * invalidate the layouts.
 */
#include "features/chat/plain_message_rows.h"

#include "core/chat/message_model.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kVerticalPadding = 6;
constexpr int kBubblePadding = 10;
constexpr int kMaxColumn = 560;
// The side of a button's clickable square. The icon is painted 3 px inside each edge, so 22 px
// leaves a 16 px icon.
constexpr int kButton = 22;
constexpr int kAvatarGap = 8;

// One message laid out: the name, the body's lines, the status line of a pending message.
class PlainRowLayout final : public MessageRowLayout {
public:
    int height() const override { return total; }

    // Paints back to front: row background, avatar, bubble, then text and buttons. The focused
    // current row's colour wins over the hover colour.
    void paint(QPainter &painter, const MessageRowPaintContext &context) const override {
        const theme::Theme &look = theme::of(context.view);
        const QPoint origin = context.rect.topLeft();
        if (context.current && context.focused) {
            painter.fillRect(context.rect, look.color(look.colors.surfaceContainerHigh));
        } else if (context.hovered) {
            painter.fillRect(context.rect, look.color(look.colors.surfaceContainerLow));
        }
        if (avatar.isValid()) {
            avatar::Look face;
            face.name = avatarName;
            face.image = avatarImage;
            face.desktop = desktop;
            painter.setRenderHint(QPainter::Antialiasing, true);
            avatar::paint(painter, QRectF(avatar.translated(origin)), face, look);
        }
        if (bubble.isValid()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(bubble.translated(origin)), 12, 12);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(path, look.color(look.colors.primaryContainer));
        }
        if (!name.isEmpty()) {
            painter.setFont(nameFont);
            painter.setPen(look.color(look.colors.onSurface));
            painter.drawText(nameRect.translated(origin), Qt::AlignLeft | Qt::AlignVCenter, name);
        }
        // Text on the bubble needs the colour that goes with its fill; without a bubble it stands
        // on the row's own background.
        painter.setPen(look.color(pending && bubble.isValid() ? look.colors.onPrimaryContainer : look.colors.onSurface));
        body->draw(&painter, QPointF(origin + bodyOrigin));
        if (!status.isEmpty()) {
            painter.setFont(statusFont);
            painter.setPen(failed ? look.color(look.colors.error) : look.muted());
            painter.drawText(statusRect.translated(origin), Qt::AlignVCenter | statusAlignment, status);
        }
        if (retry.isValid()) icons::paint(painter, icons::kRetry, QRectF(retry.translated(origin)).adjusted(3, 3, -3, -3), look.muted());
        if (remove.isValid()) {
            icons::paint(painter, icons::kDismissCircle, QRectF(remove.translated(origin)).adjusted(3, 3, -3, -3), look.muted());
        }
    }

    int total = 0;
    bool pending = false;
    // Set only for a pending row with a failure text, so it also tells whether the retry button
    // exists.
    bool failed = false;
    QString name;
    QFont nameFont;
    QRect nameRect;
    // Its lines are already broken and placed relative to (0, 0); painting only adds the row's
    // origin and bodyOrigin.
    std::shared_ptr<QTextLayout> body;
    QPoint bodyOrigin;
    QString status;
    QFont statusFont;
    QRect statusRect;
    Qt::Alignment statusAlignment = Qt::AlignLeft;
    QRect bubble;
    QRect retry;
    QRect remove;
    QRect avatar;
    QString avatarName;
    QImage avatarImage;
    bool desktop = true;
};

// Lays the text out in lines no wider than the width; returns the height used.
int layOutLines(QTextLayout &layout, int width, qreal lineHeight) {
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the line, so a long
    // address stays within the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The spare height is split evenly above and below the text. With a line height of 18.2
        // and a text line of 15, the text starts 1.6 lower and the next line begins 18.2 further
        // on. A line taller than the given height takes its own height instead, so lines never
        // overlap.
        const qreal leading = std::max<qreal>(0, lineHeight - line.height()) / 2;
        line.setPosition(QPointF(0, y + leading));
        y += std::max<qreal>(lineHeight, line.height());
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

// The width of the widest line as broken, which lets a bubble shrink around short text. Rounding
// up keeps a fraction of a pixel from being cut off.
int naturalWidth(const QTextLayout &layout) {
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return static_cast<int>(std::ceil(widest));
}

// Gives null for a layout of another kind, so the helpers below answer such a row with an empty
// rectangle or tip.
const PlainRowLayout *plainLayout(const MessageRowLayout &layout) {
    return dynamic_cast<const PlainRowLayout *>(&layout);
}

} // namespace

PlainMessageRows::PlainMessageRows(QObject *parent) : PlainMessageRows(Options{}, parent) {}

// Layouts hold their own avatar image, so a repaint alone would not show a picture that arrives
// later; they have to be built again.
PlainMessageRows::PlainMessageRows(Options options, QObject *parent) : MessageRowDelegate(parent), _options(options) {
    // Pending rows are few: a picture that came lays them out again with it.
    connect(&_avatars, &ImageCache::loaded, this, &MessageRowDelegate::layoutsInvalidated);
}

void PlainMessageRows::setOptions(Options options) {
    _options = options;
    Q_EMIT layoutsInvalidated();
}

// Works from top to bottom: y is the top of the next part, and each part present moves it down.
// The optional name comes first, then the body, then a pending row's status line.
std::shared_ptr<const MessageRowLayout> PlainMessageRows::layout(const QModelIndex &index, int width,
                                                                  const QWidget *view) const {
    auto row = std::make_shared<PlainRowLayout>();
    const qreal scale = theme::textScale(view);
    const theme::TextStyle bodyStyle{.size = _options.desktop ? 13.0 : 17.0, .height = 1.4};
    const QFont bodyFont = theme::font(bodyStyle, scale);
    row->nameFont = theme::font(theme::TextStyle{.size = 12, .weight = 600}, scale);
    row->statusFont = theme::font(theme::TextStyle{.size = 11}, scale);
    row->pending = index.data(MessageModel::PendingRole).toBool();
    const QString failed = index.data(MessageModel::FailedRole).toString();
    row->failed = row->pending && !failed.isEmpty();
    row->name = index.data(MessageModel::AuthorNameRole).toString();

    // Pending messages sit in a bubble at the trailing edge, except in the compact desktop layout,
    // where they read from the leading edge like other rows.
    const bool trailing = row->pending && !(_options.desktop && _options.compact);
    // The user's avatar: after the column at the trailing edge, before it in the compact layout.
    const int avatarSide = row->pending ? (_options.desktop ? 26 : 30) : 0;
    const int avatarSpace = avatarSide ? avatarSide + kAvatarGap : 0;
    const int start = trailing ? 0 : avatarSpace;   // the column's leading edge
    const int end = trailing ? width - avatarSpace : width; // its trailing edge
    // For a desktop bubble row 600 px wide, the avatar takes 26 + 8 = 34, so end is 566 and the
    // column is capped at 560. The minimum of 1 keeps a very narrow view from giving a zero or
    // negative width.
    const int column = std::max(1, std::min(end - start, kMaxColumn));
    if (avatarSide) {
        row->avatar = QRect(trailing ? width - avatarSide : 0, kVerticalPadding, avatarSide, avatarSide);
        // Copied before the bubble case clears the row's name below, as the avatar still needs it.
        row->avatarName = row->name;
        row->desktop = _options.desktop;
        const QString url = index.data(MessageModel::AuthorAvatarUrlRole).toString();
        if (!url.isEmpty()) row->avatarImage = _avatars.image(url);
    }
    // The text wraps inside the bubble's padding: a column of 560 leaves 540.
    const int inner = trailing ? column - 2 * kBubblePadding : column;
    const int nameHeight = QFontMetrics(row->nameFont).height();
    // A pending row's buttons share the status line, so it is at least as tall as a button even
    // with a small font.
    const int statusHeight = std::max(QFontMetrics(row->statusFont).height(), row->pending ? kButton : 0);

    row->body = std::make_shared<QTextLayout>(index.data(Qt::DisplayRole).toString(), bodyFont);
    const int bodyHeight = layOutLines(*row->body, std::max(1, inner), bodyStyle.size * scale * bodyStyle.height);
    const int bodyWidth = naturalWidth(*row->body);

    int y = kVerticalPadding;
    if (trailing) row->name.clear(); // the bubble speaks for the user
    if (!row->name.isEmpty()) {
        row->nameRect = QRect(start, y, column, nameHeight);
        y += nameHeight + 2;
    }
    if (trailing) {
        // The bubble hugs its text and ends at the column's trailing edge. Text 100 wide gives a
        // bubble of 120, which starts at 446 when end is 566.
        const int bubbleWidth = std::min(column, bodyWidth + 2 * kBubblePadding);
        row->bubble = QRect(end - bubbleWidth, y, bubbleWidth, bodyHeight + 2 * kBubblePadding);
        row->bodyOrigin = QPoint(row->bubble.left() + kBubblePadding, y + kBubblePadding);
        // QRect::bottom() is the last pixel inside, so 1 reaches the edge and 2 more make the gap.
        y = row->bubble.bottom() + 1 + 2;
    } else {
        row->bodyOrigin = QPoint(start, y);
        y += bodyHeight + 2;
    }
    if (row->pending) {
        row->status = row->failed ? failed : QStringLiteral("Sending…");
        const int statusWidth = QFontMetrics(row->statusFont).horizontalAdvance(row->status) + 4;
        const int buttons = (row->failed ? 2 : 1) * kButton;
        if (trailing) {
            // Placed from the trailing edge inwards: remove outermost, then retry if the send
            // failed, then the text. With end at 566, remove starts at 544 and retry at 522, and a
            // status 100 wide starts at 418, 4 px short of retry.
            int x = end - kButton;
            row->remove = QRect(x, y, kButton, kButton);
            if (row->failed) {
                x -= kButton;
                row->retry = QRect(x, y, kButton, kButton);
            }
            row->statusRect = QRect(std::max(0, x - statusWidth - 4), y, statusWidth, statusHeight);
            row->statusAlignment = Qt::AlignRight;
        } else {
            // Here the text comes first and the buttons follow it. Its width is capped to leave
            // room for them: a failed row in a 560 column keeps 560 - 44 - 4 = 512 for the text.
            row->statusRect = QRect(start, y, std::min(statusWidth, std::max(0, column - buttons - 4)), statusHeight);
            // right() is the last pixel inside, so adding 5 leaves a 4 px gap.
            int x = row->statusRect.right() + 5;
            if (row->failed) {
                row->retry = QRect(x, y, kButton, kButton);
                x += kButton;
            }
            row->remove = QRect(x, y, kButton, kButton);
        }
        y += statusHeight;
    }
    // A short message must not cut off the avatar: a 26 px one ends at 32, which makes the row at
    // least 38 high with the bottom padding.
    if (row->avatar.isValid()) y = std::max(y, row->avatar.bottom() + 1);
    row->total = y + kVerticalPadding;
    return row;
}

QRect PlainMessageRows::retryButtonRect(const MessageRowLayout &layout) {
    const auto *row = plainLayout(layout);
    return row ? row->retry : QRect();
}

QRect PlainMessageRows::removeButtonRect(const MessageRowLayout &layout) {
    const auto *row = plainLayout(layout);
    return row ? row->remove : QRect();
}

QRect PlainMessageRows::avatarRect(const MessageRowLayout &layout) {
    const auto *row = plainLayout(layout);
    return row ? row->avatar : QRect();
}

// The point is relative to the row's top left, like the stored rectangles.
QString PlainMessageRows::buttonTip(const MessageRowLayout &layout, const QPoint &point) {
    const auto *row = plainLayout(layout);
    if (!row) return {};
    if (row->retry.contains(point)) return QString::fromLatin1(kRetryTip);
    if (row->remove.contains(point)) return QString::fromLatin1(kRemoveTip);
    return {};
}

// Only pending rows react. Mouse positions are in the view's coordinates, so the row's top left is
// subtracted before the hit test. True means a button took the event; a move returns false even
// when it shows a tip.
bool PlainMessageRows::rowEvent(QEvent *event, const QModelIndex &index, const MessageRowLayout &layout,
                                const QRect &rect, QWidget *view) {
    const auto *row = plainLayout(layout);
    if (!row || !row->pending) return false;
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    if (event->type() == QEvent::MouseMove) {
        const QPoint point = mouse->position().toPoint() - rect.topLeft();
        const QString tip = buttonTip(layout, point);
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The tip gets the button's rectangle moved back to view coordinates, and Qt hides it
            // once the pointer leaves that area.
            const QRect button = row->retry.contains(point) ? row->retry : row->remove;
            QToolTip::showText(mouse->globalPosition().toPoint(), tip, view, button.translated(rect.topLeft()));
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const QPoint point = mouse->position().toPoint() - rect.topLeft();
    // The signals name the message by its client reference rather than by row, as row numbers
    // shift when messages come and go.
    const QString ref = index.data(MessageModel::ClientRefRole).toString();
    if (row->retry.contains(point)) {
        Q_EMIT retryRequested(ref);
        return true;
    }
    if (row->remove.contains(point)) {
        Q_EMIT removeRequested(ref);
        return true;
    }
    return false;
}

// The keyboard's way to the same two signals. Delete works on any pending row, while Ctrl+R needs
// a failed one, just as the retry button does. Other keys return false, unhandled.
bool PlainMessageRows::rowKeyEvent(QKeyEvent *event, const QModelIndex &index, QWidget *) {
    if (!index.data(MessageModel::PendingRole).toBool()) return false;
    const QString ref = index.data(MessageModel::ClientRefRole).toString();
    if (event->key() == Qt::Key_Delete) {
        Q_EMIT removeRequested(ref);
        return true;
    }
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+R is not taken here.
    if (event->key() == Qt::Key_R && event->modifiers() == Qt::ControlModifier &&
        !index.data(MessageModel::FailedRole).toString().isEmpty()) {
        Q_EMIT retryRequested(ref);
        return true;
    }
    return false;
}
