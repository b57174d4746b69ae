/*
 * Shows pending approvals as a searchable, sortable table with a review pane beside or over it.
 * Items enter through setInputs() into the model, the proxy filters and sorts them, and the view
 * and header draw the result. The selection is kept as a request key, not a row, so it survives
 * sorting, filtering and reloads. Searching, filtering, sorting, selecting and new inputs all end
 * in settle(), which updates the texts, then the empty state and the pane, and last the geometry,
 * since the geometry depends on whether the pane is shown.
 */
#include "features/approvals/desktop_approvals.h"

#include "core/account/session.h"
#include "core/approvals/approval_records.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/business_common/money.h"
#include "features/approvals/approval_queue_view.h"
#include "features/approvals/approval_screen.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

// One column's header over the rows: its label in small muted type where the column's cells
// start; the sort column's adds its direction's arrow in red. A click sorts by the column when it
// has a sort key.
class QueueHeaderCell : public QAbstractButton {
public:
    QueueHeaderCell(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // An empty glyph removes the arrow and gives its space back to the label.
    void setArrow(std::optional<char32_t> glyph) {
        _arrow = glyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal scale = theme::textScale(this);
        const QFont font = theme::font(theme::TextStyle{.size = 11, .weight = 600}, scale);
        const QFontMetricsF metrics(font);
        const qreal arrowSide = _arrow ? 11 * scale : 0;
        const qreal gap = _arrow ? 4 : 0;
        const QRectF content = QRectF(rect()).adjusted(approval_queue::kPad, 0, -approval_queue::kPad, 0);
        // The arrow's room is taken off before the label is measured. With 80 pixels of content at
        // scale 1, the label may use 80 - 11 - 4 = 65: a 50 pixel label puts the arrow at 54, and
        // a 90 pixel one is elided to 65 with the arrow at 69. The lower bound of zero covers a
        // cell narrower than the arrow.
        const qreal textWidth = std::max(0.0, std::min(metrics.horizontalAdvance(text()), content.width() - arrowSide - gap));
        painter.setFont(font);
        painter.setPen(t.muted());
        painter.drawText(QRectF(content.left(), content.top(), textWidth + 1, content.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text(), Qt::ElideRight, textWidth));
        if (_arrow) {
            icons::paint(painter, *_arrow,
                         QRectF(content.left() + textWidth + gap, content.center().y() - arrowSide / 2, arrowSide, arrowSide),
                         QColor::fromRgba(0xFFD54C48));
        }
        if (hasFocus()) buttons::paintFocus(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, t.color(t.colors.primary));
    }
    void keyPressEvent(QKeyEvent *event) override {
        // Enter is offered to the shared helper first; keys it does not take go to
        // QAbstractButton, which handles Space.
        if (!buttons::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
    }

private:
    std::optional<char32_t> _arrow;
};

namespace {

using approval_queue::Column;
using Sort = ApprovalQueueProxy::Sort;

// Decides for rebuildHeader() both whether a header reacts to clicks and whether it can carry the
// arrow. The switch has no default, so a compiler can warn when a column is added without a
// decision here.
std::optional<Sort> sortOf(Column column) {
    switch (column) {
    case Column::Request: return Sort::Request;
    case Column::Type: return Sort::Type;
    case Column::Requester: return Sort::Requester;
    case Column::Submitted: return Sort::Submitted;
    case Column::Level: return Sort::Level;
    case Column::Summary:
    case Column::Actions: return std::nullopt;
    }
    return std::nullopt;
}

QLabel *label(const QString &text, QWidget *parent, qreal size, int weight, bool muted) {
    auto *made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    theme::styleLabel(made, [size, weight, muted](const theme::Theme &theme) {
        auto style = theme.text.bodyMedium.withSize(size).withWeight(weight);
        return muted ? style.withColor(theme.muted()) : style;
    });
    return made;
}

// The queue's summary: the summary with its amounts formatted, else the amount itself.
QString summaryText(const Json &item) {
    const JsonValues values(item);
    const QString summary = money::formatLegacyMoneyText(values.text("summary"));
    if (!summary.isEmpty()) return summary;
    // A request without an amount gets an empty summary instead of a formatted null.
    if (values.value("amount").is_null()) return QString();
    return money::formatMoney(values.value("amount"), values.text("currency")).trimmed();
}

// A plain surface with an optional border on one side.
class Surface : public QWidget {
public:
    Surface(Qt::Edges borders, QWidget *parent) : QWidget(parent), _borders(borders) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const theme::Theme &theme = theme::of(this);
        painter.fillRect(rect(), theme.color(theme.colors.surface));
        painter.setPen(theme.outline());
        if (_borders & Qt::LeftEdge) painter.drawLine(rect().topLeft(), rect().bottomLeft());
        // QRect's bottom and right are the last pixels inside it, so a bar 48 high draws this line
        // at y = 47, within its own area.
        if (_borders & Qt::BottomEdge) painter.drawLine(rect().bottomLeft(), rect().bottomRight());
        if (_borders & Qt::TopEdge) painter.drawLine(rect().topLeft(), rect().topRight());
    }

private:
    Qt::Edges _borders;
};

// The dimmed layer under an overlaid pane; a click on it closes the review.
class Scrim : public QWidget {
public:
    Scrim(std::function<void()> onClick, QWidget *parent) : QWidget(parent), _onClick(std::move(onClick)) {}

protected:
    // The alpha is int(0.08 * 255) = 20 of 255, so the table stays readable underneath.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(0.08 * 255))); }
    void mouseReleaseEvent(QMouseEvent *) override {
        if (_onClick) _onClick();
    }

private:
    std::function<void()> _onClick;
};

} // namespace

DesktopApprovals::DesktopApprovals(Session &session, Actions actions, QWidget *parent)
    : QWidget(parent), _session(&session), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("desktopApprovals"));
    _model = new ApprovalQueueModel(this);
    _model->setSummaryText(summaryText);
    _proxy = new ApprovalQueueProxy(this);
    // Rows given by the view are proxy rows. They must pass through mapToSource() before they
    // index _model.
    _proxy->setSourceModel(_model);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar.
    auto *toolbar = new Surface(Qt::BottomEdge, this);
    // A narrow window wraps the toolbar's controls onto a second line rather than cut one off.
    auto *tools = new FlowLayout(toolbar, {.gap = 12, .lineGap = 8, .preferOneLine = true});
    tools->setContentsMargins(16, 8, 16, 8);
    _count = label(QString(), toolbar, 13, 600, false);
    _clear = new IconButton(0xF346, QStringLiteral("Clear search"));
    _search = new OrvelInput({.label = QStringLiteral("Search approvals"),
                              .hint = QStringLiteral("Request, person or reference"),
                              .showLabel = false,
                              .showCounter = false,
                              .minHeight = 32,
                              .prefixIcon = 0xF1A0,
                              .suffix = _clear},
                             toolbar);
    // Connected after construction: the input reports its first text while it is built, before the
    // labels settle() writes to exist.
    connect(_search, &OrvelInput::textChanged, this, [this](const QString &text) {
        // Clearing is offered only when there is something to clear.
        _clear->setVisible(!text.isEmpty());
        // The filter is applied before settle(), which reads the proxy's row count. The selection
        // is left alone, so a search that hides the reviewed request hides the pane, and clearing
        // the search brings it back.
        _proxy->setSearch(text);
        settle();
    });
    // The input's first text came before the connection above, so the button's initial state is
    // set by hand.
    _clear->setVisible(!_search->text().isEmpty());
    _search->setObjectName(QStringLiteral("approvalSearch"));
    _search->setFixedWidth(260);
    connect(_clear, &QAbstractButton::clicked, this, [this] { _search->setText(QString()); });
    _types = new OrvelSelect({.onChanged =
                                  [this](const QVariant &value) {
                                      _proxy->setTypeFilter(value.toString());
                                      // Unlike a search, a change of type drops the selection, so
                                      // the pane does not reopen when the earlier type is chosen
                                      // again.
                                      _selected.reset();
                                      // Rebuilt here too, because an option kept only for being
                                      // the active filter has to go once another one is chosen.
                                      updateTypeOptions();
                                      settle();
                                  }},
                             toolbar);
    _types->setObjectName(QStringLiteral("approvalTypeFilter"));
    _types->setFixedWidth(180);
    _refresh = new IconButton(0xF1BC, QStringLiteral("Refresh approvals"), toolbar);
    connect(_refresh, &QAbstractButton::clicked, this, [this] { async::spawn(refresh()); });
    _matching = label(QString(), toolbar, 12, 400, true);
    tools->addWidget(_count);
    tools->addWidget(_search);
    tools->addWidget(_types);
    tools->addWidget(_refresh);
    tools->addWidget(_matching);
    column->addWidget(toolbar);

    // The body: the table, and the pane beside or over it.
    _body = new QWidget(this);
    // The body can change size while this widget does not, for instance when the toolbar's height
    // changes, so its own resize events are watched.
    _body->installEventFilter(this);
    column->addWidget(_body, 1);
    _tableScroll = new QScrollArea(_body);
    _tableScroll->setFrameShape(QFrame::NoFrame);
    _tableScroll->setWidgetResizable(true);
    // Rows scroll vertically inside the view itself. This outer area is for scrolling sideways,
    // when the table's minimum width exceeds the room it has.
    _tableScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _table = new QWidget;
    auto *tableColumn = new QVBoxLayout(_table);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    _header = new Surface(Qt::BottomEdge, _table);
    _header->setObjectName(QStringLiteral("approvalQueueHeader"));
    _header->installEventFilter(this);
    tableColumn->addWidget(_header);
    _view = new ApprovalQueueView(_table);
    _view->setModel(_proxy);
    // The rows are as wide as the view's viewport, which is resized after the header when the
    // window opens or grows: the header follows it, not the other way round.
    _view->viewport()->installEventFilter(this);
    tableColumn->addWidget(_view, 1);
    _footer = label(QString(), _table, 11, 400, true);
    _footer->setContentsMargins(12, 0, 12, 0);
    tableColumn->addWidget(_footer);
    _tableScroll->setWidget(_table);
    connect(_view, &ApprovalQueueView::rowChosen, this,
            [this](const QModelIndex &index) { select(index.data(ApprovalQueueModel::KeyRole).toString()); });
    connect(_view, &ApprovalQueueView::quickDecision, this, [this](const QModelIndex &index, bool approve) {
        // The index belongs to the proxy: the first row shown may be the fourth in the model. An
        // index that no longer maps gives -1 and is ignored.
        const int row = _proxy->mapToSource(index).row();
        if (row >= 0 && _actions.quick) _actions.quick(_model->item(row), approve);
    });
    // The proxy can gain or lose rows outside settle(), so the empty state also follows these
    // signals.
    connect(_proxy, &QAbstractItemModel::rowsInserted, this, [this] { updateEmpty(); });
    connect(_proxy, &QAbstractItemModel::rowsRemoved, this, [this] { updateEmpty(); });
    connect(_proxy, &QAbstractItemModel::layoutChanged, this, [this] { _view->viewport()->update(); });

    _scrim = new Scrim([this] { select(std::nullopt); }, _body);
    _pane = new Surface(Qt::LeftEdge, _body);
    _pane->setObjectName(QStringLiteral("desktop-approval-review"));
    auto *paneColumn = new QVBoxLayout(_pane);
    // The one pixel on the left keeps the children off the border that the pane's Surface paints
    // there.
    paneColumn->setContentsMargins(1, 0, 0, 0);
    paneColumn->setSpacing(0);
    auto *paneHead = new Surface(Qt::BottomEdge, _pane);
    paneHead->setFixedHeight(48);
    auto *headRow = new QHBoxLayout(paneHead);
    headRow->setContentsMargins(12, 0, 8, 0);
    _paneNumber = label(QString(), paneHead, 14, 600, false);
    _position = label(QString(), paneHead, 12, 400, true);
    _previous = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Previous request"), paneHead);
    _previous->setGlyph(0xF396);
    _next = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Next request"), paneHead);
    _next->setGlyph(0xF399);
    _close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close review"), paneHead);
    _close->setGlyph(0xF346);
    headRow->addWidget(_paneNumber);
    headRow->addWidget(_position, 1);
    headRow->addWidget(_previous);
    headRow->addWidget(_next);
    headRow->addWidget(_close);
    paneColumn->addWidget(paneHead);
    connect(_previous, &QAbstractButton::clicked, this, [this] {
        // _paneIndex is -1 while the pane is hidden, so neither this button nor the next one moves
        // the selection then.
        if (_paneIndex >= 1) select(_paneKeys.value(_paneIndex - 1));
    });
    connect(_next, &QAbstractButton::clicked, this, [this] {
        if (_paneIndex >= 0 && _paneIndex + 1 < _paneKeys.size()) select(_paneKeys.value(_paneIndex + 1));
    });
    connect(_close, &QAbstractButton::clicked, this, [this] { select(std::nullopt); });
    _scrim->hide();
    _pane->hide();

    _search->field()->setFocus();
    // Comes last, because it writes to nearly every widget created above.
    settle();
}

