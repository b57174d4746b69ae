#include "ui/anchored_message_list.h"

#include "ui/accessible_list_row.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The height assumed for a row nobody has measured yet, before any row was.
constexpr int kDefaultRowEstimate = 48;
// Layouts kept across widths and revisions: a few screens of rows at two or three widths. A row
// further off is laid out again when it comes back (its height stays known), so a long conversation
// scrolled through keeps the layouts near what is shown, not one per message loaded.
constexpr int kCacheSize = 300;
// A user scroll has ended once no wheel or key step came for this long.
constexpr int kScrollEndDelayMs = 180;
// Pixels per wheel line.
constexpr int kWheelLine = 20;
// Beyond this distance from the viewport, rows a big jump passes over are not laid out.
constexpr int kMeasureReach = 3;
// How many more moves Home and End make while the end they go to is still further off.
constexpr int kEndPasses = 16;

// One row for assistive technology: named by the model's accessible text of the row.
class MessageRowAccessible : public AccessibleListRow<AnchoredMessageList> {
public:
    using AccessibleListRow::AccessibleListRow;

    QStringList actionNames() const override {
        return isValid() && _view->delegate() ? _view->delegate()->rowActions(_index) : QStringList();
    }
    void doAction(const QString &name) override {
        if (isValid() && _view->delegate()) _view->delegate()->rowAction(_index, name, _view->viewport());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// The list for assistive technology: its rows, then the widgets in its viewport that are shown (the
// header above the rows, buttons floating over them), which would otherwise be no child of anything
// assistive technology walks down to.
class MessageListAccessible : public AccessibleList<AnchoredMessageList, MessageRowAccessible> {
public:
    using AccessibleList::AccessibleList;

    static void install() {
        static const bool installed = [] {
            QAccessible::installFactory(+[](const QString &, QObject *object) -> QAccessibleInterface * {
                if (auto *list = qobject_cast<AnchoredMessageList *>(object)) return new MessageListAccessible(list);
                return nullptr;
            });
            return true;
        }();
        Q_UNUSED(installed);
    }

    int childCount() const override { return AccessibleList::childCount() + int(widgets().size()); }
    QAccessibleInterface *child(int index) const override {
        const int rows = AccessibleList::childCount();
        if (index < rows) return AccessibleList::child(index);
        const QList<QWidget *> shown = widgets();
        return index - rows < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index - rows)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        const int row = AccessibleList::indexOfChild(child);
        if (row >= 0 || !child || !child->object()) return row;
        const qsizetype at = widgets().indexOf(qobject_cast<QWidget *>(child->object()));
        return at < 0 ? -1 : AccessibleList::childCount() + int(at);
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        // A floating widget lies over the rows.
        const QList<QWidget *> shown = widgets();
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            QWidget *widget = *it;
            if (QRect(widget->mapToGlobal(QPoint()), widget->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(widget);
            }
        }
        return AccessibleList::childAt(x, y);
    }

private:
    QList<QWidget *> widgets() const {
        QList<QWidget *> shown;
        for (QObject *object : static_cast<AnchoredMessageList *>(widget())->viewport()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden()) shown << child;
        }
        return shown;
    }
};

} // namespace

size_t qHash(const AnchoredMessageList::CacheKey &key, size_t seed) noexcept {
    return qHashMulti(seed, key.key, key.width, key.revision);
}

bool MessageRowDelegate::rowEvent(QEvent *, const QModelIndex &, const MessageRowLayout &, const QRect &, QWidget *) {
    return false;
}

bool MessageRowDelegate::rowKeyEvent(QKeyEvent *, const QModelIndex &, QWidget *) {
    return false;
}

QStringList MessageRowDelegate::rowActions(const QModelIndex &) const {
    return {};
}

void MessageRowDelegate::rowAction(const QModelIndex &, const QString &, QWidget *) {}

AnchoredMessageList::AnchoredMessageList(bool reversed, QWidget *parent)
    : QAbstractScrollArea(parent), _reversed(reversed), _cache(kCacheSize), _scrollEndTimer(new QTimer(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    MessageListAccessible::install();
    _scrollEndTimer->setSingleShot(true);
    _scrollEndTimer->setInterval(kScrollEndDelayMs);
    connect(_scrollEndTimer, &QTimer::timeout, this, &AnchoredMessageList::endUserScroll);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] {
        _barHeld = true;
        _userScrolling = true;
        if (_animation) _animation->stop();
        Q_EMIT dragStarted();
    });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        _barHeld = false;
        endUserScroll();
    });
}

