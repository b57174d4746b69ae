/*
 * Paints due alerts as rows with a title link and two drawn buttons, and turns clicks and keys on
 * them into actions. The buttons are not widgets: parts() computes their rectangles, and painting,
 * tooltips, hit testing and the place of the snooze menu all use it, so what is drawn and what is
 * clicked agree. Dismiss and snooze go to the reminders' act(), which runs on its own, and a row
 * in flight refuses both. Opening an alert is left to a callback that the owner may set later.
 */
#include "features/calendar/calendar_reminder_view.h"

#include "core/base/async.h"
#include "core/calendar/calendar_reminders.h"
#include "features/calendar/calendar_fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

using calendar_reminder_view::Look;

constexpr int kButtonHeight = 30;
constexpr int kDismissWidth = 86;
constexpr int kSnoozeWidth = 96;

// Painting and measuring both get their fonts here. A size or weight changed in just one of the
// two would make the text miss its rectangle.
QFont reminderFont(QFont font, qreal scale, int weight = QFont::Normal) {
    font = calendar_fonts::scaled(font, scale);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

namespace calendar_reminder_view {

// Builds the menu from the choices this alert has at the moment. The menu deletes itself when
// closed, so the caller must not keep the pointer beyond that.
QMenu *snoozeMenu(CalendarReminders *reminders, const Json &alert, QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Snooze reminder"));
    // The reminders may go away while the menu is open; a choice made after that does nothing.
    const QPointer<CalendarReminders> owner(reminders);
    for (const int minutes : CalendarReminders::snoozes(alert)) {
        menu->addAction(calendar_reminders::snoozeLabel(minutes), menu, [owner, alert, minutes] {
            if (owner) async::spawn(owner->act(alert, minutes));
        });
    }
    return menu;
}

} // namespace calendar_reminder_view

// ---------------------------------------------------------------- the delegate

CalendarReminderDelegate::CalendarReminderDelegate(Look look, QObject *parent) : QStyledItemDelegate(parent), _look(look) {}

// Only the row's left, top and right edges count, not its height. For an Alerts row at x = 0 and
// 300 px wide, left is 40 and right is 299 - 12 = 287. In the List look the box is inset by 8 px,
// so left is 20 and right is 279.
CalendarReminderDelegate::Parts CalendarReminderDelegate::parts(const QRect &row, const QFont &font) const {
    const QRect box = _look == Look::List ? row.adjusted(8, 4, -8, -4) : row;
    const int left = box.left() + (_look == Look::Alerts ? 40 : 12);
    const int right = box.right() - 12;
    const QFontMetrics title(reminderFont(font, 1.0, QFont::DemiBold));
    const QFontMetrics small(reminderFont(font, 0.85));
    Parts parts;
    parts.title = QRect(left, box.top() + 8, right - left, title.height() + 4);
    parts.timing = QRect(left, parts.title.bottom() + 2, right - left, small.height() + 2);
    const int buttons = parts.timing.bottom() + 6;
    const QRect first(left, buttons, _look == Look::Alerts ? kSnoozeWidth : kDismissWidth, kButtonHeight);
    // QRect::right() is the last pixel inside, so adding 9 leaves a gap of 8: in the Alerts
    // example the first button covers x 40 to 135 and the second starts at 144.
    const QRect second(first.right() + 9, buttons, _look == Look::Alerts ? kDismissWidth : kSnoozeWidth, kButtonHeight);
    parts.snooze = _look == Look::Alerts ? first : second;
    parts.dismiss = _look == Look::Alerts ? second : first;
    return parts;
}

// Lays out a row of zero height at the origin and reads how far down the buttons reach. The list's
// 4 extra pixels are the lower inset of its box, so both looks leave the same space under the
// buttons. The text runs on one line each, so the width of 300 does not change the height.
QSize CalendarReminderDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    const Parts shape = parts(QRect(0, 0, 300, 0), option.font);
    return {300, shape.dismiss.bottom() + (_look == Look::List ? 14 : 10)};
}

