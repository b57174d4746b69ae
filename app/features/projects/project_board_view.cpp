/*
 * Shows a project's tasks as a row of columns of cards and passes what the user does with them to
 * the owner's handlers: open, add and move. setBoard is the way in for data: it stores the board's
 * flags, matches the number of column widgets to the board, sizes them, and gives each its tasks,
 * which the column puts in its model for the card list to draw. A drag starts in a card list,
 * carries the task as JSON, and ends in a column, which asks the board whether it takes the task.
 * Neither a drop nor a menu choice moves a card here: the move handler is called, and the cards
 * change with the next setBoard.
 */
#include "features/projects/project_board_view.h"

#include "core/base/api.h"
#include "core/projects/project_records_model.h"
#include "features/projects/project_list_view.h"
#include "features/projects/project_task_card.h"
#include "features/projects/project_views.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace project_board_view {

// On a narrow layout a column takes the available width less 32, held between 250 and 340: 320
// gives 288, 400 gives 340 (368 is too wide) and 260 gives 250 (228 is too narrow).
int columnWidth(bool desktop, int availableWidth) {
    if (desktop) return kColumnWidth;
    return std::clamp(availableWidth - 32, 250, 340);
}

// Gives a null Json when the format is absent, the bytes do not decode or the decoded value is not
// an object, so callers need to test just is_null().
Json draggedTask(const QMimeData *mime) {
    if (!mime || !mime->hasFormat(QLatin1String(kTaskMimeType))) return nullptr;
    const std::optional<Json> task = json::decode(mime->data(QLatin1String(kTaskMimeType)));
    return task && task->is_object() ? *task : Json(nullptr);
}

} // namespace project_board_view

namespace {

int64_t idOf(const Json &record) { return JsonValues(record).number("id"); }

// Stands in for a column entry that is not an object. Being a named constant, it lets setBoard
// bind a reference to either choice without copying the column record.
const Json kNoBoardRecord = Json::object();

} // namespace

// ---------------------------------------------------------------- cards

ProjectCardList::ProjectCardList(ProjectBoardView *board, QWidget *parent) : QListView(parent), _board(board) {
    _delegate = new ProjectTaskCardDelegate(this);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setDragEnabled(true);
    // The list starts drags but takes no drops: those go to the ProjectBoardColumn around it,
    // which accepts drops over its whole area.
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    const ProjectBoardView::Options &options = board->options();
    setViewportMargins(options.cardInset, 8, options.cardInset, 0);
    // The move button is not decided here, since the board's rights are not known yet; on a board
    // among projects, setColumn sets it from canMove().
    _delegate->setLook({.tags = !options.amongProjects, .priorityColors = !options.amongProjects});
    _delegate->setDraggedOpacity(options.draggedOpacity);
    setAccessibleName(QStringLiteral("Cards"));
    _hold = new QTimer(this);
    _hold->setSingleShot(true);
    _hold->setInterval(project_board_view::kLongPressMs);
    // A release or a move away stops the hold, so when it ends the card is still held.
    connect(_hold, &QTimer::timeout, this, [this] {
        // The card is looked up again by position, because the model may have been filled anew
        // during the hold. It is made current since startDrag takes its card from currentIndex().
        const QModelIndex index = indexAt(_pressAt);
        if (!index.isValid()) return;
        setCurrentIndex(index);
        startDrag(Qt::MoveAction);
    });
}

// On the desktop layout moving a pressed card is enough to pick it up; on a narrow one it must be
// held first, which is what the _hold timer measures.
bool ProjectCardList::holdToDrag() const { return dragEnabled() && !theme::desktopLayout(this); }

// Carries the whole task record, not just its id, so that the receiving column can check and move
// it from the data alone; draggedTask is the reverse. The caller owns the result until it hands it
// to a QDrag.
QMimeData *ProjectCardList::dragData(const QModelIndex &index) const {
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(project_board_view::kTaskMimeType), json::dumpBytes(ProjectListView::recordAt(index)));
    return mime;
}