AnchoredMessageList::~AnchoredMessageList() {
    dropRowAccessibles();
    for (const auto &connection : std::as_const(_modelConnections)) disconnect(connection);
    for (const auto &connection : std::as_const(_delegateConnections)) disconnect(connection);
}

// --- configuration -------------------------------------------------------------------------------

void AnchoredMessageList::setModel(QAbstractItemModel *model) {
    for (const auto &connection : std::as_const(_modelConnections)) disconnect(connection);
    _modelConnections.clear();
    _model = model;
    if (model) {
        using M = QAbstractItemModel;
        _modelConnections = {
            connect(model, &M::rowsInserted, this, &AnchoredMessageList::onRowsInserted),
            connect(model, &M::rowsAboutToBeRemoved, this, &AnchoredMessageList::onRowsAboutToBeRemoved),
            connect(model, &M::rowsRemoved, this, &AnchoredMessageList::onRowsRemoved),
            connect(model, &M::dataChanged, this, &AnchoredMessageList::onDataChanged),
            connect(model, &M::layoutAboutToBeChanged, this, &AnchoredMessageList::onLayoutAboutToChange),
            connect(model, &M::layoutChanged, this, &AnchoredMessageList::onLayoutChanged),
            connect(model, &M::rowsAboutToBeMoved, this, &AnchoredMessageList::onLayoutAboutToChange),
            connect(model, &M::rowsMoved, this, &AnchoredMessageList::onLayoutChanged),
            connect(model, &M::modelAboutToBeReset, this, &AnchoredMessageList::onLayoutAboutToChange),
            connect(model, &M::modelReset, this, [this] {
                _refKeyBeforeLayoutChange.clear();
                onLayoutChanged();
            }),
            connect(model, &QObject::destroyed, this, [this] { setModel(nullptr); }),
        };
    }
    dropRowAccessibles();
    _heights.assignUnknown(model ? model->rowCount() : 0);
    _ref = -1;
    _placed = false;
    _keysToForget.clear();
    _current = QPersistentModelIndex();
    _hovered = QPersistentModelIndex();
    scheduleLayout();
}

void AnchoredMessageList::setRoles(Roles roles) {
    _roles = roles;
    invalidateAll();
}

void AnchoredMessageList::setDelegate(MessageRowDelegate *delegate) {
    for (const auto &connection : std::as_const(_delegateConnections)) disconnect(connection);
    _delegateConnections.clear();
    _delegate = delegate;
    if (delegate) {
        _delegateConnections = {
            connect(delegate, &MessageRowDelegate::rowInvalidated, this, &AnchoredMessageList::invalidateKey),
            connect(delegate, &MessageRowDelegate::layoutsInvalidated, this, &AnchoredMessageList::invalidateAll),
            connect(delegate, &MessageRowDelegate::repaintRequested, this, [this](const QString &key) {
                const int row = rowOfKey(key);
                const QRect rect = row >= 0 && _model ? rowRect(_model->index(row, 0)) : QRect();
                if (!rect.isEmpty()) viewport()->update(rect.adjusted(-_horizontalPadding, 0, _horizontalPadding, 0));
            }),
        };
    }
    invalidateAll();
}

void AnchoredMessageList::setHeader(QWidget *header) {
    if (_header == header) return;
    if (_header) _header->deleteLater();
    _header = header;
    if (header) {
        _headerFocus = header->focusPolicy();
        header->setParent(viewport());
        header->show();
    }
    contentChanged();
}

void AnchoredMessageList::setHorizontalPadding(int padding) {
    if (_horizontalPadding == padding) return;
    _horizontalPadding = std::max(0, padding);
    scheduleLayout();
}

void AnchoredMessageList::setPaddings(int top, int bottom) {
    _topPadding = std::max(0, top);
    _bottomPadding = std::max(0, bottom);
    contentChanged();
}

// --- geometry ------------------------------------------------------------------------------------

int AnchoredMessageList::rowCount() const {
    return _heights.size();
}

int AnchoredMessageList::viewportHeight() const {
    return viewport()->height();
}

