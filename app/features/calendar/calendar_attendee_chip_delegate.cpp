/*
 * Measures and paints attendee chips and tells where their remove mark lies. Measuring and
 * painting use the same font and paddings, so a name gets exactly the room that was measured for
 * it.
 */
#include "features/calendar/calendar_attendee_chip_delegate.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 28;
constexpr int kPadding = 10;
constexpr int kMark = 16;
constexpr int kMarkGap = 4;

} // namespace

QRect CalendarAttendeeChipDelegate::removeRect(const QRect &chip) {
    // In a chip 100 wide at 0, right() is 99 and the mark covers 77 to 92, reaching 4 into the
    // right padding. The + 1 makes up for center() rounding down: in a height of 28 the mark
    // covers 6 to 21, with 6 free above and below.
    return QRect(chip.right() - kPadding + 4 - kMark, chip.center().y() - kMark / 2 + 1, kMark, kMark);
}

bool CalendarAttendeeChipDelegate::showsRemove(const QModelIndex &index, const QWidget *view) {
    return index.data(kRemovableRole).toBool() && view && view->isEnabled();
}

QSize CalendarAttendeeChipDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const int text = QFontMetrics(option.font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // The mark's room is kept on every chip that may be removed, so a lock of the form does not
    // move the chips about.
    const int mark = index.data(kRemovableRole).toBool() ? kMarkGap + kMark - 4 : 0;
    // A removable name 60 wide gives 10 + 60 + 16 + 10 = 96. In paint() its mark then starts at 73
    // and the text keeps 10 to 69, the full 60. A change to the paddings has to be made in both
    // places.
    return {kPadding + text + mark + kPadding, kHeight};
}

void CalendarAttendeeChipDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QWidget *view = option.widget;
    const theme::Theme &look = theme::of(view);
    const QRectF chip = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(chip, look.chip.radius, look.chip.radius);
    if (option.state & QStyle::State_Selected) {
        QColor selected = look.color(look.colors.primary);
        selected.setAlphaF(0.12);
        painter->fillPath(outline, selected);
    }
    const bool focused = (option.state & QStyle::State_HasFocus) && view && view->hasFocus();
    painter->setPen(QPen(focused ? look.color(look.colors.primary) : look.outline(), focused ? 2 : 1));
    painter->drawPath(outline);
    const bool mark = showsRemove(index, view);
    QRect text = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    // Asks the role, not showsRemove(), so the name is cut at the same place while the list is
    // disabled and the mark is hidden.
    if (index.data(kRemovableRole).toBool()) text.setRight(removeRect(option.rect).left() - kMarkGap);
    painter->setFont(option.font);
    painter->setPen(view && !view->isEnabled() ? look.muted() : look.color(look.colors.onSurface));
    // Names are plain text: drawText reads no markup.
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(option.font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    if (mark) icons::paint(*painter, icons::kClose, removeRect(option.rect), look.muted());
    painter->restore();
}