DesktopApprovals::~DesktopApprovals() = default;

// Limits the text scale used for the table's measures: 0.8 counts as 1.0 and 3.0 as 2.5. The
// choice between beside and over in placeBody() uses the unlimited scale.
qreal DesktopApprovals::scale() const { return std::clamp(theme::textScale(this), 1.0, 2.5); }

void DesktopApprovals::setInputs(Inputs inputs) {
    // A new key from the inbox becomes the selection; the same one again changes nothing.
    if (inputs.initialKey && inputs.initialKey != _givenKey) _selected = inputs.initialKey;
    // Remembered apart from _selected. If the inbox gives A and the user moves on to B, a reload
    // that passes A again leaves B selected.
    _givenKey = inputs.initialKey;
    _inputs = std::move(inputs);
    // The model is filled before the options and settle(), which look up the filter and the
    // selected row in the new data.
    _model->assign(_inputs.items);
    _view->queueDelegate()->setActionsEnabled(_inputs.actionsEnabled);
    updateTypeOptions();
    settle();
}

// The keys in the order shown, after filter and sort. updatePane() stores them as the list that
// "Previous", "Next" and a decision step through.
QStringList DesktopApprovals::visibleKeys() const {
    QStringList keys;
    keys.reserve(_proxy->rowCount());
    for (int row = 0; row < _proxy->rowCount(); ++row) keys << _proxy->index(row, 0).data(ApprovalQueueModel::KeyRole).toString();
    return keys;
}