// Uses the same parts() as the hit testing, with the font of the view's option. The painter is
// shared between rows, hence the save and restore around all changes.
void CalendarReminderDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &look = theme::of(qobject_cast<const QWidget *>(option.widget));
    const Parts shape = parts(option.rect, option.font);
    const bool busy = index.data(CalendarReminderModel::InFlightRole).toBool();
    const QColor muted = look.muted();
    const QColor primary = look.color(look.colors.primary);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (_look == Look::List) {
        painter->setPen(QPen(look.outline(), 1));
        painter->setBrush(Qt::NoBrush);
        // Half a pixel inwards puts the 1 px pen on whole pixels; without it the border would blur
        // over two.
        painter->drawRoundedRect(QRectF(option.rect.adjusted(8, 4, -8, -4)).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    } else {
        icons::paint(*painter, icons::kCalendar, QRectF(option.rect.left() + 10, shape.title.top() + 1, 20, 20), primary);
    }
    // The focus ring lies inside the row, so the neighbouring rows do not paint over it.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(primary, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
    }

    // The title is the server's text: drawn as it is, never read as markup.
    const QFont titleFont = reminderFont(option.font, 1.0, QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(primary);
    const QString title = index.data(CalendarReminderModel::TitleRole).toString();
    // The text is elided with the font it is drawn in; measuring with the plain font would cut the
    // semibold title too late.
    painter->drawText(shape.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, shape.title.width()));
    painter->setFont(reminderFont(option.font, 0.85));
    painter->setPen(muted);
    painter->drawText(shape.timing, Qt::AlignLeft | Qt::AlignVCenter, index.data(CalendarReminderModel::TimingRole).toString());

    // The buttons, greyed while the alert's action runs.
    const QColor disabled = muted.lighter(140);
    painter->setFont(reminderFont(option.font, 0.95, QFont::Medium));
    const bool filledDismiss = _look == Look::Alerts;
    // The filled button needs its own text colour, so each branch leaves the pen set for the
    // "Dismiss" label drawn after it.
    if (filledDismiss) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(busy ? look.outline() : primary);
        painter->drawRoundedRect(QRectF(shape.dismiss), 6, 6);
        painter->setPen(busy ? disabled : look.color(look.colors.onPrimary));
    } else {
        painter->setPen(QPen(busy ? disabled : look.outline(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(shape.dismiss).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->setPen(busy ? disabled : primary);
    }
    painter->drawText(shape.dismiss, Qt::AlignCenter, QStringLiteral("Dismiss"));
    const QColor snoozeColor = busy ? disabled : primary;
    painter->setPen(snoozeColor);
    // The right inset of 22 px keeps the label clear of the chevron, whose 16 px square starts 20
    // px before the button's right edge.
    painter->drawText(shape.snooze.adjusted(8, 0, -22, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Snooze"));
    icons::paint(*painter, icons::kChevronDown,
                 QRectF(shape.snooze.right() - 20, shape.snooze.center().y() - 8, 16, 16), snoozeColor);
    painter->restore();
}

bool CalendarReminderDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) {
    // Just the snooze button has a tooltip of its own; the rest of the row falls back to the base
    // class.
    if (event->type() == QEvent::ToolTip && parts(option.rect, option.font).snooze.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Snooze reminder"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------- the view

CalendarReminderView::CalendarReminderView(CalendarReminders &reminders, Look look, OnOpen onOpen, QWidget *parent)
    : QListView(parent), _reminders(&reminders), _delegate(new CalendarReminderDelegate(look, this)), _onOpen(std::move(onOpen)) {
    setAccessibleName(QStringLiteral("Due reminders"));
    setModel(reminders.model());
    setItemDelegate(_delegate);
    // The view measures one row and uses that height for all, which holds because sizeHint()
    // depends on the font and the look, not on the alert.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The first row is where the keyboard starts.
    const auto first = [this] {
        // Rows may arrive after the view is built, so this runs now and on each insertion. A valid
        // current row is left alone, or new alerts would move the user's place.
        if (!currentIndex().isValid() && model()->rowCount() > 0) setCurrentIndex(model()->index(0, 0));
    };
    connect(model(), &QAbstractItemModel::rowsInserted, this, first);
    first();
}

// visualRect() takes scrolling into account, so the result changes as the list scrolls and should
// be asked for again rather than kept.
CalendarReminderDelegate::Parts CalendarReminderView::partsOf(int row) const {
    return _delegate->parts(visualRect(model()->index(row, 0)), font());
}

bool CalendarReminderView::busy(int row) const {
    return model()->index(row, 0).data(CalendarReminderModel::InFlightRole).toBool();
}

QMenu *CalendarReminderView::showSnooze(int row) {
    // Without a current row the key handler passes -1, which the range check turns away.
    if (!_reminders || row < 0 || row >= model()->rowCount() || busy(row)) return nullptr;
    QMenu *menu = calendar_reminder_view::snoozeMenu(_reminders, _reminders->model()->alertAt(row), this);
    menu->popup(viewport()->mapToGlobal(partsOf(row).snooze.bottomLeft()));
    return menu;
}

// A row in flight can still be opened, unlike dismissed or snoozed. Without a callback nothing
// happens.
void CalendarReminderView::openAlert(int row) {
    if (!_reminders || row < 0 || row >= model()->rowCount() || !_onOpen) return;
    _onOpen(_reminders->model()->alertAt(row));
}

void CalendarReminderView::dismiss(int row) {
    if (!_reminders || row < 0 || row >= model()->rowCount() || busy(row)) return;
    // Calling act() without minutes dismisses; the snooze menu calls it with them.
    async::spawn(_reminders->act(_reminders->model()->alertAt(row)));
}

void CalendarReminderView::mouseReleaseEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (!index.isValid() || event->button() != Qt::LeftButton) return;
    const CalendarReminderDelegate::Parts shape = partsOf(index.row());
    const QPoint at = event->position().toPoint();
    // The title's rectangle spans the full text width, so a click to the right of a short title
    // opens the alert too. Clicks outside the three parts only select the row.
    if (shape.title.contains(at)) {
        openAlert(index.row());
    } else if (shape.dismiss.contains(at)) {
        dismiss(index.row());
    } else if (shape.snooze.contains(at)) {
        showSnooze(index.row());
    }
}

// The handled keys return without reaching QListView, so S is not taken for its type-to-search and
// Enter does not go on to a default button of the dialog around it.
void CalendarReminderView::keyPressEvent(QKeyEvent *event) {
    const int row = currentIndex().row();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openAlert(row);
        return;
    case Qt::Key_Delete:
        dismiss(row);
        return;
    case Qt::Key_S:
    case Qt::Key_Menu:
        showSnooze(row);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}