int AnchoredMessageList::contentWidth() const {
    // The scroll bar's room is kept whether it shows or not, so that its coming and going does not
    // lay every row out again at another width.
    int available = viewport()->width();
    if (!verticalScrollBar()->isVisibleTo(this)) {
        available -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    }
    return std::max(1, available - 2 * _horizontalPadding);
}

int AnchoredMessageList::headerHeight() const {
    return _header ? _header->sizeHint().height() : 0;
}

QString AnchoredMessageList::keyOf(int row) const {
    if (!_model || row < 0 || row >= _model->rowCount()) return {};
    return _model->data(_model->index(row, 0), _roles.key).toString();
}

qint64 AnchoredMessageList::revisionOf(int row) const {
    if (!_model || row < 0 || row >= _model->rowCount()) return 0;
    return _model->data(_model->index(row, 0), _roles.revision).toLongLong();
}

int AnchoredMessageList::rowOfKey(const QString &key) const {
    if (key.isEmpty()) return -1;
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (keyOf(row) == key) return row;
    }
    return -1;
}

int AnchoredMessageList::estimate() const {
    return _heights.measuredCount() > 0 ? static_cast<int>(_heights.measuredSum() / _heights.measuredCount())
                                        : kDefaultRowEstimate;
}

std::shared_ptr<const MessageRowLayout> AnchoredMessageList::layoutOf(int row) {
    const int width = contentWidth();
    std::shared_ptr<const MessageRowLayout> layout;
    const CacheKey key{keyOf(row), width, revisionOf(row)};
    if (const CachedLayout *cached = _cache.object(key)) {
        layout = cached->layout;
    } else if (_delegate && _model) {
        layout = _delegate->layout(_model->index(row, 0), width, viewport());
        ++_layoutsMade;
        if (layout) _cache.insert(key, new CachedLayout{layout});
    }
    _heights.set(row, layout ? std::max(0, layout->height()) : 0);
    return layout;
}

int AnchoredMessageList::rowHeight(int row) {
    if (row < 0 || row >= rowCount()) return 0;
    const int known = _heights.at(row);
    if (known >= 0) return known;
    layoutOf(row);
    return _heights.at(row);
}

qint64 AnchoredMessageList::heightOf(int first, int last) const {
    first = std::max(first, 0);
    last = std::min(last, rowCount());
    if (first >= last) return 0;
    return _heights.knownSum(first, last) + qint64(_heights.unknownCount(first, last)) * estimate();
}

qint64 AnchoredMessageList::contentTop() const {
    const int ref = std::max(_ref, 0);
    return _refTop - heightOf(0, ref) - headerHeight() - _topPadding;
}

qint64 AnchoredMessageList::contentBottom() const {
    const int ref = std::max(_ref, 0);
    return _refTop + heightOf(ref, rowCount()) + _bottomPadding;
}

int AnchoredMessageList::distanceToTop() const {
    return static_cast<int>(std::clamp<qint64>(-contentTop(), 0, std::numeric_limits<int>::max()));
}

int AnchoredMessageList::distanceToBottom() const {
    return static_cast<int>(std::clamp<qint64>(contentBottom() - viewportHeight(), 0, std::numeric_limits<int>::max()));
}

bool AnchoredMessageList::hasPosition() const {
    return _placed && viewportHeight() > 0;
}

double AnchoredMessageList::minExtent() const {
    return _position - (_reversed ? distanceToBottom() : distanceToTop());
}

double AnchoredMessageList::maxExtent() const {
    return _position + (_reversed ? distanceToTop() : distanceToBottom());
}

bool AnchoredMessageList::scrolling() const {
    return _userScrolling || _barHeld || (_animation && _animation->state() == QAbstractAnimation::Running);
}

void AnchoredMessageList::setReference(int row, int top) {
    _ref = row < rowCount() ? row : rowCount() - 1;
    _refTop = top;
}

// --- moving --------------------------------------------------------------------------------------

void AnchoredMessageList::jumpTo(double position) {
    if (_animation) _animation->stop();
    if (_layoutPending) relayout();
    const double target = std::clamp(position, minExtent(), std::max(minExtent(), maxExtent()));
    const double delta = target - _position;
    moveBy(static_cast<int>(std::lround(_reversed ? -delta : delta)), false);
}