void DesktopApprovals::select(std::optional<QString> key) {
    // An empty key, such as a lookup outside the list returns, means no selection.
    if (key && key->isEmpty()) key.reset();
    _selected = std::move(key);
    settle();
}

void DesktopApprovals::order(Sort sort) {
    // Clicking the current sort column reverses it; another column starts ascending. With Type
    // ascending, a click on Type gives descending, and a click on Level then gives Level
    // ascending.
    if (sort == _proxy->sortColumn()) {
        _proxy->setSort(sort, !_proxy->ascending());
    } else {
        _proxy->setSort(sort, true);
    }
    settle();
}

void DesktopApprovals::complete(const QString &feedback, const QStringList &visible, int index) {
    if (visible.size() >= 2) {
        // Picks the request after the decided one, or the one before it at the end of the list: in
        // [A, B, C], deciding B selects C and deciding C selects B. It is worked out before
        // settle(), because visible may be _paneKeys itself, which settle() rewrites.
        _selected = index + 1 < visible.size() ? visible[index + 1] : visible.value(index - 1);
    } else {
        _selected.reset();
    }
    settle();
    // Reported last, when the selection has already moved on, so a reload started by the callback
    // finds the neighbour selected.
    if (_actions.decided) _actions.decided(feedback);
}

QCoro::Task<> DesktopApprovals::refresh() {
    QPointer self(this);
    // One refresh at a time: a call made while another is running returns without waiting for it.
    if (_refreshing || !_actions.refresh) co_return;
    _refreshing = true;
    _refresh->setEnabled(false);
    try {
        co_await _actions.refresh();
    } catch (...) {
        // The inbox shows a failed load.
    }
    // The widget may have been destroyed during the await. After a failure as after a success, the
    // button is enabled again below.
    if (!self) co_return;
    _refreshing = false;
    _refresh->setEnabled(true);
}

