/*
 * Draws one recent shift as a card: the check-in time with the duration beside it, the check-out
 * line, then a late line and a note if there are any. sizeHint and paint add up the same margins,
 * gaps and line heights separately, so a change to the layout must be made in both. Both take
 * their fonts from a cache tied to the view's theme and text scale.
 */
#include "features/attendance/recent_shift_delegate.h"

#include "core/attendance/recent_shifts_model.h"
#include "ui/row_card.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <cmath>

namespace {

constexpr qreal kMarginX = 0; // the card inside the row: the list is as wide as the cards
// Counted above and below the card, so neighbouring cards stand 10 apart.
constexpr qreal kMarginY = 5;
constexpr qreal kPadding = 16; // the content inside the card
constexpr qreal kColumnGap = 16;
constexpr qreal kLineGap = 8;
constexpr qreal kLateGap = 4;

} // namespace

RecentShiftDelegate::RecentShiftDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {}

// Refills the cache when the text scale or the dark flag changes, or when no metrics exist yet. A
// font that came to depend on anything else would need that added to the test.
const RecentShiftDelegate::Fonts &RecentShiftDelegate::fonts() const {
    const theme::Theme &t = theme::of(_view);
    const qreal scale = theme::textScale(_view);
    if (_fonts.scale == scale && _fonts.dark == t.isDark() && _fonts.titleMetrics) return _fonts;
    _fonts.scale = scale;
    _fonts.dark = t.isDark();
    _fonts.title = theme::font(t.text.bodyMedium.withWeight(600), scale);
    _fonts.detail = theme::font(t.text.bodySmall, scale);
    _fonts.titleMetrics.emplace(_fonts.title);
    _fonts.detailMetrics.emplace(_fonts.detail);
    return _fonts;
}

// With a title height of 20 and a detail line of 16, a plain row is 10 + 32 + 20 + 8 + 16 = 86; a
// late line adds 20 and a note 24, giving 130 with both.
QSize RecentShiftDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Fonts &f = fonts();
    const qreal line = f.detailMetrics->height();
    qreal height = 2 * kMarginY + 2 * kPadding + f.titleMetrics->height() + kLineGap + line;
    // paint tests the late and note texts themselves, so these flags must agree with them or the
    // row's height will not fit what is drawn.
    const int lines = index.data(RecentShiftsModel::LinesRole).toInt();
    if (lines & RecentShiftsModel::HasLate) height += kLateGap + line;
    if (lines & RecentShiftsModel::HasNotes) height += kLineGap + line;
    int width = option.rect.width();
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(_view)) width = area->viewport()->width();
    // Rounded up so that a fractional height does not cut the card.
    return {std::max(width, 200), int(std::ceil(height))};
}

void RecentShiftDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &t = theme::of(_view);
    const Fonts &f = fonts();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = row_card::paint(painter, option, _view, kMarginX, kMarginY);
    const QRectF inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const qreal width = std::max<qreal>(0, inner.width());

    // The check-in time, then the duration beside it.
    const QString checkedIn = index.data(RecentShiftsModel::CheckedInRole).toString();
    const qreal titleHeight = f.titleMetrics->height();
    const qreal timeWidth = std::min(width, f.titleMetrics->horizontalAdvance(checkedIn));
    painter->setFont(f.title);
    painter->setPen(t.color(t.colors.onSurface));
    painter->drawText(QRectF(inner.left(), inner.top(), timeWidth + 1, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      f.titleMetrics->elidedText(checkedIn, Qt::ElideRight, width));
    // The time has first claim on the width. In 300, a time of 120 leaves the duration 164 after
    // the gap; a time of 290 leaves -6 and the duration is skipped.
    const qreal durationLeft = inner.left() + timeWidth + kColumnGap;
    const qreal durationWidth = inner.right() - durationLeft;
    if (durationWidth > 0) {
        painter->setFont(f.detail);
        painter->setPen(t.muted());
        painter->drawText(QRectF(durationLeft, inner.top(), durationWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          f.detailMetrics->elidedText(index.data(RecentShiftsModel::DurationRole).toString(),
                                                      Qt::ElideRight, durationWidth));
    }

    const qreal line = f.detailMetrics->height();
    qreal top = inner.top() + titleHeight + kLineGap;
    // Captures top by reference and draws wherever it stands; the caller moves it on after each
    // line.
    const auto drawLine = [&](const QString &text, const QColor &color) {
        painter->setFont(f.detail);
        painter->setPen(color);
        painter->drawText(QRectF(inner.left(), top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                          f.detailMetrics->elidedText(text, Qt::ElideRight, width));
    };
    drawLine(index.data(RecentShiftsModel::CheckedOutRole).toString(), t.muted());
    top += line;
    const QString late = index.data(RecentShiftsModel::LateRole).toString();
    if (!late.isEmpty()) {
        top += kLateGap;
        drawLine(late, t.color(t.colors.error));
        top += line;
    }
    QString notes = index.data(RecentShiftsModel::NotesRole).toString();
    if (!notes.isEmpty()) {
        top += kLineGap;
        // One line: line breaks of the note read as spaces.
        notes.replace(u'\n', u' ');
        drawLine(notes, t.color(t.colors.onSurface));
    }
    painter->restore();
}