void AnchoredMessageList::animateTo(double position, std::chrono::milliseconds duration) {
    if (_layoutPending) relayout();
    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        _animation->setStartValue(0.0);
        _animation->setEndValue(1.0);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const double progress = value.toDouble();
            const double delta = _animationFrom + (animationTarget() - _animationFrom) * progress - _position;
            moveBy(static_cast<int>(std::lround(_reversed ? -delta : delta)), false);
        });
        connect(_animation, &QVariantAnimation::finished, this, [this] {
            // The rows passed over were measured on the way, so an end of the content may have moved
            // since the last frame; the list ends where that end is now.
            if (_animationEdge != Edge::None) jumpTo(animationTarget());
            Q_EMIT scrollEnded();
        });
    }
    _animation->stop();
    const double low = minExtent();
    const double high = std::max(low, maxExtent());
    // A move to an end follows that end while rows off screen, estimated until now, are measured.
    _animationEdge = position <= low + 0.5 ? Edge::Min : position >= high - 0.5 ? Edge::Max : Edge::None;
    _animationTo = std::clamp(position, low, high);
    if (duration.count() <= 0 || std::abs(_animationTo - _position) < 0.5) {
        jumpTo(_animationTo);
        return;
    }
    _animationFrom = _position;
    _animation->setDuration(static_cast<int>(duration.count()));
    _animation->start();
}

double AnchoredMessageList::animationTarget() const {
    switch (_animationEdge) {
    case Edge::Min: return minExtent();
    case Edge::Max: return std::max(minExtent(), maxExtent());
    case Edge::None: break;
    }
    return std::clamp(_animationTo, minExtent(), std::max(minExtent(), maxExtent()));
}

int AnchoredMessageList::moveBy(int dy, bool byUser) {
    Q_UNUSED(byUser);
    if (_layoutPending) relayout();
    dy = std::clamp(dy, -distanceToTop(), distanceToBottom());
    if (dy == 0) return 0;
    _refTop -= dy;
    _position += _reversed ? -dy : dy;
    rebaseReference();
    const bool shifted = relayout(true);
    // What was shown moves with the viewport's pixels; only the strip that comes into view paints.
    if (!shifted && std::abs(dy) < viewportHeight()) {
        scrollPixels(dy);
    } else {
        viewport()->update();
    }
    placeHeader();
    if (_hovered.isValid() || underMouse()) updateHover(_pointer);
    Q_EMIT scrolled();
    return dy;
}

void AnchoredMessageList::scrollPixels(int dy) {
    QWidget *area = viewport();
    // The pixels move, the children do not: the widgets floating over the rows stay where they
    // stand, and the header is placed with the rows after the move (moved before, it would make
    // this move paint everything). A floating widget is painted again where it stands and where the
    // move carried its pixels; the viewport itself has no sibling over it, so the move is a copy and
    // only the strip that comes into view paints.
    area->scroll(0, -dy, area->rect());
    for (QObject *object : area->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child == _header || child->isWindow() || child->isHidden()) continue;
        area->update(child->geometry());
        area->update(child->geometry().translated(0, -dy));
    }
    // Parts of rows that stand still while their row moves (an avatar kept at the top edge) are
    // painted again where they are now.
    for (const LaidOut &row : _laidOut) {
        if (!row.layout || row.top + row.height <= 0) continue;
        if (std::min(row.top, row.top + dy) >= 0) break;
        const QRect fixed = row.layout->scrollDependentRect(QRect(_horizontalPadding, row.top, contentWidth(), row.height));
        if (!fixed.isEmpty()) area->update(fixed);
    }
}

void AnchoredMessageList::rebaseReference() {
    const int rows = rowCount();
    if (_ref < 0 || rows == 0) return;
    const int reach = kMeasureReach * std::max(1, viewportHeight());
    const auto heightNear = [&](int row) {
        const int known = _heights.at(row);
        if (known >= 0) return known;
        return std::abs(_refTop) <= reach ? rowHeight(row) : estimate();
    };
    while (_ref < rows - 1) {
        const int height = heightNear(_ref);
        if (_refTop + height > 0) break;
        _refTop += height;
        ++_ref;
    }
    while (_ref > 0 && _refTop > 0) {
        --_ref;
        _refTop -= heightNear(_ref);
    }
}