void DesktopApprovals::updateTypeOptions() {
    QList<SelectItem> items{{QString(), QStringLiteral("All request types")}};
    QStringList seen;
    // Options come from all items, not the filtered rows, so choosing one type does not remove the
    // others. Each type appears once, in the order first met.
    for (const Json &item : api::rows(_inputs.items)) {
        const QString type = JsonValues(item).text("type");
        if (seen.contains(type)) continue;
        seen << type;
        items.append({type, approval_records::approvalTypeName(type)});
    }
    const QString filter = _proxy->typeFilter();
    // Keeps the active filter selectable when its last request is gone. If the filter is
    // "expense_claim" and the only such claim is decided, the option stays and the select still
    // shows what narrows the table.
    if (!filter.isEmpty() && !seen.contains(filter)) items.append({filter, approval_records::approvalTypeName(filter)});
    // Items first, then the value, so that the value being set is among the options.
    _types->setItems(items);
    _types->setValue(filter);
}

void DesktopApprovals::settle() {
    // Counted before filtering, while the other two texts use the proxy's rows: 12 requests with 3
    // matches read "Pending 12" and "3 matching".
    const int all = int(api::rows(_inputs.items).size());
    _count->setText(QStringLiteral("Pending %1").arg(all));
    const bool narrowed = !_proxy->search().isEmpty() || !_proxy->typeFilter().isEmpty();
    _matching->setVisible(narrowed);
    _matching->setText(QStringLiteral("%1 matching").arg(_proxy->rowCount()));
    _footer->setText(QStringLiteral("%1 requests · Select a row to review").arg(_proxy->rowCount()));
    _view->queueDelegate()->setSelectedKey(_selected);
    updateEmpty();
    // Must precede placeBody(), which gives the table the full width or shares it depending on
    // whether the pane is shown.
    updatePane();
    placeBody();
    _view->viewport()->update();
}