// The item's rectangle includes the gap under the card, which is cut off first. Without an index
// or a button the result is an empty rectangle, which contains no point, so callers can test
// contains() directly.
QRect ProjectCardList::moveButtonRect(const QModelIndex &index) const {
    if (!index.isValid() || !_delegate->look().moveButton) return {};
    return project_task_card::moveButtonRect(visualRect(index).adjusted(0, 0, 0, -project_task_card::kGapBelow));
}

// Drags the current card, whichever way the drag began, so callers must set the current index
// first. The requested actions are ignored: a drag from here is a move. Nothing happens while the
// board is not movable.
void ProjectCardList::startDrag(Qt::DropActions) {
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !_board->movable()) return;
    const Json &task = ProjectListView::recordAt(index);
    const QRect card = visualRect(index).adjusted(0, 0, 0, -project_task_card::kGapBelow);
    // The image under the pointer: the card raised, held where it was grasped.
    const qreal ratio = devicePixelRatioF();
    // The card gets a margin of 6 on each side for its shadow, and the size is in device pixels: a
    // card 280 wide at a ratio of 2 needs (280 + 12) * 2 = 584. With the ratio set on the pixmap,
    // the painting below stays in logical units.
    QPixmap image(QSize(card.width() + 12, card.height() + 12) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The shadow is six faint rectangles laid over each other, the largest first, so it
        // darkens towards the card. At i = 6 the rectangle starts at (3, 5) and is 6 wider and
        // higher than the card; its bottom is at height + 11, still inside the image's height +
        // 12.
        for (int i = 6; i > 0; --i) {
            painter.setBrush(QColor(0, 0, 0, 8));
            painter.drawRoundedRect(QRectF(6 - i / 2.0, 6 - i / 2.0 + 2, card.width() + i, card.height() + i), 4 + i, 4 + i);
        }
        ProjectTaskCardDelegate::paintCard(painter, QRect(QPoint(6, 6), card.size()), task, this, false, _delegate->look());
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData(index));
    drag->setPixmap(image);
    // The hot spot is the pressed point within the card, shifted by the image's margin: a press at
    // (50, 100) on a card at (10, 80) gives (40, 20), then (46, 26). With a null press position
    // the card's middle is used.
    const QPoint grasped = _pressAt.isNull() ? QPoint(card.width() / 2, card.height() / 2) : _pressAt - card.topLeft();
    drag->setHotSpot(grasped + QPoint(6, 6));
    _delegate->setDragged(idOf(task));
    _dragRan = true;
    viewport()->update();
    // Slots of dragStarting, and the drop handled while exec() runs its own event loop, may lead
    // to this list being deleted, for instance when setBoard removes its column. Members are
    // therefore touched again only after checking the pointer.
    QPointer<ProjectCardList> self(this);
    Q_EMIT dragStarting(idOf(task));
    if (!self) return;
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (!self) return;
    _delegate->setDragged(0);
    viewport()->update();
}

void ProjectCardList::mousePressEvent(QMouseEvent *event) {
    _pressAt = event->position().toPoint();
    // A persistent index follows its row through model changes and turns invalid when the row
    // goes, so a reload between press and move cannot pick up a different card. Other buttons
    // leave it invalid, and so start no drag.
    _pressedCard = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(_pressAt)) : QPersistentModelIndex();
    _dragRan = false;
    _hold->stop();
    if (event->button() == Qt::LeftButton && holdToDrag() && indexAt(_pressAt).isValid()) _hold->start();
    QListView::mousePressEvent(event);
}