void AnchoredMessageList::keepInBounds() {
    const int height = viewportHeight();
    if (!_placed || height <= 0 || holdsPlacement()) return;
    const qint64 top = contentTop();
    const qint64 bottom = contentBottom();
    qint64 shift = 0; // content moves down by this much
    if (_reversed) {
        if (bottom < height) {
            shift = height - bottom; // a reversed list stands on its bottom edge
        } else if (top > 0) {
            shift = -std::min<qint64>(top, bottom - height);
        }
    } else if (top > 0 && bottom > height) {
        shift = -std::min<qint64>(top, bottom - height);
    } else if (bottom < height && top < 0) {
        shift = std::min<qint64>(height - bottom, -top);
    }
    _refTop += static_cast<int>(shift);
}

// --- layout --------------------------------------------------------------------------------------

void AnchoredMessageList::scheduleLayout() {
    viewport()->update();
    if (_layoutPending) return;
    _layoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_layoutPending) relayout();
        },
        Qt::QueuedConnection);
}

void AnchoredMessageList::contentChanged() {
    scheduleLayout();
}

QAccessibleInterface *AnchoredMessageList::rowAccessible(int row) const {
    return _rowAccessibles.at<MessageRowAccessible>(this, row);
}

void AnchoredMessageList::dropRowAccessibles() {
    _rowAccessibles.clear();
}

void AnchoredMessageList::layoutNow() {
    relayout();
}

bool AnchoredMessageList::relayout(bool scrolling) {
    _layoutPending = false;
    const int width = contentWidth();
    if (width != _heightsWidth) {
        // Another width: every height is measured anew (layouts of other widths stay cached).
        _heights.forgetAll();
        _heightsWidth = width;
    }
    const int height = viewportHeight();
    if (!_placed && height > 0 && _model) {
        placeInitially();
        _placed = true;
    }
    const int rows = rowCount();
    if (_ref >= rows) _ref = rows - 1;
    if (_ref < 0 && rows > 0) _ref = 0;
    keepReferenceBottom();

    bool shifted = false;
    for (int pass = 0; pass < 3; ++pass) {
        _laidOut.clear();
        if (_ref >= 0) {
            int y = _refTop;
            for (int row = _ref; row < rows && y < height + kMargin; ++row) {
                auto layout = layoutOf(row);
                const int rowHeight = _heights.at(row);
                _laidOut.push_back({row, y, rowHeight, std::move(layout)});
                y += rowHeight;
            }
            y = _refTop;
            std::vector<LaidOut> above;
            for (int row = _ref - 1; row >= 0 && y > -kMargin; --row) {
                auto layout = layoutOf(row);
                const int rowHeight = _heights.at(row);
                y -= rowHeight;
                above.push_back({row, y, rowHeight, std::move(layout)});
            }
            _laidOut.insert(_laidOut.begin(), above.rbegin(), above.rend());
        }
        const int before = _refTop;
        keepInBounds();
        if (_refTop == before) break;
        shifted = true;
    }

    // A scroll places the header once it has moved the pixels.
    if (!scrolling) placeHeader();
    syncScrollBar();
    if (!scrolling) viewport()->update();
    laidOut();

    const qint64 extent = qint64(distanceToTop()) + distanceToBottom();
    if (extent != _lastExtent || height != _lastViewportHeight) {
        _lastExtent = extent;
        _lastViewportHeight = height;
        // Told after the frame, so listeners that scroll do not do so inside a paint.
        QMetaObject::invokeMethod(this, &AnchoredMessageList::metricsChanged, Qt::QueuedConnection);
    }
    return shifted;
}

void AnchoredMessageList::placeHeader() {
    if (!_header) return;
    const int top = static_cast<int>(contentTop()) + _topPadding;
    _header->setGeometry(_horizontalPadding, top, contentWidth(), headerHeight());
    // Its place in the Tab order is kept (a policy without Tab focus still has one).
    const bool inView = _header->geometry().intersects(viewport()->rect());
    _header->setFocusPolicy(inView ? _headerFocus : Qt::FocusPolicy(_headerFocus & ~Qt::TabFocus));
}

void AnchoredMessageList::syncScrollBar() {
    QScrollBar *bar = verticalScrollBar();
    const int top = distanceToTop();
    const int range = top + distanceToBottom();
    _syncingBar = true;
    bar->setRange(0, range);
    bar->setPageStep(std::max(1, viewportHeight()));
    bar->setSingleStep(kWheelLine * 2);
    bar->setValue(top);
    _syncingBar = false;
}