void DesktopApprovals::updateEmpty() {
    // While loading, a table without rows stays visible, so the empty text does not flash up
    // before the first items arrive.
    const bool empty = _proxy->rowCount() == 0 && !_inputs.loading;
    _view->setVisible(!empty);
    if (!empty) {
        if (_empty) _empty->hide();
        return;
    }
    const bool narrowed = !_proxy->search().isEmpty() || !_proxy->typeFilter().isEmpty();
    const QString title = _inputs.actionsEnabled ? QStringLiteral("No pending requests") : QStringLiteral("Unable to load approvals");
    const QString message = narrowed ? QStringLiteral("Try another search or request type.")
                                     : QStringLiteral("Requests awaiting your decision will appear here.");
    // Built again only when a text differs. A change of narrowed also changes the message, so it
    // needs no comparison of its own.
    if (!_empty || title != _emptyTitle || message != _emptyMessage) {
        delete _empty;
        _empty = new EmptyState(title, message, approval_records::kDefaultIcon, narrowed, nullptr, _table);
        _empty->setObjectName(QStringLiteral("approvalQueueEmpty"));
        // Index 2 places it after the header and the hidden view and before the footer, where it
        // takes over the stretch.
        static_cast<QVBoxLayout *>(_table->layout())->insertWidget(2, _empty, 1);
        _emptyTitle = title;
        _emptyMessage = message;
    }
    _empty->show();
}

