/*
 * Draws records as a scrolling list that is a table with a heading on the desktop layout and a
 * column of tiles elsewhere. settleLayout() picks the form and keeps it in _desktop, which the
 * delegate reads for both the size and the drawing of a row, so a change of form has to lay the
 * rows out again. The inner list carries an optional footer widget below its last row by
 * stretching its own scroll range. Clicks, tooltips and keys are caught by an event filter, which
 * turns them into activated() or passes them to pressedAt(), toolTipAt() and keyOnRow().
 */
#include "features/projects/project_list_view.h"

#include "core/projects/project_records_model.h"
#include "ui/buttons.h"
#include "ui/theme.h"

#include <QAbstractProxyModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

// The rows' list: it scrolls on past the last row by the footer's height and keeps the footer there.
class ProjectListView::Rows : public QListView {
public:
    using QListView::QListView;

    QWidget *footer() const { return _footer; }
    // The list owns its footer: setting another one, or null, deletes the old. The new one becomes
    // a child of the viewport, so it is clipped along with the rows; its show, hide and layout
    // events reach eventFilter(), which then works out the scroll range again.
    void setFooter(QWidget *footer) {
        delete _footer;
        _footer = footer;
        if (!footer) return;
        footer->setParent(viewport());
        footer->installEventFilter(this);
        updateGeometries();
    }

protected:
    // The base class sets a range for the rows alone, so it runs first and the range is widened
    // afterwards. With rows 1000 high in all, a footer of 40 (56 with its margins) and a viewport
    // of 600, the maximum becomes 456 instead of 400.
    void updateGeometries() override {
        QListView::updateGeometries();
        if (!footerShown()) return;
        const int height = footerHeight();
        QScrollBar *bar = verticalScrollBar();
        bar->setRange(0, std::max(0, contentsSize().height() + height - viewport()->height()));
        placeFooter();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListView::scrollContentsBy(dx, dy);
        placeFooter();
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == _footer) {
            switch (event->type()) {
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::LayoutRequest:
                updateGeometries();
                break;
            case QEvent::FocusIn:
                // Reached by Tab from the rows while scrolled out of sight: bring it in.
                verticalScrollBar()->setValue(verticalScrollBar()->maximum());
                break;
            default:
                break;
            }
        }
        return QListView::eventFilter(watched, event);
    }

private:
    bool footerShown() const { return _footer && !_footer->isHidden(); }
    int footerHeight() const { return _footer->sizeHint().height() + 16; }
    void placeFooter() {
        if (!footerShown()) return;
        const QSize size = _footer->sizeHint().boundedTo(viewport()->size());
        // Scrolled to the end of that example, 1000 - 456 + 8 puts the top at 552; the footer of
        // 40 ends at 592 and leaves 8 free below it in the viewport of 600.
        const int top = contentsSize().height() - verticalOffset() + 8;
        _footer->setGeometry((viewport()->width() - size.width()) / 2, top, size.width(), size.height());
    }

    QPointer<QWidget> _footer;
};

class ProjectListView::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(ProjectListView *owner) : QStyledItemDelegate(owner), _owner(owner) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto &t = theme::of(_owner);
        painter->save();
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = t.color(t.colors.onSurface);
            hover.setAlphaF(0.04);
            painter->fillRect(option.rect, hover);
        }
        if ((option.state & QStyle::State_HasFocus) && _owner->_view->hasFocus()) {
            QColor focus = t.color(t.colors.primary);
            focus.setAlphaF(0.10);
            painter->fillRect(option.rect, focus);
        }
        painter->setPen(t.outline());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        if (_owner->_desktop) _owner->paintRow(*painter, option, index);
        else _owner->paintTile(*painter, option, index);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        // A table row asks for the full table width, which lets the list scroll sideways when it
        // is narrower than that; a tile asks for a height only.
        return _owner->_desktop ? QSize(_owner->tableWidth(), _owner->_rowHeight) : QSize(0, _owner->_tileHeight);
    }

private:
    ProjectListView *_owner;
};

// The heading row; it follows the table's sideways scroll.
class ProjectListView::Heading : public QWidget {
public:
    explicit Heading(ProjectListView *owner) : QWidget(owner), _owner(owner) { setFixedHeight(kHeadingHeight); }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        QColor tint = t.color(t.colors.onSurface);
        tint.setAlphaF(0.035);
        painter.fillRect(rect(), tint);
        painter.setPen(t.outline());
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
        painter.setFont(theme::font(t.text.labelMedium.withWeight(600), theme::textScale(this)));
        painter.setPen(t.muted());
        // The heading lies outside the scrolled area, so it shifts its cells by the scroll value
        // itself; the constructor has it repainted whenever that value changes.
        const int offset = _owner->_view->horizontalScrollBar()->value();
        for (size_t i = 0; i < _owner->_columns.size(); ++i) {
            const QRect cell(_owner->columnLeft(int(i)) - offset, 0, _owner->_columns[i].width, height());
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, _owner->_columns[i].title);
        }
    }