void AnchoredMessageList::invalidateKey(const QString &key) {
    const auto keys = _cache.keys();
    for (const CacheKey &cached : keys) {
        if (cached.key == key) _cache.remove(cached);
    }
    if (_model && rowCount() != _model->rowCount()) {
        // The model's rows were inserted or removed and this list has not been told yet: its row
        // numbers are not the model's, so the row is looked up once they are again.
        _keysToForget.insert(key);
    } else {
        const int row = rowOfKey(key);
        if (row >= 0) forgetHeight(row);
    }
    contentChanged();
}

void AnchoredMessageList::forgetInvalidatedKeys() {
    if (_keysToForget.isEmpty() || (_model && rowCount() != _model->rowCount())) return;
    const QSet<QString> keys = std::exchange(_keysToForget, {});
    for (const QString &key : keys) {
        const int row = rowOfKey(key);
        if (row >= 0) forgetHeight(row);
    }
}

void AnchoredMessageList::forgetHeight(int row) {
    const int known = _heights.at(row);
    if (known < 0) return;
    if (_reversed && row == _ref && _keptBottomKey.isEmpty()) {
        // Remembered for keepReferenceBottom, which needs the height the row was shown with.
        _keptBottomKey = keyOf(row);
        _keptBottomHeight = known;
    }
    _heights.set(row, -1);
}

void AnchoredMessageList::keepReferenceBottom() {
    const QString kept = std::exchange(_keptBottomKey, QString());
    if (!_reversed || _ref < 0 || _ref >= rowCount()) return;
    int before = _heights.at(_ref);
    if (!kept.isEmpty() && keyOf(_ref) == kept) before = _keptBottomHeight;
    if (before < 0) return;
    // Laid out now: a row whose layout was dropped still shows its old height until it is.
    layoutOf(_ref);
    _refTop += before - _heights.at(_ref);
}

void AnchoredMessageList::invalidateAll() {
    _cache.clear();
    _heights.forgetAll();
    contentChanged();
}

QModelIndex AnchoredMessageList::indexAt(const QPoint &point) const {
    if (!_model) return {};
    for (const LaidOut &row : _laidOut) {
        if (point.y() >= row.top && point.y() < row.top + row.height) return _model->index(row.row, 0);
    }
    return {};
}

QRect AnchoredMessageList::rowRect(const QModelIndex &index) const {
    if (!index.isValid()) return {};
    for (const LaidOut &row : _laidOut) {
        if (row.row == index.row()) return QRect(_horizontalPadding, row.top, contentWidth(), row.height);
    }
    return {};
}

QList<QPersistentModelIndex> AnchoredMessageList::laidOutRows() const {
    QList<QPersistentModelIndex> rows;
    if (!_model) return rows;
    for (const LaidOut &row : _laidOut) rows << QPersistentModelIndex(_model->index(row.row, 0));
    return rows;
}

// --- model ---------------------------------------------------------------------------------------

void AnchoredMessageList::onRowsInserted(const QModelIndex &parent, int first, int last) {
    if (parent.isValid()) return;
    dropRowAccessibles();
    const int count = last - first + 1;
    _heights.insertUnknown(first, count);
    if (_ref < 0 || rowCount() == count) {
        // The first rows: the list places itself as it would have when made with them.
        _placed = false;
        _ref = -1;
    } else if (_ref >= first) {
        _ref += count;
    }
    forgetInvalidatedKeys();
    contentChanged();
}

void AnchoredMessageList::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) {
    if (parent.isValid() || _ref < first || _ref > last) return;
    // The reference row goes: the row after the removed ones takes its place on screen, else the
    // row before them ends where they began.
    const int firstTop = _refTop - static_cast<int>(heightOf(first, _ref));
    if (last + 1 < rowCount()) {
        _ref = last + 1;
        _refTop = firstTop;
    } else if (first > 0) {
        _ref = first - 1;
        _refTop = firstTop - rowHeight(first - 1);
    } else {
        _ref = -1;
    }
}

void AnchoredMessageList::onRowsRemoved(const QModelIndex &parent, int first, int last) {
    if (parent.isValid()) return;
    dropRowAccessibles();
    const int count = last - first + 1;
    _heights.erase(first, std::min(last + 1, rowCount()));
    if (_ref > last) _ref -= count;
    if (rowCount() == 0) {
        _ref = -1;
        _placed = false;
    }
    forgetInvalidatedKeys();
    contentChanged();
}