void DesktopApprovals::updatePane() {
    // Row -1 stands for both no selection and a selected request that the filter hides or that has
    // left the queue.
    const int row = _selected ? _proxy->rowOfKey(*_selected) : -1;
    if (row < 0) {
        // The selection stays: the pane comes back when its request shows again.
        _pane->hide();
        _scrim->hide();
        // Turns the previous and next buttons into no-ops. _review itself is kept, so the same
        // request comes back with its details as they were.
        _paneIndex = -1;
        return;
    }
    _paneKeys = visibleKeys();
    _paneIndex = row;
    const QModelIndex index = _proxy->index(row, 0);
    _paneNumber->setText(index.data(ApprovalQueueModel::NumberRole).toString());
    _position->setText(QStringLiteral("%1 of %2").arg(row + 1).arg(_paneKeys.size()));
    _previous->setEnabled(row >= 1);
    _next->setEnabled(row + 1 < _paneKeys.size());
    // The details are rebuilt only for another key. Sorting or reloading with the same request
    // selected updates its position text and leaves the open screen alone.
    if (!_review || _reviewKey != *_selected) {
        // Later: a decision in the pane selects the neighbour from inside the old details.
        if (_review) {
            _review->hide();
            // Detaching takes the old screen out of the pane's layout at once, so the new one can
            // go in at index 1 while the old one waits to be deleted.
            _review->setParent(nullptr);
            _review->deleteLater();
        }
        // A copy, because _selected may have changed by the time a decision is reported.
        const QString key = *_selected;
        const Json &item = _model->item(_proxy->mapToSource(index).row());
        const QPointer<DesktopApprovals> self(this);
        _review = new ApprovalScreen(*_session, JsonValues(item).text("type"), JsonValues(item).number("id"),
                                     {.embedded = true,
                                      .onDecided =
                                          [self, key](const QString &feedback) {
                                              if (!self) return;
                                              // The position is looked up when the decision
                                              // arrives, since sorting or a reload may have moved
                                              // the request. If its key is no longer listed, the
                                              // pane's last index stands in for it.
                                              const int at = self->_paneKeys.indexOf(key);
                                              self->complete(feedback, self->_paneKeys, at >= 0 ? at : self->_paneIndex);
                                          }},
                                     _pane);
        _review->setObjectName(QStringLiteral("review-") + key);
        static_cast<QVBoxLayout *>(_pane->layout())->insertWidget(1, _review, 1);
        _reviewKey = key;
    }
    _pane->show();
}

void DesktopApprovals::placeBody() {
    const QRect area = _body->rect();
    const int width = area.width();
    // isVisibleTo() and not isVisible(): before the window is first shown isVisible() is false for
    // every child, and an open pane would get no geometry.
    const bool paneShown = _pane->isVisibleTo(this);
    // The pane goes beside the table only in a wide window with moderate text: a scale of 1.38
    // gives 17.94 and passes, 1.4 gives 18.2 and overlays the pane at any width.
    _beside = width >= 1120 && 13 * theme::textScale(this) <= 18;
    int tableWidth = width;
    if (paneShown && _beside) {
        // At 1120 pixels the pane gets 481 and the table 639; at 1600 its share would be 688, so
        // it stops at 640 and leaves the table 960.
        const int paneWidth = std::clamp(int(width * 0.43), 480, 640);
        tableWidth = width - paneWidth;
        _pane->setGeometry(tableWidth, 0, paneWidth, area.height());
        _scrim->hide();
    } else if (paneShown) {
        // Leaves at least 48 pixels of scrim to click in most windows: a width of 600 gives a pane
        // of 552, and 1000 gives 620. Below 328 the minimum of 280 wins and the strip shrinks.
        const int paneWidth = std::clamp(width - 48, 280, 620);
        _scrim->setGeometry(area);
        _scrim->show();
        _pane->setGeometry(width - paneWidth, 0, paneWidth, area.height());
    } else {
        _scrim->hide();
    }
    _tableScroll->setGeometry(0, 0, tableWidth, area.height());
    // Based on the table's share, not the window's width, so opening the pane beside it can reduce
    // the columns.
    const approval_queue::WidthClass widthClass = approval_queue::widthClass(tableWidth, scale());
    ApprovalQueueDelegate *delegate = _view->queueDelegate();
    // Compared before the setters below overwrite the old values. The view is reset only on a real
    // change, since this runs on every settle() and resize.
    const bool changed = delegate->widthClass() != widthClass || delegate->scale() != scale();
    delegate->setWidthClass(widthClass);
    delegate->setScale(scale());
    _table->setMinimumWidth(approval_queue::minimumWidth(widthClass, scale()));
    _header->setFixedHeight(int(36 * scale()));
    _footer->setFixedHeight(int(30 * scale()));
    if (changed) _view->reset();
    // Needs the delegate's new width class and scale, so it follows the setters.
    rebuildHeader();
    // The order matters: the scrim is raised over the table, then the pane over the scrim.
    _scrim->raise();
    _pane->raise();
}

