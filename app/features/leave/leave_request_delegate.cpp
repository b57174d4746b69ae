/*
 * Measures, hit-tests and draws the card of one leave request with a single routine, layout(),
 * which walks down the card adding heights to y. Without a painter it only works out the height
 * the row needs, which sizeHint() hands to the view; cancelRect() makes the same walk to learn
 * where the button lies; paint() gives it a painter and the row's real rectangle. The three must
 * agree, so a change in spacing belongs in layout(), with contentBottom() kept in step. The view
 * supplies the width, the theme and the cancel state.
 */
#include "features/leave/leave_request_delegate.h"

#include "core/employee/leave_history_model.h"
#include "features/business_widgets/business_widgets.h"
#include "features/leave/leave_history_view.h"
#include "ui/descriptions.h"
#include "ui/row_card.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kMarginX = 16; // the card inside the row
constexpr qreal kMarginY = 5;
constexpr qreal kPadding = 14; // the content inside the card
constexpr qreal kDetailsGap = 12;
constexpr qreal kRowGap = 8;   // between two lines of details
constexpr qreal kCellGap = 16; // between two details of a line
constexpr qreal kLabelGap = 2;
constexpr qreal kButtonGap = 8;
constexpr qreal kButtonPadX = 12;
constexpr qreal kButtonPadY = 6;
// A height large enough that measuring wrapped text is limited by its width alone.
constexpr qreal kUnbounded = 1e6;

// fullWidth marks a detail that spans the card and wraps; the others share a line and are elided
// to their cell.
struct Detail {
    QString label;
    QString value;
    bool fullWidth = false;
};

// The reason must stay last: when painted it takes the height left above the button, so a detail
// after it would be drawn below that space.
QList<Detail> detailsOf(const QModelIndex &index) {
    QList<Detail> details{{QStringLiteral("From"), index.data(LeaveHistoryModel::FromRole).toString()},
                          {QStringLiteral("To"), index.data(LeaveHistoryModel::ToRole).toString()},
                          {QStringLiteral("Working days"), index.data(LeaveHistoryModel::WorkingDaysRole).toString()}};
    const QString level1 = index.data(LeaveHistoryModel::Level1Role).toString();
    if (!level1.isEmpty()) details.append({QStringLiteral("Level 1"), level1});
    const QString level2 = index.data(LeaveHistoryModel::Level2Role).toString();
    if (!level2.isEmpty()) details.append({QStringLiteral("Level 2"), level2});
    const QString reason = index.data(LeaveHistoryModel::ReasonRole).toString();
    if (!reason.isEmpty()) details.append({QStringLiteral("Reason"), reason, true});
    return details;
}

} // namespace

qreal LeaveRequestDelegate::contentBottom(const QRectF &row, const QModelIndex &index) const {
    qreal bottom = row.bottom() - kMarginY - kPadding;
    if (index.data(LeaveHistoryModel::CanCancelRole).toBool()) {
        // Repeats the button's height and gap from layout(); the two must change together. With
        // button text 20 high this takes off 20 + 12 + 8 = 40, so the content ends 59 above the
        // row's bottom instead of 19.
        bottom -= fonts().buttonMetrics->height() + 2 * kButtonPadY + kButtonGap;
    }
    return bottom;
}

LeaveRequestDelegate::LeaveRequestDelegate(LeaveHistoryView *view) : QStyledItemDelegate(view), _view(view) {}

const LeaveRequestDelegate::Fonts &LeaveRequestDelegate::fonts() const {
    const theme::Theme &t = theme::of(_view);
    const qreal scale = theme::textScale(_view);
    // Scale and darkness are the cache key. The check on titleMetrics forces the first fill, and
    // stands for the other metrics too, since they are all set in the same pass below.
    if (_fonts.scale == scale && _fonts.dark == t.isDark() && _fonts.titleMetrics) return _fonts;
    _fonts.scale = scale;
    _fonts.dark = t.isDark();
    _fonts.title = theme::font(t.text.titleSmall.withWeight(600), scale);
    _fonts.chip = theme::font(t.text.labelMedium, scale);
    _fonts.label = theme::font(t.text.bodySmall, scale);
    _fonts.value = theme::font(t.text.bodyMedium, scale);
    _fonts.button = theme::font(t.text.labelLarge, scale);
    _fonts.titleMetrics.emplace(_fonts.title);
    _fonts.labelMetrics.emplace(_fonts.label);
    _fonts.valueMetrics.emplace(_fonts.value);
    _fonts.buttonMetrics.emplace(_fonts.button);
    return _fonts;
}

