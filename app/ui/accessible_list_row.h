#pragma once
// A list view as assistive technology sees it. The list (AccessibleList) has one child per row of
// the model; each row (AccessibleListRow) is a list item without children, placed where the view
// shows it, gone once its row or its view is. A list's own row interface derives from
// AccessibleListRow and adds its name, its states and its actions; the view keeps its rows in an
// AccessibleRows and hands them out through `rowAccessible(int row) const`.

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QList>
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
    // Named by the model's accessible text of the row; a row with more to say overrides it.
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name) return {};
        return _index.data(Qt::AccessibleTextRole).toString();
    }
    QAccessible::State state() const override { return rowState(); }
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

protected:
    // What every row is: focusable, focused while it is the view's current row and the view has the
    // focus, off screen when scrolled out of the viewport, invisible while the view is not shown;
    // invalid once gone.
    QAccessible::State rowState() const {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // A row of a list on a hidden page (a stacked page not shown, a kept-alive application in
        // the background) is not on screen, whatever its place in the viewport says.
        if (!_view->isVisible()) state.invisible = true;
        state.focusable = true;
        state.focused = _view->hasFocus() && _view->currentIndex() == _index;
        if (!_view->viewport()->rect().intersects(_view->visualRect(_index))) state.offscreen = true;
        return state;
    }

    QPointer<View> _view;
    QPersistentModelIndex _index;
};

namespace accessible_list {

// The parent index of a view's rows: its root where the view has one (item views), else the top.
template <class View>
QModelIndex rootOf(const View *view) {
    if constexpr (requires { view->rootIndex(); }) {
        return view->rootIndex();
    } else {
        return {};
    }
}

} // namespace accessible_list

// The row interfaces of one view, made on first use and registered with Qt's accessibility registry.
// They are numbered by row, so any change of the rows must forget them all: `follow` does that for
// a model, and a view that moves rows itself calls `clear`.
class AccessibleRows {
public:
    AccessibleRows() = default;
    AccessibleRows(const AccessibleRows &) = delete;
    AccessibleRows &operator=(const AccessibleRows &) = delete;
    ~AccessibleRows() {
        clear();
        unfollow();
    }

    template <class Row, class View>
    QAccessibleInterface *at(const View *view, int row) {
        const QAbstractItemModel *model = view->model();
        const QModelIndex root = accessible_list::rootOf(view);
        if (!model || row < 0 || row >= model->rowCount(root)) return nullptr;
        if (const auto found = _ids.constFind(row); found != _ids.constEnd()) {
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(*found)) return known;
        }
        auto *made = new Row(const_cast<View *>(view), model->index(row, 0, root));
        _ids.insert(row, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    void clear() {
        for (const QAccessible::Id id : std::as_const(_ids)) QAccessible::deleteAccessibleInterface(id);
        _ids.clear();
    }

    // Forgets the rows now and whenever the model's rows are inserted, removed, moved or reset.
    void follow(QAbstractItemModel *model, QObject *context) {
        unfollow();
        clear();
        if (!model) return;
        const auto forget = [this] { clear(); };
        _connections = {QObject::connect(model, &QAbstractItemModel::rowsInserted, context, forget),
                        QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, forget),
                        QObject::connect(model, &QAbstractItemModel::rowsMoved, context, forget),
                        QObject::connect(model, &QAbstractItemModel::layoutChanged, context, forget),
                        QObject::connect(model, &QAbstractItemModel::modelReset, context, forget)};
    }

private:
    void unfollow() {
        for (const auto &connection : std::as_const(_connections)) QObject::disconnect(connection);
        _connections.clear();
    }

    QHash<int, QAccessible::Id> _ids;
    QList<QMetaObject::Connection> _connections;
};

// The list itself: one child per row of the view's model, the child under a point, and the current
// row as the focused child while the view has the focus. `install` registers it for every View.
template <class View, class Row>
class AccessibleList : public QAccessibleWidget {
public:
    explicit AccessibleList(View *view) : QAccessibleWidget(view, QAccessible::List) {}

    static void install() {
        static const bool installed = [] {
            QAccessible::installFactory(&AccessibleList::factory);
            return true;
        }();
        Q_UNUSED(installed);
    }

    int childCount() const override {
        const QAbstractItemModel *model = view()->model();
        return model ? model->rowCount(accessible_list::rootOf(view())) : 0;
    }
    QAccessibleInterface *child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        return view()->rowAccessible(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        const auto *row = dynamic_cast<const Row *>(child);
        return row && row->isValid() ? row->row() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    static QAccessibleInterface *factory(const QString &, QObject *object) {
        if (auto *view = qobject_cast<View *>(object)) return new AccessibleList(view);
        return nullptr;
    }

    View *view() const { return static_cast<View *>(widget()); }
};