private:
    ProjectListView *_owner;
};

ProjectListView::ProjectListView(std::vector<Column> columns, int rowHeight, int tileHeight, QWidget *parent)
    : QWidget(parent), _columns(std::move(columns)), _rowHeight(rowHeight), _tileHeight(tileHeight) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _heading = new Heading(this);
    column->addWidget(_heading);
    _view = new Rows(this);
    _view->setItemDelegate(new Delegate(this));
    // The list may take one row's size for all of them, so rows must be equally high, whatever
    // their record holds.
    _view->setUniformItemSizes(true);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setMouseTracking(true);
    // The footer's range and position are worked out in pixels, so scrolling by whole items would
    // break that arithmetic.
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->viewport()->setAttribute(Qt::WA_Hover);
    // Key presses arrive at the view but mouse and tooltip events at its viewport, so both are
    // watched.
    _view->installEventFilter(this);
    _view->viewport()->installEventFilter(this);
    column->addWidget(_view, 1);
    connect(_view->horizontalScrollBar(), &QScrollBar::valueChanged, _heading, qOverload<>(&QWidget::update));
    settleLayout();
}

void ProjectListView::setModel(QAbstractItemModel *model) { _view->setModel(model); }

void ProjectListView::setFooter(QWidget *footer) { _view->setFooter(footer); }

QWidget *ProjectListView::footer() const { return _view->footer(); }

QListView *ProjectListView::view() const { return _view; }

int ProjectListView::columnLeft(int column) const {
    int left = kSidePadding;
    for (int i = 0; i < column && i < int(_columns.size()); ++i) left += _columns[size_t(i)].width + kColumnGap;
    return left;
}

// columnLeft() of the column count lies one gap past the last column; that gap is taken off and
// the right padding added.
int ProjectListView::tableWidth() const { return columnLeft(int(_columns.size())) - kColumnGap + kSidePadding; }

const Json &ProjectListView::recordAt(const QModelIndex &index) {
    static const Json empty = Json::object();
    // Steps down through any number of proxy models to the row of the records model. Another model
    // or an invalid index gives the shared empty object, which is static so that the returned
    // reference stays valid.
    QModelIndex source = index;
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(source.model())) source = proxy->mapToSource(source);
    const auto *records = qobject_cast<const ProjectRecordsModel *>(source.model());
    return records && source.isValid() ? records->record(source.row()) : empty;
}

QRect ProjectListView::rowRect(int row) const { return _view->visualRect(_view->model()->index(row, 0)); }

void ProjectListView::settleLayout() {
    const bool desktop = theme::desktopLayout(this);
    // isVisible() stays false until the heading is really on screen, so on the desktop layout a
    // matching _desktop alone does not end the work here.
    if (desktop == _desktop && _heading->isVisible() == desktop) return;
    _desktop = desktop;
    _heading->setVisible(desktop);
    _view->setHorizontalScrollBarPolicy(desktop ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _view->doItemsLayout();
}

void ProjectListView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    settleLayout();
}

void ProjectListView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    settleLayout();
}

bool ProjectListView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = _view->indexAt(mouse->position().toPoint());
        if (mouse->button() != Qt::LeftButton || !index.isValid()) return false;
        const QRect row = _view->visualRect(index);
        // The position is passed relative to the row: a release at y 135 in a row that starts at
        // 120 arrives as 15. When a control in the row takes it, the row is not activated as well.
        if (pressedAt(index, mouse->position().toPoint() - row.topLeft())) return true;
        Q_EMIT activated(index);
        return true;
    }
    if (watched == _view->viewport() && event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = _view->indexAt(help->pos());
        if (!index.isValid()) return false;
        const QRect row = _view->visualRect(index);
        const RowTip tip = toolTipAt(index, help->pos() - row.topLeft());
        if (tip.text.isEmpty()) return false;
        // Shown for the control's rectangle only, so moving on along the row takes it away.
        QToolTip::showText(help->globalPos(), tip.text, _view->viewport(), tip.area.translated(row.topLeft()));
        return true;
    }
    if (watched == _view && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = _view->currentIndex();
        if (!current.isValid()) return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Q_EMIT activated(current);
            return true;
        }
        // A key the row does not use gives false and goes on to the list, whose arrow keys move
        // the current row.
        return keyOnRow(current, key->key());
    }
    return false;
}