int LeaveRequestDelegate::rowWidth(const QStyleOptionViewItem &option) const {
    // The rows take the viewport's width; the option's rectangle is not always set when measuring.
    return _view ? _view->viewport()->width() : option.rect.width();
}

qreal LeaveRequestDelegate::layout(const QRectF &row, const QModelIndex &index, QPainter *painter, QRectF *button) const {
    const Fonts &f = fonts();
    // Null while measuring, so colours may be read only where a painter is present.
    const theme::Theme *t = painter ? &theme::of(_view) : nullptr;
    const QRectF inner = row.adjusted(kMarginX + kPadding, kMarginY + kPadding, -kMarginX - kPadding, 0);
    // A row 1000 wide leaves 1000 - 2 * (16 + 14) = 940 for the content. The floor of 80 keeps the
    // cell widths positive in a very narrow row, where the content then runs past the card's
    // padding.
    const qreal width = std::max<qreal>(inner.width(), 80);
    qreal y = inner.top();

    // The type, and the status chip at the right.
    const QString status = index.data(LeaveHistoryModel::StatusRole).toString();
    const QSize chip = BusinessStatus::statusSize(status, f.chip);
    // The taller of title and chip sets the line, and the chip is centred in it: a chip 24 high in
    // a line of 28 starts 2 lower.
    const qreal lineHeight = std::max<qreal>(f.titleMetrics->height(), chip.height());
    if (painter) {
        BusinessStatus::paintStatus(*painter, QPointF(inner.left() + width - chip.width(), y + (lineHeight - chip.height()) / 2).toPoint(),
                                    status, f.chip);
        const qreal titleWidth = std::max<qreal>(0, width - chip.width() - 8);
        painter->setFont(f.title);
        painter->setPen(t->color(t->colors.onSurface));
        painter->drawText(QRectF(inner.left(), y, titleWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          f.titleMetrics->elidedText(index.data(LeaveHistoryModel::TypeRole).toString(), Qt::ElideRight, titleWidth));
    }
    y += lineHeight + kDetailsGap;

    // The details, in lines of one to three.
    const QList<Detail> details = detailsOf(index);
    // The cells keep the order of details, because the numbers that rows() returns are used below
    // as indexes into details.
    QList<OrvelDescription> cells;
    for (const Detail &detail : details) cells.append({.label = detail.label, .fullWidth = detail.fullWidth});
    const int columns = descriptions::columns(width, f.scale > 0 ? f.scale : 1);
    // There is one gap fewer than there are columns: 940 in three columns gives (940 - 32) / 3,
    // about 302.7 each.
    const qreal cellWidth = (width - (columns - 1) * kCellGap) / columns;
    const qreal labelHeight = f.labelMetrics->height();
    const qreal valueHeight = f.valueMetrics->height();
    bool firstLine = true;
    for (const QList<int> &line : descriptions::rows(cells, columns)) {
        if (!firstLine) y += kRowGap;
        firstLine = false;
        qreal lineBottom = 0;
        for (int position = 0; position < line.size(); ++position) {
            const Detail &detail = details[line[position]];
            const qreal cellX = inner.left() + position * (cellWidth + kCellGap);
            const qreal cellW = detail.fullWidth ? width : cellWidth;
            // The wrapped reason (always the last detail) is measured only when sizing the row:
            // painted, it takes what the row has left above the button, so a frame lays it out once.
            qreal textHeight = valueHeight;
            if (detail.fullWidth && painter) {
                textHeight = std::max(valueHeight, contentBottom(row, index) - (y + labelHeight + kLabelGap));
            } else if (detail.fullWidth) {
                // Wrapped at the same width and with the same flag as the drawing below; otherwise
                // the measured row would not fit the painted text. An empty or short text still
                // gets one line's height.
                textHeight = std::max(valueHeight, f.valueMetrics
                                                       ->boundingRect(QRectF(0, 0, cellW, kUnbounded), Qt::TextWordWrap,
                                                                      detail.value)
                                                       .height());
            }
            if (painter) {
                painter->setFont(f.label);
                painter->setPen(t->muted());
                painter->drawText(QRectF(cellX, y, cellW, labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                  f.labelMetrics->elidedText(detail.label, Qt::ElideRight, cellW));
                painter->setFont(f.value);
                painter->setPen(t->color(t->colors.onSurface));
                const QRectF valueRect(cellX, y + labelHeight + kLabelGap, cellW, textHeight);
                if (detail.fullWidth) {
                    painter->drawText(valueRect, Qt::AlignLeft | Qt::TextWordWrap, detail.value);
                } else {
                    painter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                                      f.valueMetrics->elidedText(detail.value, Qt::ElideRight, cellW));
                }
            }
            // Holds a height, not a coordinate: the tallest cell decides how far the next line
            // moves down.
            lineBottom = std::max(lineBottom, labelHeight + kLabelGap + textHeight);
        }
        y += lineBottom;
    }

    // The cancel button at the right.
    if (index.data(LeaveHistoryModel::CanCancelRole).toBool()) {
        // With no cancellation running the optional is empty and equals no id, not even 0.
        const bool cancelling = _view && _view->cancellingId() == index.data(LeaveHistoryModel::IdRole).toLongLong();
        const QString text = cancelling ? QStringLiteral("Cancelling…") : QStringLiteral("Cancel request");
        const qreal buttonWidth = f.buttonMetrics->horizontalAdvance(text) + 2 * kButtonPadX;
        const qreal buttonHeight = f.buttonMetrics->height() + 2 * kButtonPadY;
        // When measuring, the button follows the content directly. In a row of the measured height
        // the bottom-anchored place used for painting is the same, apart from the fraction
        // sizeHint() rounds up.
        y += kButtonGap;
        // Painted, the button sits at the bottom of the row it was measured for.
        if (painter) y = row.bottom() - kMarginY - kPadding - buttonHeight;
        const QRectF place(inner.left() + width - buttonWidth, y, buttonWidth, buttonHeight);
        // Left untouched for a request that cannot be cancelled, so cancelRect() returns an empty
        // rectangle and presses there miss.
        if (button) *button = place;
        if (painter) {
            const bool enabled = _view && _view->cancelEnabled();
            painter->setFont(f.button);
            painter->setPen(enabled ? t->color(t->colors.primary) : t->muted());
            painter->drawText(place, Qt::AlignCenter, text);
        }
        y += buttonHeight;
    }
    // y is in the coordinates of the row's rectangle, so its top is taken off to get a height: a
    // row at 300 whose content ends at 420 needs 420 + 19 - 300 = 139.
    return y + kPadding + kMarginY - row.top();
}

QSize LeaveRequestDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const int width = std::max(rowWidth(option), 200);
    // The rectangle's height of 0 does no harm, as the measuring pass reads only its top and
    // width. Rounding up keeps the last fraction of a pixel from being cut off: 118.4 becomes 119.
    return {width, int(std::ceil(layout(QRectF(0, 0, width, 0), index, nullptr, nullptr)))};
}

QRectF LeaveRequestDelegate::cancelRect(const QRect &row, const QModelIndex &index) const {
    QRectF button;
    // Without a painter this measures the wrapped reason again instead of relying on the row's
    // height.
    layout(QRectF(row), index, nullptr, &button);
    return button;
}

void LeaveRequestDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // Restored at the end so that the font, pen and render hint set here do not carry over to the
    // next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    row_card::paint(painter, option, _view, kMarginX, kMarginY);
    layout(QRectF(option.rect), index, painter, nullptr);
    painter->restore();
}