void ProjectCardList::mouseMoveEvent(QMouseEvent *event) {
    const bool movedAway = (event->position().toPoint() - _pressAt).manhattanLength() >= QApplication::startDragDistance();
    if (holdToDrag()) {
        // Held cards only: a press that moves away before the hold is over picks nothing up.
        if (movedAway) _hold->stop();
        // The view's own handler is left out here, so a move on a narrow layout cannot begin an
        // interaction of the view's own beside the hold.
        event->accept();
        return;
    }
    // The item view starts a drag only from selected rows, and cards are never selected: a card
    // pressed and moved far enough is picked up here.
    if (_pressedCard.isValid() && (event->buttons() & Qt::LeftButton) && dragEnabled() && movedAway) {
        const QModelIndex index = _pressedCard;
        // Cleared before the drag, because startDrag does not return until the drag is over; a
        // move event arriving meanwhile or afterwards must not start a second one for the same
        // press.
        _pressedCard = QPersistentModelIndex();
        setCurrentIndex(index);
        startDrag(Qt::MoveAction);
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void ProjectCardList::mouseReleaseEvent(QMouseEvent *event) {
    _hold->stop();
    _pressedCard = QPersistentModelIndex();
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // A card dropped back where it was picked up is no click.
    const bool click = event->button() == Qt::LeftButton && index.isValid() && !_dragRan &&
                       (at - _pressAt).manhattanLength() < QApplication::startDragDistance();
    QListView::mouseReleaseEvent(event);
    if (!click) return;
    // The button lies inside the card, so it is tested first; otherwise a click on it would open
    // the task instead of the menu.
    if (moveButtonRect(index).contains(at)) {
        showMoveMenu(index, viewport()->mapToGlobal(moveButtonRect(index).bottomLeft()));
        return;
    }
    Q_EMIT opened(idOf(ProjectListView::recordAt(index)));
}

// The board returns no menu for a task it does not take, and then nothing is shown. popup()
// returns at once, so the menu has to delete itself when it closes.
void ProjectCardList::showMoveMenu(const QModelIndex &index, const QPoint &globalPos) {
    QMenu *menu = _board->moveMenu(ProjectListView::recordAt(index), this);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

bool ProjectCardList::viewportEvent(QEvent *event) {
    // The move button is an area of the card and not a widget, so its tooltip has to be shown by
    // hand; elsewhere the view's own tooltip handling applies.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (moveButtonRect(index).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), QString::fromLatin1(project_board_view::kMoveTask), viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

void ProjectCardList::keyPressEvent(QKeyEvent *event) {
    // The keyboard's way to what the pointer does: the menu key or Shift+F10 opens the move menu
    // at the current card's centre, where cards have the button, and Return, Enter or Space opens
    // the task. Other keys reach the view, which moves the current card with the arrows.
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && currentIndex().isValid() && _delegate->look().moveButton) {
        showMoveMenu(currentIndex(), viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && currentIndex().isValid()) {
        Q_EMIT opened(idOf(ProjectListView::recordAt(currentIndex())));
        return;
    }
    QListView::keyPressEvent(event);
}

// ---------------------------------------------------------------- a column

ProjectBoardColumn::ProjectBoardColumn(ProjectBoardView *board, QWidget *parent) : QWidget(parent), _board(board) {
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    _mark = new QLabel(header);
    _mark->setFixedSize(18, 18);
    row->addWidget(_mark);
    _name = new QLabel(header);
    _name->setTextFormat(Qt::PlainText);
    theme::styleLabel(_name, [](const theme::Theme &t) { return t.text.bodyMedium.withWeight(600).withColor(t.color(t.colors.onSurface)); });
    row->addWidget(_name, 1);
    _count = new QLabel(header);
    theme::styleLabel(_count, [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); });
    row->addWidget(_count);
    _add = new IconButton(icons::kAdd, QString(), header);
    row->addWidget(_add);
    // The id is read at the click and not captured, because setBoard may reuse this widget for
    // another column.
    connect(_add, &QAbstractButton::clicked, this, [this] {
        if (_board->handlers().add) _board->handlers().add(_id);
    });
    column->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    _model = new ProjectRecordsModel({.title = [](const Json &task) { return JsonValues(task).text("title"); },
                                      .accessibleText = &project_task_card::accessibleText},
                                     this);
    _list = new ProjectCardList(board, this);
    _list->setModel(_model);
    // A first width until the board sizes its columns. It must come after the list is made, since
    // setWidth also passes the card width to the list's delegate.
    setWidth(project_board_view::kColumnWidth);
    connect(_list, &ProjectCardList::opened, this, [this](int64_t taskId) {
        if (_board->handlers().open) _board->handlers().open(taskId);
    });
    column->addWidget(_list, 1);
}

// Fills the widget for a column record, which may be a different column from the one it showed
// before. The board's flags and project name must be up to date already, as they are read from the
// board here. The records are set last, after the look that decides how cards are measured.
void ProjectBoardColumn::setColumn(const Json &columnRecord, Json tasks, bool canEditTasks) {
    _column = columnRecord;
    const JsonValues values(_column);
    _id = values.number("id");
    _name->setText(values.text("name"));
    setAccessibleName(values.text("name"));
    const bool done = values.flag("is_done");
    const auto &t = theme::of(this);
    _mark->setPixmap(icons::pixmap(done ? icons::kCheckCircle : icons::kList, 18,
                                   done ? QColor::fromRgba(project_widgets::kGreen) : t.color(t.colors.onSurface), devicePixelRatioF()));
    _mark->setAccessibleName(done ? QStringLiteral("Done column") : QString());
    _add->setVisible(canEditTasks);
    _add->setEnabled(!_board->blocked());
    // Among several projects the column's name alone would be ambiguous, so the project's name is
    // put before it, as in "New task in Website · To do".
    const QString where = _board->options().amongProjects ? _board->projectName() + QStringLiteral(" · ") + values.text("name") : values.text("name");
    _add->setToolTip(QStringLiteral("New task in ") + where);
    _add->setAccessibleName(_add->toolTip());
    if (!tasks.is_array()) tasks = Json::array();
    auto &mine = tasks.get_ref<Json::array_t &>();
    // Tasks of other columns are dropped here too, so a caller may pass an unsorted list. The
    // count below is taken after this and equals the number of cards shown.
    mine.erase(std::remove_if(mine.begin(), mine.end(), [this](const Json &task) { return JsonValues(task).number("column_id") != _id; }), mine.end());
    _count->setText(QString::number(mine.size()));
    _count->setAccessibleName(QStringLiteral("%1 tasks").arg(mine.size()));
    // This follows the board's right to move and not its passing state; startDrag asks movable()
    // again at the moment a drag begins.
    _list->setDragEnabled(_board->canMove());
    if (_board->options().amongProjects && _list->delegate()->look().moveButton != _board->canMove()) {
        // The button takes room from the title: the cards are measured again. Set before the
        // cards arrive, so that they are measured once.
        project_task_card::Look look = _list->delegate()->look();
        look.moveButton = _board->canMove();
        _list->delegate()->setLook(look);
        _list->relayout();
    }
    _model->setRecords(tasks);
}

// Returns whether the width changed, so that the board can skip laying out its cards again when
// nothing did.
bool ProjectBoardColumn::setWidth(int width) {
    if (minimumWidth() == width && maximumWidth() == width) return false;
    setFixedWidth(width);
    // A card gets the column's width less the list's inset on both sides and the column's border
    // of 1 on each side: a width of 300 with an inset of 8 leaves 300 - 16 - 2 = 282.
    _list->delegate()->setCardWidth(width - 2 * _board->options().cardInset - 2);
    _list->relayout();
    return true;
}

// Takes a task only from a card list of this same board. The source is null for a drag from
// another application, so the cast fails and the drag is refused. A task already in this column is
// refused as well, so dropping it at home calls no handler.
bool ProjectBoardColumn::accepts(const QMimeData *mime, const QObject *source) const {
    const auto *from = qobject_cast<const ProjectCardList *>(source);
    if (!from || from->board() != _board) return false;
    const Json task = project_board_view::draggedTask(mime);
    if (task.is_null() || !_board->takes(task)) return false;
    return JsonValues(task).number("column_id") != _id;
}

// The highlight goes whatever the outcome, as no leave event follows a drop. The check is made
// again because the board may have stopped taking tasks since the drag entered.
bool ProjectBoardColumn::drop(const QMimeData *mime, const QObject *source) {
    setHighlighted(false);
    if (!accepts(mime, source)) return false;
    if (_board->handlers().move) _board->handlers().move(project_board_view::draggedTask(mime), _column);
    return true;
}

void ProjectBoardColumn::setHighlighted(bool highlighted) {
    if (_highlighted == highlighted) return;
    _highlighted = highlighted;
    update();
}

void ProjectBoardColumn::dragEnterEvent(QDragEnterEvent *event) {
    if (!accepts(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setHighlighted(true);
}

void ProjectBoardColumn::dragMoveEvent(QDragMoveEvent *event) {
    // Checked at each move, so the highlight goes out under the pointer if the board becomes
    // blocked or changes during the drag.
    const bool ok = accepts(event->mimeData(), event->source());
    setHighlighted(ok);
    if (!ok) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ProjectBoardColumn::dragLeaveEvent(QDragLeaveEvent *event) {
    setHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void ProjectBoardColumn::dropEvent(QDropEvent *event) {
    if (!drop(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ProjectBoardColumn::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = QColor::fromRgba(project_widgets::kAccent);
    QColor fill = accent;
    fill.setAlphaF(0.07f);
    painter.setPen(QPen(_highlighted ? accent : t.outline(), 1));
    painter.setBrush(_highlighted ? fill : t.color(t.colors.surfaceContainerLowest));
    // A pen 1 wide is centred on its path; moving the path in by half a unit keeps the whole line
    // inside the widget and sharp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// ---------------------------------------------------------------- the board

ProjectBoardView::ProjectBoardView(Handlers handlers, QWidget *parent) : ProjectBoardView(std::move(handlers), Options{}, parent) {}

ProjectBoardView::ProjectBoardView(Handlers handlers, Options options, QWidget *parent)
    : QScrollArea(parent), _handlers(std::move(handlers)), _options(options) {
    setObjectName(QStringLiteral("projectBoard"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent: setWidget below hands it to the scroll area, which then owns it and
    // the columns in it.
    _row = new QWidget;
    _layout = new QHBoxLayout(_row);
    _layout->setContentsMargins(16, 12, 16, 12);
    _layout->setSpacing(10);
    // The stretch stays the last item, since setBoard inserts columns before it, and keeps the
    // columns to the left when there is room to spare.
    _layout->addStretch(1);
    setWidget(_row);
}

ProjectBoardColumn *ProjectBoardView::column(int64_t columnId) const {
    for (ProjectBoardColumn *column : _columns) {
        if (column->columnId() == columnId) return column;
    }
    return nullptr;
}

// Among several projects a column belongs to one project's board, so a task of another project is
// refused even while this board can move its own.
bool ProjectBoardView::takes(const Json &task) const {
    if (!movable()) return false;
    return !_options.amongProjects || JsonValues(task).number("project_id") == _projectId;
}

// Returns null when the task cannot be moved now; otherwise a menu owned by the given parent, with
// an entry for each column but the task's own.
QMenu *ProjectBoardView::moveMenu(const Json &task, QWidget *parent) {
    if (!takes(task)) return nullptr;
    auto *menu = new QMenu(parent);
    menu->setAccessibleName(QString::fromLatin1(project_board_view::kMoveTask));
    const int64_t current = JsonValues(task).number("column_id");
    QPointer<ProjectBoardView> self(this);
    for (const ProjectBoardColumn *column : std::as_const(_columns)) {
        if (column->columnId() == current) continue;
        // A copy, because the column widget may be given another record or be deleted while the
        // menu is open.
        const Json target = column->column();
        QAction *action = menu->addAction(QStringLiteral("Move to ") + JsonValues(target).text("name"));
        connect(action, &QAction::triggered, this, [self, task, target] {
            // The menu may have stayed open over a reload or a move that began meanwhile.
            if (self && self->takes(task) && self->_handlers.move) self->_handlers.move(task, target);
        });
    }
    return menu;
}

void ProjectBoardView::setBlocked(bool blocked) {
    if (_blocked == blocked) return;
    _blocked = blocked;
    // Columns made later need nothing here: setColumn reads blocked() when it sets up its button.
    for (ProjectBoardColumn *column : std::as_const(_columns)) column->addButton()->setEnabled(!blocked);
}

void ProjectBoardView::setBoard(const Json &board, const Json &filteredTasks, bool moving) {
    const JsonValues values(board);
    // These fields are set before any column is filled, because setColumn reads canMove() and
    // projectName() back from the board.
    _canMove = values.flag("can_move");
    _moving = moving;
    const JsonValues project(values.value("project"));
    _projectId = project.number("id");
    _projectName = project.text("name");
    const bool canEditTasks = values.flag("can_edit_tasks");
    const Json &columns = values.value("columns");
    // A board without a list of columns counts as one with none, and the loop below then deletes
    // the widgets left from the board before.
    const qsizetype count = columns.is_array() ? qsizetype(columns.size()) : 0;
    // The columns stay as widgets (each keeps its scroll); only their number follows the board.
    while (_columns.size() > count) delete _columns.takeLast();
    while (_columns.size() < count) {
        auto *column = new ProjectBoardColumn(this, _row);
        _layout->insertWidget(int(_columns.size()), column);
        // Shown with the board's next paint rather than a turn later.
        column->show();
        _columns.append(column);
    }
    // The width before the cards, so that each card is measured once, at the width it is shown at.
    sizeColumns();
    // The tasks sorted into their columns in one pass; a column listed twice shows its cards twice.
    std::unordered_map<int64_t, int> uses;
    // Widgets and columns are matched by position, not by id. For ids 5, 7, 5 the uses are two for
    // 5 and one for 7; an entry that is not an object gets id 0 and still takes its place.
    std::vector<int64_t> ids;
    ids.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        ids.push_back(columns[size_t(i)].is_object() ? idOf(columns[size_t(i)]) : 0);
        ++uses[ids.back()];
    }
    std::unordered_map<int64_t, Json> byColumn;
    if (filteredTasks.is_array()) {
        for (const Json &task : filteredTasks) {
            const int64_t columnId = JsonValues(task).number("column_id");
            // A task whose column is not on the board is left out, and the others keep their given
            // order within each column.
            if (!uses.count(columnId)) continue;
            Json &mine = byColumn[columnId];
            if (mine.is_null()) mine = Json::array();
            mine.push_back(task);
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        const Json &column = columns[size_t(i)].is_object() ? columns[size_t(i)] : kNoBoardRecord;
        Json tasks = Json::array();
        auto found = byColumn.find(ids[size_t(i)]);
        // The count falls with each use and the last one takes the tasks by move: with ids 5, 7, 5
        // the first column 5 gets a copy and the second the original. Moving on the first use
        // would leave the second column empty.
        if (found != byColumn.end()) tasks = --uses[ids[size_t(i)]] == 0 ? std::move(found->second) : found->second;
        _columns[i]->setColumn(column, std::move(tasks), canEditTasks);
    }
    for (ProjectBoardColumn *column : std::as_const(_columns)) column->list()->layOutNow();
}

bool ProjectBoardView::sizeColumns() {
    const bool desktop = theme::desktopLayout(this);
    const int fixed = desktop ? _options.desktopColumnWidth : _options.narrowColumnWidth;
    // A fixed width from the options wins; zero or less means the width is worked out from the
    // layout and the viewport.
    const int width = fixed > 0 ? fixed : project_board_view::columnWidth(desktop, viewport()->width());
    bool changed = false;
    // setWidth must stand first: with the operands the other way round, the first change would cut
    // the call short for the columns after it and leave them at their old width.
    for (ProjectBoardColumn *column : std::as_const(_columns)) changed = column->setWidth(width) || changed;
    return changed;
}

// For a change of size alone, with the cards unchanged. setBoard calls sizeColumns instead, since
// it lays the cards out itself once they are in.
void ProjectBoardView::fitColumns() {
    if (!sizeColumns()) return;
    for (ProjectBoardColumn *column : std::as_const(_columns)) column->list()->layOutNow();
}

void ProjectBoardView::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    // Where the width is fixed most resizes end at the early return; a switch between the desktop
    // and narrow layouts can still change it.
    fitColumns();
}
