#pragma once
// How the anchored message lists lay out and paint their rows. A MessageRowDelegate lays out one
// row at a width into a MessageRowLayout; the list keeps that layout in its cache under the row's
// (key, width, revision) and paints it for as long as the row is in view. A layout is made again
// only when one of the three changes or the delegate drops it (rowInvalidated), so a row may do its
// expensive work (text shaping, image sizes) once and paint many times.
//
//     class TileDelegate : public MessageRowDelegate {
//         std::shared_ptr<const MessageRowLayout> layout(const QModelIndex &index, int width,
//                                                        const QWidget *view) const override {
//             return std::make_shared<TileLayout>(index, width, view);  // measures once
//         }
//     };
//     list->setDelegate(new TileDelegate(list));
//
// The list asks the model for two roles of each row: its key (a text that stays the same while the
// row is the same message) and its revision (a number that changes whenever what the row shows
// changes); AnchoredMessageList::Roles names them.

#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <QPoint>
#include <QRect>
#include <memory>

class QEvent;
class QKeyEvent;
class QPainter;
class QWidget;

// What a row's paint gets besides its layout.
struct MessageRowPaintContext {
    QModelIndex index;
    QRect rect;             // the row in the viewport, without the list's horizontal padding
    bool hovered = false;   // the pointer is over the row
    bool current = false;   // the keyboard's current row
    bool focused = false;   // the list has the keyboard focus
    QPoint pointer;         // the pointer in viewport coordinates while hovered
    const QWidget *view = nullptr; // the viewport (palette, fonts, device pixel ratio)
};

// One row laid out at one width. Immutable once made: the list may paint it many times and share
// it between frames.
class MessageRowLayout {
public:
    virtual ~MessageRowLayout() = default;
    virtual int height() const = 0;
    virtual void paint(QPainter &painter, const MessageRowPaintContext &context) const = 0;
    // The part of the row at rect (viewport coordinates) whose look depends on where the row stands
    // in the viewport (an avatar kept in view at the top edge): a scroll moves the row's pixels and
    // has that part painted again. None by default.
    virtual QRect scrollDependentRect(const QRect &rect) const {
        Q_UNUSED(rect);
        return {};
    }
};

class MessageRowDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Lays out the row at the width (the viewport less the list's horizontal padding). Called only
    // when the cache holds nothing for the row's (key, width, revision).
    virtual std::shared_ptr<const MessageRowLayout> layout(const QModelIndex &index, int width,
                                                           const QWidget *view) const = 0;

    // A mouse event inside the row (press, release, move, double click), with the row's rectangle
    // in viewport coordinates. True when the delegate used it.
    virtual bool rowEvent(QEvent *event, const QModelIndex &index, const MessageRowLayout &layout, const QRect &rect,
                          QWidget *view);
    // A key press while the row is the list's current row. True when the delegate used it.
    virtual bool rowKeyEvent(QKeyEvent *event, const QModelIndex &index, QWidget *view);
    // The actions assistive technology offers on the row now, by name, and running one of them.
    virtual QStringList rowActions(const QModelIndex &index) const;
    virtual void rowAction(const QModelIndex &index, const QString &name, QWidget *view);

Q_SIGNALS:
    // The row's look changed without a new revision (an image arrived): its layouts are dropped.
    void rowInvalidated(const QString &key);
    // Every layout is dropped (a new theme or text size).
    void layoutsInvalidated();
    // The row only needs painting again (a hover state): its layout stays.
    void repaintRequested(const QString &key);
};