void DesktopApprovals::rebuildHeader() {
    if (_headerButtons.isEmpty()) {
        // The cells are made once, from the Wide set, and then moved or hidden. Wide must contain
        // every column that another width class lays out, because the lookup below expects a
        // button for each.
        for (const Column column : approval_queue::columns(approval_queue::WidthClass::Wide)) {
            auto *button = new QueueHeaderCell(approval_queue::label(column), _header);
            button->setObjectName(QStringLiteral("header-") + approval_queue::label(column));
            if (const std::optional<Sort> sort = sortOf(column)) {
                const Sort chosen = *sort;
                connect(button, &QAbstractButton::clicked, this, [this, chosen] { order(chosen); });
            } else {
                // A column without a sort key has no click handler, so it is also left out of the
                // tab order.
                button->setFocusPolicy(Qt::NoFocus);
            }
            _headerButtons.insert(int(column), button);
        }
    }
    // All are hidden first; the loop below shows again those in the current width class, so
    // dropped columns do not linger.
    for (QueueHeaderCell *button : std::as_const(_headerButtons)) button->hide();
    const ApprovalQueueDelegate *delegate = _view->queueDelegate();
    // A list row is as wide as the viewport, and never narrower than the row's own width.
    const int viewport = _view->viewport()->width() > 0 ? _view->viewport()->width() : _table->width();
    const int rowWidth = std::max(viewport, approval_queue::minimumWidth(delegate->widthClass(), delegate->scale()));
    for (const approval_queue::Cell &cell : approval_queue::layout(delegate->widthClass(), rowWidth, delegate->scale())) {
        QueueHeaderCell *button = _headerButtons.value(int(cell.column));
        const std::optional<Sort> sort = sortOf(cell.column);
        const bool sorted = sort && *sort == _proxy->sortColumn();
        button->setArrow(sorted ? std::optional<char32_t>(_proxy->ascending() ? 0xF396 : 0xF399) : std::nullopt);
        // The arrow is only painted, so the sort direction is also given as text for screen
        // readers.
        button->setAccessibleDescription(!sorted ? QString()
                                         : _proxy->ascending() ? QStringLiteral("Sorted ascending")
                                                               : QStringLiteral("Sorted descending"));
        button->setGeometry(cell.left, 0, cell.width, _header->height());
        button->show();
    }
}

// Finds a header by its label, including one hidden in the current width class; an unknown label
// gives nullptr.
QAbstractButton *DesktopApprovals::headerButton(const QString &text) const {
    for (auto it = _headerButtons.constBegin(); it != _headerButtons.constEnd(); ++it) {
        if (approval_queue::label(Column(it.key())) == text) return it.value();
    }
    return nullptr;
}

void DesktopApprovals::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeBody();
}

bool DesktopApprovals::eventFilter(QObject *watched, QEvent *event) {
    // placeBody() fixes the header's height, which can bring a header resize and so another
    // rebuildHeader(). That one moves only the cells inside the header, so the chain ends there.
    if (watched == _body && event->type() == QEvent::Resize) placeBody();
    // The header follows the rows' width (the viewport, without the scroll bar), whichever of the
    // two is resized last.
    if ((watched == _header || (_view && watched == _view->viewport())) && event->type() == QEvent::Resize) rebuildHeader();
    // The events are observed, not consumed: the watched widgets still handle their own resize.
    return QWidget::eventFilter(watched, event);
}
