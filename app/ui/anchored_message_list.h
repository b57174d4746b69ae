#pragma once
// The scrolling list under the chat's two message views (StableMessageList, ContextMessageList): a
// QAbstractScrollArea over a list model that lays out only the rows in view plus a margin and keeps
// their layouts in a cache keyed by (row key, width, revision).
//
// It scrolls by keeping one reference row, a row on screen, at a fixed place in the viewport: rows
// inserted or removed above or below it, and rows that change height out of view, do not move what
// the user reads (in a list that grows upward the reference row keeps its bottom edge when it
// changes height itself). The position is a running sum of the scrolls (the user's, jumps, animations);
// content changes leave it as it is and move the extents instead, so "position − minimum extent"
// and "maximum extent − position" are the distances to the two ends of the content, whichever way
// the list runs:
//  - a reversed list (StableMessageList) grows upward: its minimum extent is the newest end, at the
//    bottom;
//  - a forward list (ContextMessageList) grows downward: its maximum extent is the newest end.
// Extents beyond the laid-out rows are estimates (the average height of the rows measured so far).

#include "ui/accessible_list_row.h"
#include "ui/message_row_layout.h"
#include "ui/row_heights.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class QAbstractItemModel;
class QAccessibleInterface;
class QRegion;
class QTimer;
class QVariantAnimation;

class AnchoredMessageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The model roles the list reads of every row.
    struct Roles {
        int key = Qt::UserRole + 1;      // text, the same for the same message
        int revision = Qt::UserRole + 2; // number, changes when the row's content does
    };

    ~AnchoredMessageList() override;

    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return _model; }
    void setRoles(Roles roles);
    // The delegate is not owned; without one the list shows empty rows.
    void setDelegate(MessageRowDelegate *delegate);
    MessageRowDelegate *delegate() const { return _delegate; }
    // Shown above the oldest row (the list takes it over); none removes it. The header is a Tab stop
    // only while some of it is in view: out of view it keeps its click focus and Tab passes it by.
    // Any other child of the viewport floats over the rows (a button, a progress line): it keeps its
    // place while they scroll under it, and assistive technology finds it after the rows. Floating
    // widgets go there rather than over the list: a widget over the viewport would make every
    // scroll step paint the whole viewport instead of moving its pixels.
    void setHeader(QWidget *header);
    QWidget *header() const { return _header; }
    void setHorizontalPadding(int padding);
    int horizontalPadding() const { return _horizontalPadding; }

    // Scroll state, as the chat pane reads it.
    // Whether the list has been laid out with a size: position and extents mean something.
    bool hasPosition() const;
    double position() const { return _position; }
    double minExtent() const;
    double maxExtent() const;
    // A drag of the scroll bar, a wheel or key scroll in progress, or an animation running.
    bool scrolling() const;
    // Moves to the position (clamped to the extents) at once, or over the duration, easing out.
    void jumpTo(double position);
    void animateTo(double position, std::chrono::milliseconds duration);

    // The distances from the viewport to the top and the bottom end of the content (at least 0).
    int distanceToTop() const;
    int distanceToBottom() const;

    // The row under a point of the viewport, or an invalid index.
    QModelIndex indexAt(const QPoint &point) const;
    // Where a row is laid out now, in viewport coordinates (padding excluded); empty when it is
    // not among the rows laid out.
    QRect rowRect(const QModelIndex &index) const;
    // The rows laid out now (in view plus the margin), oldest first.
    QList<QPersistentModelIndex> laidOutRows() const;
    // The layout cache, for the delegate's tests and the benchmarks.
    int cachedLayoutCount() const { return _cache.count(); }
    int layoutsMade() const { return _layoutsMade; }

    // Where a row is shown, for assistive technology (rowRect).
    QRect visualRect(const QModelIndex &index) const { return rowRect(index); }
    // The row as assistive technology sees it: a list item named by the row's accessible text.
    QAccessibleInterface *rowAccessible(int row) const;

    // The keyboard's current row (Up and Down move it; it is kept in view). Tab into the list makes a
    // row in view current when the current one is not.
    QModelIndex currentIndex() const { return _current; }
    void setCurrentIndex(const QModelIndex &index);

    // Lays out again now instead of at the next paint (tests, and callers that read rowRect).
    void layoutNow();
    // Rows or sizes changed since the last layout pass.
    bool layoutPending() const { return _layoutPending; }

    // How far beyond the viewport rows are laid out, above and below.
    static constexpr int kMargin = 320;

Q_SIGNALS:
    // The position changed: the user scrolled, or a jump or an animation moved the list.
    void scrolled();
    // The user took hold of the scroll bar.
    void dragStarted();
    // The user scrolled (wheel, keys, scroll bar).
    void userScrolled();
    // A user scroll or an animation ended.
    void scrollEnded();
    // The extents changed without a scroll: rows came, went or changed size, or the view resized.
    void metricsChanged();
    void currentChanged(const QModelIndex &index);

