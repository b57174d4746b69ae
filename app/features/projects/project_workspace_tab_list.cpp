/*
 * Draws the rows of a workspace tab's list and floats one strip of action buttons over one row at
 * a time. The delegate paints each row from the texts and record held by the rows model, leaving
 * room for the strip on the row that carries it. Pointer moves, current-row changes, resizes and
 * model signals all lead to placeStrip, which asks the actions callback what the row's record
 * allows and rebuilds the buttons. The strip's row number is shared state: painting, scrolling,
 * inserts and removals rely on it naming the row the strip stands on, or -1 for none. Activation
 * leaves through the rowActivated signal, and actions run through their own callbacks with a copy
 * of the record.
 */
#include "features/projects/project_workspace_tab_list.h"

#include "core/base/api.h"
#include "core/projects/project_workspace_tab_model.h"
#include "core/projects/project_workspace_tab_rules.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kTabRowPadding = 16;
constexpr int kNestedIndent = 24;

} // namespace

// Nested in the list so that it can read the list's private layout settings and strip position
// while painting. It keeps no row state of its own, so a change to those settings shows at the
// next repaint.
class ProjectTabList::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(ProjectTabList *owner) : QStyledItemDelegate(owner), _owner(owner) {}

    // Lays the row out by narrowing one box: the leading picture takes from its left, the strip
    // and the forward arrow from its right, and the texts share what remains. A new element must
    // shrink the box before the text widths are worked out, or the texts run under it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto &t = theme::of(_owner);
        const qreal scale = theme::textScale(_owner);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = t.color(t.colors.onSurface);
            hover.setAlphaF(0.04);
            painter->fillRect(option.rect, hover);
        }
        // The list has no selection, so this tint is what marks the current row. It also needs the
        // list itself to hold the focus.
        if ((option.state & QStyle::State_HasFocus) && _owner->hasFocus()) {
            QColor focus = t.color(t.colors.primary);
            focus.setAlphaF(0.10);
            painter->fillRect(option.rect, focus);
        }
        if (_owner->_leading == Leading::File || _owner->_leading == Leading::Avatar || _owner->_leading == Leading::Person) {
            QColor line = t.outline();
            line.setAlphaF(line.alphaF() * 0.5);
            painter->setPen(line);
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        }
        const int row = index.row();
        const ProjectTabRowsModel *rows = _owner->_rows;
        const ProjectTabRowsModel::Texts &texts = rows->texts(row);
        // A page under a parent starts at 16 + 24 = 40 px from the row's left edge; its 20 px icon
        // and the gap after it then put the text at 72.
        QRect box = option.rect.adjusted(kTabRowPadding + _owner->indentOf(row), 8, -kTabRowPadding, -8);
        // Room for the action strip when it stands on this row.
        if (_owner->_strip && _owner->_stripRow == row) box.setRight(box.right() - _owner->_strip->width() - 8);

        switch (_owner->_leading) {
        case Leading::Page:
            icons::paint(*painter, icons::kDocument, QRectF(box.left(), box.center().y() - 10, 20, 20), t.muted());
            box.setLeft(box.left() + 32);
            break;
        case Leading::File: {
            const JsonValues file(rows->record(row));
            const auto kind = file_icon::kindOf(file.text("original_name"), file.text("mime"));
            file_icon::paint(*painter, kind, QRectF(box.left(), box.center().y() - 13, 26, 26), t.muted());
            box.setLeft(box.left() + 38);
            break;
        }
        case Leading::Avatar: {
            avatar::Look look;
            look.name = project_workspace_tab::activityAuthor(rows->record(row));
            // With the trailing text after the title the texts start at the top of the box, so the
            // picture does too; otherwise both are centred.
            const qreal top = _owner->_trailingAfterTitle ? box.top() : box.center().y() - 17;
            avatar::paint(*painter, QRectF(box.left(), top, 34, 34), look, t);
            box.setLeft(box.left() + 46);
            break;
        }
        case Leading::Person: {
            avatar::Look look;
            // A null name is drawn as "?" instead of being passed through the text lookup.
            const Json &name = JsonValues(rows->record(row)).value("name");
            look.name = name.is_null() ? QStringLiteral("?") : JsonValues(rows->record(row)).text("name");
            avatar::paint(*painter, QRectF(box.left(), box.center().y() - 13, 26, 26), look, t);
            box.setLeft(box.left() + 38);
            break;
        }
        case Leading::None:
            break;
        }
        if (_owner->_forwardArrows) {
            // The arrow takes 16 px and leaves a 12 px gap, hence the 28 taken from the box.
            icons::paint(*painter, icons::kChevronRight, QRectF(box.right() - 16, box.center().y() - 8, 16, 16), t.muted());
            box.setRight(box.right() - 28);
        }

        const QFont titleFont = theme::font(t.text.bodyMedium.withWeight(_owner->_boldTitles ? 600 : 500), scale);
        const QFont smallFont = theme::font(t.text.bodySmall, scale);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics smallMetrics(smallFont);
        const int titleHeight = titleMetrics.height();
        const QStringList lines = texts.subtitle.isEmpty() ? QStringList() : texts.subtitle.split(QLatin1Char('\n'));
        // At most two lines are drawn. A subtitle of "a", "b" and "c" on three lines shows "a" and
        // then "b c".
        const int linesShown = int(std::min<qsizetype>(lines.size(), 2));
        const int used = titleHeight + linesShown * (smallMetrics.height() + 2);
        // The text block is centred by the height it really uses; the lower bound of 0 keeps a
        // block taller than the box from starting above it.
        int y = _owner->_trailingAfterTitle ? box.top() : box.top() + std::max(0, (box.height() - used) / 2);

        int trailingWidth = 0;
        if (!texts.trailing.isEmpty()) {
            // The 12 is the gap before the text, and the cap leaves the title at least half the
            // box. In a 300 px box a trailing text 60 px wide takes 72, so the title is cut at
            // 228.
            trailingWidth = std::min(smallMetrics.horizontalAdvance(texts.trailing) + 12, box.width() / 2);
        }
        const bool trailingAtEnd = !_owner->_trailingAfterTitle;
        painter->setFont(titleFont);
        painter->setPen(t.color(t.colors.onSurface));
        const int titleRoom = std::max(0, box.width() - trailingWidth);
        const QString title = titleMetrics.elidedText(texts.title, Qt::ElideRight, titleRoom);
        painter->drawText(QRect(box.left(), y, titleRoom, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (trailingWidth > 0) {
            painter->setFont(smallFont);
            painter->setPen(t.muted());
            // Activity puts its time 12 px after the name; elsewhere the trailing text ends the row.
            const int left = trailingAtEnd ? box.right() - trailingWidth + 12 : box.left() + titleMetrics.horizontalAdvance(title) + 12;
            painter->drawText(QRect(left, y, trailingWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              smallMetrics.elidedText(texts.trailing, Qt::ElideRight, trailingWidth));
        }
        y += titleHeight + 2;
        painter->setFont(smallFont);
        painter->setPen(_owner->_trailingAfterTitle ? t.color(t.colors.onSurface) : t.muted());
        for (int i = 0; i < linesShown; ++i) {
            // The last line shown takes what is left of the text, cut with an ellipsis.
            const QString line = i + 1 == linesShown ? lines.mid(i).join(QLatin1Char(' ')) : lines[i];
            painter->drawText(QRect(box.left(), y, box.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              smallMetrics.elidedText(line, Qt::ElideRight, box.width()));
            y += smallMetrics.height() + 2;
        }
        painter->restore();
    }

    // The width is left at 0 because the view stretches rows to its own width; only the height
    // counts, and it is the same for each row, as the uniform item sizes set in the constructor
    // require.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, _owner->_rowHeight); }

private:
    ProjectTabList *_owner;
};

// The model is used but not owned, and must outlive its use here. setModel comes before the
// connections below, so the view's own handling of a model signal runs ahead of these handlers.
ProjectTabList::ProjectTabList(ProjectTabRowsModel *model, Leading leading, int rowHeight, QWidget *parent)
    : QListView(parent), _rows(model), _leading(leading), _rowHeight(rowHeight) {
    setModel(model);
    setItemDelegate(new Delegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, mouseMoveEvent would arrive only while a button is held, and the strip
    // would not follow the pointer.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QListView::activated, this, [this](const QModelIndex &index) {
        if (index.isValid()) Q_EMIT rowActivated(_rows->record(index.row()));
    });
    // Where the style already activates on a single click, the activated handler above has done
    // the work, so the hint check keeps that click from being emitted twice.
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        // A single click opens on every platform (activated follows the style's double-click rule).
        if (index.isValid() && !style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, this)) {
            Q_EMIT rowActivated(_rows->record(index.row()));
        }
    });
    // After a reset the same row number may belong to another record, so the strip is dropped
    // rather than rebuilt in place.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { placeStrip(-1); fitHeight(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { fitHeight(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { fitHeight(); });
    // Changed data can change which actions a record allows, and the buttons hold a copy of the
    // old record, so they are made again.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { refreshActions(); });
}