void AnchoredMessageList::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) {
    if (topLeft.parent().isValid()) return;
    for (int row = topLeft.row(); row <= bottomRight.row() && row < rowCount(); ++row) forgetHeight(row);
    contentChanged();
}

void AnchoredMessageList::onLayoutAboutToChange() {
    _refKeyBeforeLayoutChange = _ref >= 0 ? keyOf(_ref) : QString();
}

void AnchoredMessageList::onLayoutChanged() {
    dropRowAccessibles();
    _keysToForget.clear(); // every height is measured anew
    _heights.assignUnknown(_model ? _model->rowCount() : 0);
    const int row = rowOfKey(_refKeyBeforeLayoutChange);
    _refKeyBeforeLayoutChange.clear();
    if (row >= 0) {
        _ref = row;
    } else {
        _ref = -1;
        _placed = false;
    }
    contentChanged();
}

// --- events --------------------------------------------------------------------------------------

void AnchoredMessageList::resizeEvent(QResizeEvent *event) {
    const int before = viewportHeight();
    QAbstractScrollArea::resizeEvent(event);
    // A reversed list keeps its bottom edge where it was: the newest row stays in view.
    if (_reversed && _placed && before > 0) _refTop += viewportHeight() - before;
    scheduleLayout();
}

void AnchoredMessageList::scrollContentsBy(int, int dy) {
    // The scroll bar moved by the user (a drag or a click on its track).
    if (_syncingBar || dy == 0) return;
    if (!_barHeld) userScrollStep();
    Q_EMIT userScrolled();
    moveBy(-dy, true);
}

void AnchoredMessageList::userScrollStep() {
    _userScrolling = true;
    if (_animation) _animation->stop();
    _scrollEndTimer->start();
}

void AnchoredMessageList::endUserScroll() {
    if (_barHeld) return;
    _scrollEndTimer->stop();
    if (!_userScrolling) return;
    _userScrolling = false;
    Q_EMIT scrollEnded();
}

void AnchoredMessageList::wheelEvent(QWheelEvent *event) {
    int dy = 0;
    if (!event->pixelDelta().isNull()) {
        dy = -event->pixelDelta().y();
    } else {
        dy = -event->angleDelta().y() * QApplication::wheelScrollLines() * kWheelLine / 120;
    }
    if (dy == 0) return;
    event->accept();
    userScrollStep();
    Q_EMIT userScrolled();
    moveBy(dy, true);
}

void AnchoredMessageList::keyPressEvent(QKeyEvent *event) {
    if (_current.isValid() && _delegate && _delegate->rowKeyEvent(event, _current, viewport())) return;
    const int page = std::max(kWheelLine, viewportHeight() * 9 / 10);
    int dy = 0;
    switch (event->key()) {
    case Qt::Key_PageDown: dy = page; break;
    case Qt::Key_PageUp: dy = -page; break;
    case Qt::Key_Home: dy = -distanceToTop(); break;
    case Qt::Key_End: dy = distanceToBottom(); break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!_model || rowCount() == 0) break;
        const bool down = event->key() == Qt::Key_Down;
        int row = _current.isValid() ? _current.row() + (down ? 1 : -1) : -1;
        if (!_current.isValid()) {
            // From nothing: the row at the edge the user moves away from.
            for (const LaidOut &shown : _laidOut) {
                if (shown.top + shown.height <= 0 || shown.top >= viewportHeight()) continue;
                if (row < 0 || !down) row = shown.row;
                if (down) break;
            }
        }
        if (row >= 0 && row < rowCount()) setCurrentIndex(_model->index(row, 0));
        event->accept();
        return;
    }
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
    if (dy == 0) return;
    userScrollStep();
    Q_EMIT userScrolled();
    moveBy(dy, true);
    // Home and End go to the end itself: the rows passed over were estimated and are measured on
    // the way, so the end may still be further off after the first move.
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        const bool up = event->key() == Qt::Key_Home;
        for (int pass = 0; pass < kEndPasses; ++pass) {
            const int left = up ? distanceToTop() : distanceToBottom();
            if (left == 0 || moveBy(up ? -left : left, true) == 0) break;
        }
    }
}

