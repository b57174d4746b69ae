/*
 * Shows the events of a range of days as a scrolling list, or a message when there are none.
 * showDays() fills the model from the shared calendar state, which is held by reference and so
 * must outlive the view, and then showEmpty() chooses between the list page and the empty page.
 * The delegate paints each row from the model's roles alone. Clicks and keys reach the view
 * through two callbacks on the list and leave it as the openEvent and join signals.
 */
#include "features/calendar/calendar_agenda_view.h"

#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kAgendaHeaderHeight = 30;
// With 6 free above and below, 52 leaves 40 for the text: two lines of 20, the title over the
// times.
constexpr int kAgendaRowHeight = 52;

class AgendaDelegate : public QStyledItemDelegate {
public:
    // The view is also the delegate's parent, so the stored pointer stays valid for as long as the
    // delegate is in use.
    explicit AgendaDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {}

    // No width of its own: the list makes every row as wide as its viewport and the texts are cut
    // to it. (The list offers the width of its contents here, so a row would keep the widest
    // viewport it ever had and the list would scroll sideways once the window got narrower.)
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        return {0, index.data(CalendarAgendaModel::HeaderRole).toBool() ? kAgendaHeaderHeight : kAgendaRowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const theme::Theme &look = theme::of(_view);
        const QRect rect = option.rect;
        painter->save();
        const QColor text = QColor::fromRgb(look.colors.onSurface);
        const QColor muted = QColor::fromRgb(look.colors.onSurfaceVariant);
        // Header rows are finished inside this branch, so they show neither selection nor hover.
        if (index.data(CalendarAgendaModel::HeaderRole).toBool()) {
            painter->fillRect(rect, QColor::fromRgb(look.colors.surfaceContainerLow));
            painter->setFont(theme::font(look.text.labelLarge.withWeight(600)));
            painter->setPen(text);
            painter->drawText(rect.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              index.data(CalendarAgendaModel::TitleRole).toString());
            painter->restore();
            return;
        }
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor hover = QColor::fromRgb(look.colors.primary);
            // Selection wins when a row is both selected and under the mouse.
            hover.setAlphaF(option.state & QStyle::State_Selected ? 0.12 : 0.06);
            painter->fillRect(rect, hover);
        }
        // fromRgb ignores the alpha of the stored value, so the icon is painted opaque.
        const QColor color = QColor::fromRgb(index.data(CalendarAgendaModel::ColorRole).value<QRgb>());
        const bool meeting = index.data(CalendarAgendaModel::MeetingRole).toBool();
        icons::paint(*painter, meeting ? icons::kVideo : icons::kCalendar, QRectF(rect.left() + 14, rect.center().y() - 10, 20, 20), color);
        // In a row 400 wide the icon takes 14 to 34, the text 48 to 348, and the trailing mark
        // starts at 359, so a long title is cut before it reaches the mark.
        const QRect textRect = rect.adjusted(48, 6, -52, -6);
        QFont titleFont = theme::font(look.text.bodyMedium);
        painter->setFont(titleFont);
        painter->setPen(text);
        const QFontMetricsF titleMetrics(titleFont);
        // Plain text only: drawText never reads markup.
        painter->drawText(QRectF(textRect.left(), textRect.top(), textRect.width(), textRect.height() / 2.0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          titleMetrics.elidedText(index.data(CalendarAgendaModel::TitleRole).toString(), Qt::ElideRight, textRect.width()));
        const QFont small = theme::font(look.text.bodySmall);
        painter->setFont(small);
        painter->setPen(muted);
        painter->drawText(QRectF(textRect.left(), textRect.center().y(), textRect.width(), textRect.height() / 2.0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetricsF(small).elidedText(index.data(CalendarAgendaModel::TimesRole).toString(), Qt::ElideRight,
                                                          textRect.width()));
        const QRectF trailing(rect.right() - 40, rect.center().y() - 12, 24, 24);
        // The icon on the left marks a meeting, this one a meeting that can be joined. One that
        // cannot be joined has the video icon on the left and the chevron here.
        if (index.data(CalendarAgendaModel::CanJoinRole).toBool()) {
            icons::paint(*painter, icons::kVideo, trailing, QColor::fromRgb(look.colors.primary));
        } else {
            icons::paint(*painter, icons::kChevronRight, trailing.adjusted(4, 4, -4, -4), muted);
        }
        painter->restore();
    }

private:
    QWidget *_view;
};

class AgendaList : public QListView {
public:
    using QListView::QListView;
    // Plain callbacks, since the class has no Q_OBJECT and so no signals of its own. The name
    // hides the activated signal of QAbstractItemView in this class.
    std::function<void(const QModelIndex &, QPoint)> activated;
    std::function<void(const QModelIndex &)> joinKey;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The base class finishes its own handling before the callback runs. The position is in
        // viewport coordinates, as indexAt() and joinRect() expect.
        QListView::mouseReleaseEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid() && activated) activated(index, event->position().toPoint());
    }
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() && activated) {
            // This point lies left of the join area, so Enter opens the event even when it can be
            // joined.
            activated(currentIndex(), QPoint(-1, -1));
            return;
        }
        // J is consumed even when the row cannot be joined; passed on, it would start the base
        // class's search by typed letters.
        if (event->key() == Qt::Key_J && currentIndex().isValid() && joinKey) {
            joinKey(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

} // namespace

CalendarAgendaView::CalendarAgendaView(const CalendarViewState &state, QWidget *parent)
    : QWidget(parent), _state(state), _model(new CalendarAgendaModel(this)), _list(new AgendaList(this)),
      _stack(new QStackedLayout), _emptyHolder(new QWidget(this)) {
    // The cast holds because the initialiser list created _list as an AgendaList.
    auto *list = static_cast<AgendaList *>(_list);
    list->setModel(_model);
    list->setItemDelegate(new AgendaDelegate(list));
    list->setMouseTracking(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(false);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAccessibleName(QStringLiteral("Agenda"));
    list->activated = [this](const QModelIndex &index, QPoint at) { activate(index, at); };
    list->joinKey = [this](const QModelIndex &index) {
        if (const Json *event = _model->event(index.row()); event && index.data(CalendarAgendaModel::CanJoinRole).toBool()) {
            Q_EMIT join(*event);
        }
    };
    auto *holderLayout = new QVBoxLayout(_emptyHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The stack was created without a parent and is taken over here. The list is added to it first
    // and so is the page shown at the start.
    outer->addLayout(_stack);
    _stack->addWidget(_list);
    _stack->addWidget(_emptyHolder);
    setFocusProxy(_list);
}

void CalendarAgendaView::showDays(QDate first, int days) {
    // Set before showEmpty(), which picks its texts by the number of days.
    _days = days;
    _model->assign(_state.events, _state.hidden, first, days);
    if (_list->currentIndex().isValid() == false && _model->rowCount() > 0) {
        // Row 0 is the first day's header, so row 1, its first event, becomes current and Enter or
        // J has a target at once. A current row that is still valid is kept.
        _list->setCurrentIndex(_model->index(_model->rowCount() > 1 ? 1 : 0));
    }
    showEmpty();
}

void CalendarAgendaView::setLoading(bool loading) {
    _loading = loading;
    showEmpty();
}

bool CalendarAgendaView::emptyShown() const { return _stack->currentWidget() == _emptyHolder; }

void CalendarAgendaView::showEmpty() {
    const bool empty = _model->rowCount() == 0;
    // While a load runs the list page stays up even without rows, so the message does not appear
    // too early; setLoading(false) brings control back here.
    if (!empty || _loading) {
        _stack->setCurrentWidget(_list);
        return;
    }
    // Made when first needed and then reused; adding it to the holder's layout gives it its
    // parent.
    if (!_empty) {
        _empty = _days == 1 ? new EmptyState(QStringLiteral("No events on this day"),
                                             QStringLiteral("Choose another date or add an event."), icons::kCalendar)
                            : new EmptyState(QStringLiteral("No upcoming events"),
                                             QStringLiteral("Events in the next 30 days will appear here."), icons::kCalendar);
        _emptyHolder->layout()->addWidget(_empty);
    }
    _stack->setCurrentWidget(_emptyHolder);
}

QRect CalendarAgendaView::joinRect(const QModelIndex &index) const {
    const QRect rect = _list->visualRect(index);
    // For a row 400 wide, right() is 399 and the area covers 355 to 398 over the full row height:
    // it surrounds the icon at 359 to 383 and stays clear of the text. It moves as the list
    // scrolls, so it is worked out anew for each click.
    return QRect(rect.right() - 44, rect.top(), 44, rect.height());
}

void CalendarAgendaView::activate(const QModelIndex &index, QPoint at) {
    const Json *event = _model->event(index.row());
    if (!event) return;
    // joinRect() gives an area for rows without a join button too, so the role is checked as well;
    // on those rows a click on the chevron opens the event.
    if (index.data(CalendarAgendaModel::CanJoinRole).toBool() && joinRect(index).contains(at)) {
        Q_EMIT join(*event);
        return;
    }
    Q_EMIT openEvent(*event);
}
