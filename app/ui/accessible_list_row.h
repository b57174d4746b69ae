#pragma once
// One row of a list view as assistive technology sees it: a list item without children, placed
// where the view shows it, gone once its row or its view is. A list's own row interface derives
// from this and adds its name, its states and its actions.

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <QWindow>

template <class View>
class AccessibleListRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleListRow(View *view, const QModelIndex &index) : _view(view), _index(index) {}

    const QPersistentModelIndex &index() const { return _index; }
    int row() const { return _index.row(); }

    bool isValid() const override { return _view && _index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override {
        return _view ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect shown = _view->visualRect(_index);
        return QRect(_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

protected:
    // What every row is: focusable, focused while it is the view's current row and the view has the
    // focus, off screen when scrolled out of the viewport; invalid once gone.
    QAccessible::State rowState() const {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = _view->hasFocus() && _view->currentIndex() == _index;
        if (!_view->viewport()->rect().intersects(_view->visualRect(_index))) state.offscreen = true;
        return state;
    }

    QPointer<View> _view;
    QPersistentModelIndex _index;
};
