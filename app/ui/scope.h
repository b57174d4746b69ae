#pragma once
// One way for a widget to find what encloses it: walk up the parent widgets. A modal window's
// parent is the window it belongs to, so the walk continues from a dialog into its window.
//  - ancestor<T>: the nearest enclosing widget of type T (a navigator, a modal sheet);
//  - provide/provided<T>: a provider object (theme, application page scope) attached to a host
//    widget and found by every widget below that host.

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace scope {

namespace detail {
inline QByteArray key(const QMetaObject &meta) { return QByteArray("orvel.scope.") + meta.className(); }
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
    const auto key = detail::key(T::staticMetaObject);
    if (auto *old = host->property(key.constData()).template value<QObject *>(); old && old != provider) delete old;
    provider->setParent(host);
    host->setProperty(key.constData(), QVariant::fromValue<QObject *>(provider));
    QObject::connect(provider, &QObject::destroyed, host, [host, key](QObject *gone) {
        if (host->property(key.constData()).template value<QObject *>() == gone) host->setProperty(key.constData(), QVariant());
    });
    return provider;
}

// The provider of type T attached to `from` or to the nearest ancestor that has one.
template <typename T> T *provided(const QWidget *from) {
    // Looked up on every paint of some rows: the name is made once per type.
    static const QByteArray key = detail::key(T::staticMetaObject);
    for (const QWidget *widget = from; widget; widget = widget->parentWidget()) {
        if (auto *found = qobject_cast<T *>(widget->property(key.constData()).template value<QObject *>())) return found;
    }
    return nullptr;
}

} // namespace scope
