#pragma once
// One way for a widget to find what encloses it: walk up the parent widgets. A modal window's
// parent is the window it belongs to, so the walk continues from a dialog into its window.
//  - ancestor<T>: the nearest enclosing widget of type T (a navigator, a modal sheet);
//  - provide/provided<T>: a provider object (theme, application page scope) attached to a host
//    widget and found by every widget below that host.

#include <QHash>
#include <QObject>
#include <QWidget>

namespace scope {

namespace detail {
// The providers of one type, by the host each is attached to. A table instead of a property on each
// host: looking up a named property compares the name with every declared property of the widget's
// classes first, and a lookup walks all the ancestors of a widget, at every paint of some rows.
// One table per type for the whole program (defined in scope.cpp, so the libraries loaded beside
// the application share it); widgets live on the UI thread only, and so do these tables.
QHash<const QWidget *, QObject *> &providers(const QMetaObject &type);
} // namespace detail

// The nearest widget of type T among the ancestors of `from` (and `from` itself when includeSelf).
template <typename T> T *ancestor(const QWidget *from, bool includeSelf = false) {
    const QWidget *widget = includeSelf ? from : (from ? from->parentWidget() : nullptr);
    for (; widget; widget = widget->parentWidget()) {
        if (auto *found = qobject_cast<T *>(const_cast<QWidget *>(widget))) return found;
    }
    return nullptr;
}

// Attaches a provider to a host; the host owns it. A later provider of the same type on the same
// host replaces the earlier one (which is deleted).
template <typename T> T *provide(QWidget *host, T *provider) {
    auto &table = detail::providers(T::staticMetaObject);
    if (QObject *old = table.value(host); old && old != provider) delete old;
    provider->setParent(host);
    table.insert(host, provider);
    // A provider leaves the table as it goes, deleted alone or with its host. Without a context
    // object the connection lasts as long as the provider, so this always runs.
    QObject::connect(provider, &QObject::destroyed, [host](QObject *gone) {
        auto &providers = detail::providers(T::staticMetaObject);
        if (auto it = providers.find(host); it != providers.end() && it.value() == gone) providers.erase(it);
    });
    return provider;
}

// The provider of type T attached to `host` itself, if any.
template <typename T> T *attached(const QWidget *host) {
    return static_cast<T *>(detail::providers(T::staticMetaObject).value(host));
}

// The provider of type T attached to `from` or to the nearest ancestor that has one.
template <typename T> T *provided(const QWidget *from) {
    static const auto &table = detail::providers(T::staticMetaObject);
    if (table.isEmpty()) return nullptr;
    for (const QWidget *widget = from; widget; widget = widget->parentWidget()) {
        if (QObject *found = table.value(widget)) return static_cast<T *>(found);
    }
    return nullptr;
}

} // namespace scope