// A non-empty menu name folds the actions into one button that opens a menu; an empty one gives
// each action its own button. A strip already showing is rebuilt at once.
void ProjectTabList::setActions(Actions actions, QString menuName) {
    _actions = std::move(actions);
    _menuName = std::move(menuName);
    refreshActions();
}

void ProjectTabList::refreshActions() { placeStrip(_stripRow); }

int ProjectTabList::indentOf(int row) const {
    if (_leading != Leading::Page || row < 0 || row >= _rows->rowCount()) return 0;
    // Every level below the top shares the one indentation.
    return project_workspace_tab::parentOf(_rows->record(row)) ? kNestedIndent : 0;
}

// When fitting, the list grows to the height of its rows and is never scrolled by its own bar.
void ProjectTabList::setFitsRows(bool fits) {
    _fitsRows = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    fitHeight();
}

QSize ProjectTabList::sizeHint() const {
    if (!_fitsRows) return QListView::sizeHint();
    // Five rows of 48 px ask for 240 px, the frame adding nothing since the constructor turns it
    // off. No rows ask for no height.
    return QSize(QListView::sizeHint().width(), _rows->rowCount() * _rowHeight + 2 * frameWidth());
}

void ProjectTabList::fitHeight() {
    if (!_fitsRows) return;
    setFixedHeight(sizeHint().height());
}