protected:
    // reversed: the list grows upward from its bottom edge.
    AnchoredMessageList(bool reversed, QWidget *parent);

    // Where the list starts once it has rows and a size: the reference row and the y of its top.
    // Called again after a model reset.
    virtual void placeInitially() = 0;
    // After every layout pass (ContextMessageList corrects its anchor here).
    virtual void laidOut() {}
    // While true the list keeps its rows where placeInitially put them, even short of the ends.
    virtual bool holdsPlacement() const { return false; }
    // Whether a user scroll (wheel, keys, scroll bar) is under way.
    bool userScrolling() const { return _userScrolling || _barHeld; }

    // For the two lists: the reference row and its top in the viewport.
    void setReference(int row, int top);
    int referenceRow() const { return _ref; }
    int referenceTop() const { return _refTop; }
    // The height of a row, laid out now when needed.
    int rowHeight(int row);
    int rowCount() const;
    int rowOfKey(const QString &key) const;
    // The free space above the header and below the newest row.
    void setPaddings(int top, int bottom);
    int topPadding() const { return _topPadding; }
    int bottomPadding() const { return _bottomPadding; }
    int headerHeight() const;
    int viewportHeight() const;
    bool reversed() const { return _reversed; }
    // Whether the list was placed (it had rows and a size).
    bool placed() const { return _placed; }
    // Sum of the heights of rows [first, last) (estimates for rows not measured yet).
    qint64 heightOf(int first, int last) const;

    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct LaidOut {
        int row;
        int top; // viewport y
        int height;
        std::shared_ptr<const MessageRowLayout> layout;
    };
    struct CacheKey {
        QString key;
        int width;
        qint64 revision;
        friend bool operator==(const CacheKey &, const CacheKey &) = default;
    };
    friend size_t qHash(const CacheKey &key, size_t seed) noexcept;
    struct CachedLayout {
        std::shared_ptr<const MessageRowLayout> layout;
    };

    int contentWidth() const;
    QString keyOf(int row) const;
    qint64 revisionOf(int row) const;
    std::shared_ptr<const MessageRowLayout> layoutOf(int row);
    int estimate() const;
    // The content's top and bottom edges in viewport coordinates.
    qint64 contentTop() const;
    qint64 contentBottom() const;

    // Moves the content up by dy (down when negative), clamped to the content; returns the move made.
    int moveBy(int dy, bool byUser);
    // Makes a row on screen the reference again after a move.
    void rebaseReference();
    // Closes gaps left by content that shrank: the list never shows space beyond an end it could fill.
    void keepInBounds();
    // Lays out the rows around the reference. A scroll repaints by moving the viewport's pixels and
    // does not count as a change of the metrics; it places the header itself. Returns whether the
    // rows moved otherwise.
    bool relayout(bool scrolling = false);
    void scheduleLayout();
    // The header above the oldest row, with the Tab stop it has while in view.
    void placeHeader();
    void syncScrollBar();
    // Moves the viewport's pixels up by dy (down when negative) after the rows moved by as much.
    void scrollPixels(int dy);
    void paintRows(const QRegion &region);
    void userScrollStep();
    void endUserScroll();
    void updateHover(const QPoint &point);
    void invalidateKey(const QString &key);
    void invalidateAll();
    // Drops a row's measured height (its content changed); see _keptBottomKey.
    void forgetHeight(int row);
    void forgetInvalidatedKeys();
    // A list that grows upward keeps its reference row's bottom edge: when the row changes height
    // (it lost its day divider to the page that came above it, an image came in), it grows or
    // shrinks upward and the rows under it stay where the user reads them.
    void keepReferenceBottom();
    void contentChanged();
    // Row interfaces are kept by row number: any change of the rows makes them anew.
    void dropRowAccessibles();

    // Model signals.
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onLayoutAboutToChange();
    void onLayoutChanged();

    const bool _reversed;
    QPointer<QAbstractItemModel> _model;
    QPointer<MessageRowDelegate> _delegate;
    QList<QMetaObject::Connection> _modelConnections;
    QList<QMetaObject::Connection> _delegateConnections;
    Roles _roles;
    QPointer<QWidget> _header;
    Qt::FocusPolicy _headerFocus = Qt::NoFocus; // the header's own policy, used while it is in view
    int _horizontalPadding = 0;
    int _topPadding = 0;
    int _bottomPadding = 0;

    // The reference row (-1 without rows) and the viewport y of its top.
    int _ref = -1;
    int _refTop = 0;
    QString _refKeyBeforeLayoutChange;
    // A reversed list's reference row that changed height since the last layout, and its height
    // before: the next layout keeps the row's bottom edge in place.
    QString _keptBottomKey;
    // Rows invalidated by key while the model had already changed and this list had not yet heard
    // of it (a delegate told of the change first): found and forgotten once the list has.
    QSet<QString> _keysToForget;
    int _keptBottomHeight = 0;
    bool _placed = false;
    double _position = 0;

    // Heights at the current content width (-1: not measured), one per model row.
    RowHeights _heights;
    int _heightsWidth = -1;
    QCache<CacheKey, CachedLayout> _cache;
    int _layoutsMade = 0;

    std::vector<LaidOut> _laidOut;
    bool _layoutPending = false;
    bool _syncingBar = false;
    // The content's scrollable extent and the viewport's height at the last layout.
    qint64 _lastExtent = -1;
    int _lastViewportHeight = -1;

    bool _userScrolling = false;
    bool _barHeld = false;
    QTimer *_scrollEndTimer;
    QVariantAnimation *_animation = nullptr;
    // The running animation: from where, to where, and whether it heads for an end of the content.
    enum class Edge { None, Min, Max };
    double _animationFrom = 0;
    double _animationTo = 0;
    Edge _animationEdge = Edge::None;
    double animationTarget() const;

    QPersistentModelIndex _hovered;
    QPoint _pointer;
    QPersistentModelIndex _current;
    mutable AccessibleRows _rowAccessibles;
};