void AnchoredMessageList::setCurrentIndex(const QModelIndex &index) {
    if (QModelIndex(_current) == index) return;
    const QRect before = rowRect(_current);
    _current = index;
    if (!before.isEmpty()) viewport()->update(before.adjusted(-_horizontalPadding, 0, _horizontalPadding, 0));
    if (index.isValid()) {
        if (_layoutPending) relayout();
        QRect rect = rowRect(index);
        if (rect.isEmpty()) {
            // Not laid out: make it the reference at the top, then fit it.
            setReference(index.row(), 0);
            relayout();
            rect = rowRect(index);
        }
        int dy = 0;
        if (rect.top() < 0) dy = rect.top();
        else if (rect.bottom() >= viewportHeight()) dy = std::min(rect.top(), rect.bottom() + 1 - viewportHeight());
        if (dy != 0) moveBy(dy, false);
        viewport()->update(rowRect(index).adjusted(-_horizontalPadding, 0, _horizontalPadding, 0));
        if (QAccessible::isActive() && hasFocus()) {
            if (QAccessibleInterface *row = rowAccessible(index.row())) {
                QAccessibleEvent focus(row, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
        }
    }
    Q_EMIT currentChanged(index);
}

void AnchoredMessageList::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    // Reached by Tab, the list shows where the keyboard is: unless the current row is in view, the
    // newest row wholly in view (else the newest one partly in view) becomes the current row.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && _model) {
        if (_layoutPending) relayout();
        const QRect view = viewport()->rect();
        if (!rowRect(_current).intersects(view)) {
            int whole = -1;
            int partly = -1;
            for (const LaidOut &row : _laidOut) {
                const QRect rect(0, row.top, 1, row.height);
                if (!rect.intersects(view)) continue;
                partly = row.row;
                if (row.top >= 0 && row.top + row.height <= view.height()) whole = row.row;
            }
            const int row = whole >= 0 ? whole : partly;
            if (row >= 0) setCurrentIndex(_model->index(row, 0));
        }
    }
    viewport()->update();
}

void AnchoredMessageList::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void AnchoredMessageList::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange: invalidateAll(); break;
    default: break;
    }
}

void AnchoredMessageList::updateHover(const QPoint &point) {
    _pointer = point;
    const QModelIndex hovered = viewport()->rect().contains(point) ? indexAt(point) : QModelIndex();
    if (QModelIndex(_hovered) == hovered) {
        if (hovered.isValid()) viewport()->update(rowRect(hovered).adjusted(-_horizontalPadding, 0, _horizontalPadding, 0));
        return;
    }
    const QRect before = rowRect(_hovered);
    _hovered = hovered;
    if (!before.isEmpty()) viewport()->update(before.adjusted(-_horizontalPadding, 0, _horizontalPadding, 0));
    if (hovered.isValid()) viewport()->update(rowRect(hovered).adjusted(-_horizontalPadding, 0, _horizontalPadding, 0));
}

bool AnchoredMessageList::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::Paint:
        paintRows(static_cast<QPaintEvent *>(event)->region());
        return true;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint point = mouse->position().toPoint();
        updateHover(point);
        const QModelIndex index = indexAt(point);
        if (event->type() == QEvent::MouseButtonPress && index.isValid()) setCurrentIndex(index);
        if (index.isValid() && _delegate) {
            for (const LaidOut &row : _laidOut) {
                if (row.row != index.row() || !row.layout) continue;
                if (_delegate->rowEvent(event, index, *row.layout, rowRect(index), viewport())) return true;
            }
        }
        break;
    }
    case QEvent::Leave: updateHover(QPoint(-1, -1)); break;
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void AnchoredMessageList::paintRows(const QRegion &region) {
    if (_layoutPending) {
        if (relayout(true)) viewport()->update();
        placeHeader();
    }
    QPainter painter(viewport());
    const int width = contentWidth();
    const bool focused = hasFocus();
    // A scroll under floating widgets repaints a strip at one end and the widgets' places: only
    // the rows those touch are painted, not every row between them.
    for (const LaidOut &row : _laidOut) {
        if (!row.layout || !region.intersects(QRect(0, row.top, viewport()->width(), row.height))) continue;
        MessageRowPaintContext context;
        context.index = _model->index(row.row, 0);
        context.rect = QRect(_horizontalPadding, row.top, width, row.height);
        context.hovered = _hovered.isValid() && _hovered.row() == row.row;
        context.current = _current.isValid() && _current.row() == row.row;
        context.focused = focused;
        context.pointer = _pointer;
        context.view = viewport();
        painter.save();
        row.layout->paint(painter, context);
        painter.restore();
    }
}
