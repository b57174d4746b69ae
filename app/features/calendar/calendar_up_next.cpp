/*
 * Shows a model's events as a compact list in which each row has a colour bar, a title of one or
 * two lines and a line saying when. The delegate measures and paints a row with the same fonts,
 * text width and line breaking, so its height matches what is drawn. The view adds up those
 * heights and fixes its own height to the sum, and does so again when the model or its width
 * changes. A left click or Enter leads to openEvent with the row's event.
 */
#include "features/calendar/calendar_up_next.h"

#include "core/calendar/calendar_up_next_model.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <cmath>

namespace {

// Space above and below a row's content, and to the right of its text.
constexpr int kPadding = 4;
constexpr int kBarGap = 10; // the colour bar and the space after it

// Both sizeHint and paint take their fonts from these two helpers; a size changed in only one of
// them would cut the text or leave gaps.
QFont titleFont(const QWidget *view) { return theme::font(theme::of(view).text.bodySmall.withSize(12).withWeight(500)); }
QFont whenFont(const QWidget *view) { return theme::font(theme::of(view).text.bodySmall.withSize(11)); }

// The title in at most two lines of `width`, the second cut with an ellipsis. Line breaks in the
// title count as spaces: a row is two lines at most.
QStringList titleLines(QString title, const QFont &font, qreal width) {
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(title, font);
    QTextOption option;
    // A word longer than the line is broken inside, so it still fills the first line instead of
    // running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) first.setLineWidth(std::max<qreal>(1, width));
    layout.endLayout();
    if (!first.isValid()) return {QString()};
    // Where the second line starts. If "Team lunch with Ana" breaks after "lunch ", cut is 11 and
    // the lines are "Team lunch" and "with Ana"; trimming drops the space at the break. An empty
    // title still gives one empty line, so its row keeps a title's height.
    const int cut = first.textStart() + first.textLength();
    QStringList lines{title.left(cut).trimmed()};
    const QString rest = title.mid(cut).trimmed();
    if (!rest.isEmpty()) lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
    return lines;
}

class UpNextDelegate : public QStyledItemDelegate {
public:
    explicit UpNextDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        // An option without a width falls back to the view's width, as the number of title lines
        // depends on it.
        const int width = option.rect.width() > 0 ? option.rect.width() : _view->width();
        const QFontMetricsF title(titleFont(_view));
        const QFontMetricsF when(whenFont(_view));
        const qsizetype lines = titleLines(index.data(CalendarUpNextModel::TitleRole).toString(), titleFont(_view),
                                           textWidth(width))
                                    .size();
        // Rounded up so that fractional font heights aren't clipped: two title lines of 14.5 and a
        // when line of 12.3 give 8 + 29 + 12.3 = 49.3, so 50.
        return {width, int(std::ceil(2 * kPadding + lines * title.lineSpacing() + when.lineSpacing()))};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const theme::Theme &look = theme::of(_view);
        const QRect rect = option.rect;
        painter->save();
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor hover = QColor::fromRgb(look.colors.primary);
            // Selected wins over hovered when a row is both.
            hover.setAlphaF(option.state & QStyle::State_Selected ? 0.12 : 0.06);
            painter->fillRect(rect, hover);
        }
        if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
            // The ring is inset by 0.75, half the pen's width, so its stroke stays inside the row.
            painter->setPen(QPen(QColor::fromRgb(look.colors.primary), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
        const QColor color = QColor::fromRgb(index.data(CalendarUpNextModel::ColorRole).value<QRgb>());
        // The bar covers 2 to 5 px from the row's left edge, which leaves 5 px before the text at
        // kBarGap.
        painter->fillRect(QRectF(rect.left() + 2, rect.top() + kPadding, 3, rect.height() - 2 * kPadding), color);
        const qreal left = rect.left() + kBarGap;
        const qreal width = textWidth(rect.width());
        // Plain text only: drawText never reads markup.
        const QFont title = titleFont(_view);
        const QFontMetricsF titleMetrics(title);
        painter->setFont(title);
        painter->setPen(QColor::fromRgb(look.colors.onSurface));
        qreal y = rect.top() + kPadding;
        for (const QString &line : titleLines(index.data(CalendarUpNextModel::TitleRole).toString(), title, width)) {
            painter->drawText(QRectF(left, y, width, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              line);
            y += titleMetrics.lineSpacing();
        }
        const QFont when = whenFont(_view);
        painter->setFont(when);
        painter->setPen(QColor::fromRgb(look.colors.onSurfaceVariant));
        // After the loop y is just below the last title line, so this line moves up when the title
        // takes only one.
        painter->drawText(QRectF(left, y, width, QFontMetricsF(when).lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(CalendarUpNextModel::WhenRole).toString());
        painter->restore();
    }

private:
    // A row of 200 px leaves 200 - 10 - 4 = 186 for text. The floor of 1 keeps the width positive
    // in very narrow rows.
    static qreal textWidth(int rowWidth) { return std::max(1, rowWidth - kBarGap - kPadding); }

    QWidget *_view;
};

} // namespace

CalendarUpNext::CalendarUpNext(CalendarUpNextModel *model, QWidget *parent) : QListView(parent), _model(model) {
    setModel(model);
    // The view doesn't take ownership of a delegate; being its parent is what deletes it.
    setItemDelegate(new UpNextDelegate(this));
    setAccessibleName(QStringLiteral("Up next"));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing is chosen here: the current row shows its ring while the list has the focus.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Changed data counts as well as added or removed rows, since a new title may wrap to a
    // different number of lines.
    connect(model, &QAbstractItemModel::rowsInserted, this, &CalendarUpNext::fitHeight);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CalendarUpNext::fitHeight);
    connect(model, &QAbstractItemModel::rowsMoved, this, &CalendarUpNext::fitHeight);
    connect(model, &QAbstractItemModel::dataChanged, this, &CalendarUpNext::fitHeight);
    connect(model, &QAbstractItemModel::modelReset, this, &CalendarUpNext::fitHeight);
    fitHeight();
}

void CalendarUpNext::fitHeight() {
    // The delegate's heights follow the width: the view asks again.
    scheduleDelayedItemsLayout();
    int height = 0;
    for (int row = 0; row < _model->rowCount(); ++row) height += sizeHintForRow(row);
    // The frame's width is added for the top and the bottom edge, as the rows lie inside it.
    setFixedHeight(height + 2 * frameWidth());
    setVisible(_model->rowCount() > 0);
    // The width these heights were measured for, which resizeEvent compares with.
    _fittedWidth = width();
    // Enter has a row to open once the list has the focus; nothing looks chosen before.
    if (!currentIndex().isValid() && _model->rowCount() > 0) selectionModel()->setCurrentIndex(_model->index(0), QItemSelectionModel::NoUpdate);
}

void CalendarUpNext::open(const QModelIndex &index) {
    // An invalid index, or a row for which the model gives no event, opens nothing.
    if (const Json *event = index.isValid() ? _model->event(index.row()) : nullptr) Q_EMIT openEvent(*event);
}

void CalendarUpNext::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is handled here and not passed on to QListView; other keys keep the list's own
        // navigation.
        open(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void CalendarUpNext::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    // A release below or beside the rows gives an invalid index, which open ignores.
    if (event->button() == Qt::LeftButton) open(indexAt(event->position().toPoint()));
}

void CalendarUpNext::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // Only a new width can change how titles wrap. Skipping height changes keeps fitHeight's own
    // resizing from starting it over and over.
    if (width() != _fittedWidth) fitHeight();
}