// Moves the strip to the row if it is elsewhere, so asking for a button has a visible effect. The
// result lives only until the strip is next rebuilt and should not be kept. It is null for a row
// out of range, a row without actions or an unknown name.
QAbstractButton *ProjectTabList::actionButton(int row, const QString &name) {
    if (row < 0 || row >= _rows->rowCount()) return nullptr;
    if (_stripRow != row) placeStrip(row);
    // A row without actions hides the strip, which still holds the last row's buttons.
    if (!_strip || _stripRow != row) return nullptr;
    for (auto *button : _strip->findChildren<QAbstractButton *>()) {
        if (button->objectName() != QLatin1String("retired") && button->accessibleName() == name) return button;
    }
    return nullptr;
}

// Also called with the row the strip is already on, to rebuild its buttons and position. A row
// past the end counts as -1, and -1, a missing callback or an empty action list all hide the
// strip.
void ProjectTabList::placeStrip(int row) {
    if (row >= _rows->rowCount()) row = -1;
    const QList<Action> actions = row >= 0 && _actions ? _actions(_rows->record(row)) : QList<Action>();
    if (actions.isEmpty()) {
        if (_strip) _strip->hide();
        // The row that loses the strip must be painted again, since its texts get their full width
        // back.
        if (_stripRow != -1) viewport()->update();
        _stripRow = -1;
        return;
    }
    if (!_strip) {
        // A child of the viewport, so the rectangles from visualRect can be used as its
        // coordinates directly.
        _strip = new QWidget(viewport());
        auto *line = new QHBoxLayout(_strip);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
    }
    // The buttons are made again for the row: they are few, and each carries the row's record. The
    // old ones go later, since one of them may be the sender of the click that led here.
    auto *line = static_cast<QHBoxLayout *>(_strip->layout());
    for (QAbstractButton *old : _strip->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        line->removeWidget(old);
        old->hide();
        // The new name lets actionButton pass over buttons that wait for deletion but still carry
        // their accessible names.
        old->setObjectName(QStringLiteral("retired"));
        old->deleteLater();
    }
    // A copy, so a click acts on the record the buttons were made for, whatever the model holds by
    // then.
    const Json record = _rows->record(row);
    if (!_menuName.isEmpty()) {
        auto *more = new IconButton(icons::kMore, _menuName, _strip);
        const QPointer<ProjectTabList> self(this);
        connect(more, &QAbstractButton::clicked, this, [self, more, row] {
            if (self) self->showMenu(row, more->mapToGlobal(QPoint(0, more->height())));
        });
        line->addWidget(more);
    } else {
        for (const Action &action : actions) {
            auto *button = new IconButton(action.glyph, action.name, _strip);
            button->setEnabled(action.enabled);
            connect(button, &QAbstractButton::clicked, this, [run = action.run, record] {
                if (run) run(record);
            });
            line->addWidget(button);
        }
    }
    // The strip must have its final size before it is placed, as both its position and the room
    // kept by the delegate come from its width.
    _strip->adjustSize();
    const QRect rect = visualRect(_rows->index(row));
    // In a 400 px viewport a 66 px strip starts at 326, while the delegate ends that row's content
    // at 383 - 66 - 8 = 309.
    _strip->move(viewport()->width() - _strip->width() - 8, rect.center().y() - _strip->height() / 2);
    _strip->show();
    // The old row regains its text width and the new one gives some up. These calls only schedule
    // painting, so the delegate sees the row number stored just below.
    if (_stripRow != row) {
        if (_stripRow >= 0) update(_rows->index(_stripRow));
        update(_rows->index(row));
    }
    _stripRow = row;
}

