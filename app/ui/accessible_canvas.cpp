/*
 * Turns the keys a painted widget names into accessible children. Each question fetches the
 * current keys from the subclass, and childFor maps a key to an interface through one registry
 * shared by all canvases, from canvas to key to Qt's id. The registry stands outside the
 * interfaces so that the static forget can clear a canvas by its address alone.
 */
#include "ui/accessible_canvas.h"

#include <QHash>
#include <QWindow>
#include <utility>

namespace {

using Registry = QHash<const QWidget *, QHash<QString, QAccessible::Id>>;

Registry &registry() {
    static Registry ids;
    return ids;
}

} // namespace

AccessibleCanvasItem::AccessibleCanvasItem(QWidget *canvas, QString key) : _canvas(canvas), _key(std::move(key)) {}

QWindow *AccessibleCanvasItem::window() const { return _canvas ? _canvas->window()->windowHandle() : nullptr; }

QAccessibleInterface *AccessibleCanvasItem::parent() const {
    return _canvas ? QAccessible::queryAccessibleInterface(_canvas.data()) : nullptr;
}

void *AccessibleCanvasItem::interface_cast(QAccessible::InterfaceType type) {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

int AccessibleCanvas::childCount() const { return int(keys().size()); }

QAccessibleInterface *AccessibleCanvas::child(int index) const {
    const QStringList shown = keys();
    // An empty key keeps its place in the numbering but has no child.
    if (index < 0 || index >= shown.size() || shown.at(index).isEmpty()) return nullptr;
    return childFor(shown.at(index));
}

int AccessibleCanvas::indexOfChild(const QAccessibleInterface *child) const {
    const QStringList shown = keys();
    for (int i = 0; i < shown.size(); ++i) {
        // Comparing goes through childFor, so keys ahead of the match get their children made and
        // registered on the way.
        if (!shown.at(i).isEmpty() && childFor(shown.at(i)) == child) return i;
    }
    return -1;
}

QAccessibleInterface *AccessibleCanvas::childAt(int x, int y) const {
    const QString key = keyAt(widget()->mapFromGlobal(QPoint(x, y)));
    return key.isEmpty() ? nullptr : childFor(key);
}

QAccessibleInterface *AccessibleCanvas::focusChild() const {
    const QString key = focusedKey();
    return key.isEmpty() ? nullptr : childFor(key);
}

QAccessibleInterface *AccessibleCanvas::childFor(const QString &key) const {
    QHash<QString, QAccessible::Id> &ids = registry()[widget()];
    if (const auto found = ids.constFind(key); found != ids.constEnd()) {
        // An id can outlast its interface; the lookup then gives null and a new child takes over
        // the key.
        if (QAccessibleInterface *known = QAccessible::accessibleInterface(*found)) return known;
    }
    QAccessibleInterface *made = makeChild(key);
    ids.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

void AccessibleCanvas::forget(const QWidget *canvas) {
    const auto found = registry().find(canvas);
    if (found == registry().end()) return;
    // The ids are copied out and their entry erased first, so a lookup during the deletions finds
    // none of them. The canvas may be in its destructor by now, so its pointer serves only as a
    // key.
    const QHash<QString, QAccessible::Id> ids = *found;
    registry().erase(found);
    for (const QAccessible::Id id : ids) QAccessible::deleteAccessibleInterface(id);
}