// Asks for the actions afresh instead of using the strip's, so it also works for a row without the
// strip.
void ProjectTabList::showMenu(int row, const QPoint &globalPos) {
    if (row < 0 || row >= _rows->rowCount() || !_actions) return;
    const Json record = _rows->record(row);
    const QList<Action> actions = _actions(record);
    if (actions.isEmpty()) return;
    delete _menu;
    _menu = new QMenu(this);
    _menu->setAccessibleName(_menuName.isEmpty() ? QStringLiteral("Row actions") : _menuName);
    for (const Action &action : actions) {
        QAction *entry = _menu->addAction(action.name);
        entry->setEnabled(action.enabled);
        connect(entry, &QAction::triggered, this, [run = action.run, record] {
            if (run) run(record);
        });
    }
    // popup returns at once, so the menu has to outlive this call; that is why it is a member,
    // replaced on the next opening.
    _menu->popup(globalPos);
}

// From the keyboard there is no pointer position to go by, so the menu opens for the current row
// at its lower left corner.
void ProjectTabList::contextMenuEvent(QContextMenuEvent *event) {
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                   : viewport()->mapToGlobal(visualRect(index).bottomLeft());
    showMenu(index.row(), at);
}

// Return and Enter stop here: passed on, the base class could emit activated as well and the row
// would open twice.
void ProjectTabList::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT rowActivated(_rows->record(currentIndex().row()));
        return;
    }
    QListView::keyPressEvent(event);
}

// Lets keyboard users reach the actions: the strip follows the arrow keys as it follows the
// pointer.
void ProjectTabList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QListView::currentChanged(current, previous);
    if (current.isValid()) placeStrip(current.row());
}

void ProjectTabList::mouseMoveEvent(QMouseEvent *event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex under = indexAt(event->position().toPoint());
    // Moves within one row are ignored, so the buttons are not rebuilt under the pointer. Over
    // empty space the strip stays where it was.
    if (under.isValid() && under.row() != _stripRow) placeStrip(under.row());
}

void ProjectTabList::leaveEvent(QEvent *event) {
    QListView::leaveEvent(event);
    // Back to the current row, where the keyboard finds it.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // Skipped while the pointer is on the strip, which would otherwise move away from under it.
    // With no current row the strip is hidden.
    if (current != _stripRow && !(_strip && _strip->underMouse())) placeStrip(current);
}

void ProjectTabList::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // The strip hangs from the right edge, so a new width needs a new position.
    placeStrip(_stripRow);
}

void ProjectTabList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    if (_strip && _stripRow >= 0) {
        const QRect rect = visualRect(_rows->index(_stripRow));
        // Only the height on screen changes, so the buttons are kept as they are while scrolling.
        _strip->move(_strip->x(), rect.center().y() - _strip->height() / 2);
    }
}

// Keeps the strip's row number on the same record: with the strip on row 3, inserting rows 0 to 1
// makes it 5. A value of -1 is below any start and stays.
void ProjectTabList::rowsInserted(const QModelIndex &parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    if (_stripRow >= start) _stripRow += end - start + 1;
}

// Runs while the rows still exist, with both ends included in the range. A strip inside it is
// hidden, as its record is going; one below it moves up, so row 6 becomes 3 when rows 2 to 4 go.
void ProjectTabList::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    QListView::rowsAboutToBeRemoved(parent, start, end);
    if (_stripRow >= start && _stripRow <= end) {
        if (_strip) _strip->hide();
        _stripRow = -1;
    } else if (_stripRow > end) {
        _stripRow -= end - start + 1;
    }
}
