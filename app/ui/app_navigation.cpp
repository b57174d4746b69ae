/*
 * Keeps one lazily built navigator per key in a stacked layout and tells the widgets inside when
 * they are really on screen. Showing a key picks its layer and then pushes fresh values into every
 * layer's scope; a scope signals only when those values differ. Visibility watches listen to the
 * scopes and navigators above their widget, ask appPageVisible again and pass on only a changed
 * answer. The persistent navigator watches itself in the same way, so a page covering the main
 * window reaches the scopes of all layers.
 */
#include "ui/app_navigation.h"

#include "ui/navigator.h"
#include "ui/scope.h"

#include <QEvent>
#include <QStackedLayout>

// The host is the scope's QObject parent, so the scope is destroyed with it and callers don't
// delete it.
AppNavigationScope *AppNavigationScope::install(QWidget *host, Values values) {
    auto *created = new AppNavigationScope(host);
    created->_values = std::move(values);
    return scope::provide(host, created);
}

AppNavigationScope *AppNavigationScope::maybeOf(const QWidget *context) {
    return scope::provided<AppNavigationScope>(context);
}

void AppNavigationScope::update(Values values) {
    if (values == _values) return;
    // Stored before the signal, because slots connected to changed() read the new values back
    // through the getters.
    _values = std::move(values);
    Q_EMIT changed();
}

namespace app_navigation {

// Asks only the nearest scope and the nearest navigator. A cover further out still counts, since
// updateScopes has already folded it into the scope's current flag.
bool appPageVisible(const QWidget *context) {
    if (auto *found = AppNavigationScope::maybeOf(context)) {
        if (!found->active() || !found->current()) return false;
    }
    if (auto *navigator = Navigator::of(context)) {
        if (QWidget *page = navigator->pageOf(context); page && !navigator->isCurrent(page)) return false;
    }
    return true;
}

} // namespace app_navigation

VisibilityWatch::VisibilityWatch(QWidget *watched) : QObject(watched), _watched(watched) {
    watched->installEventFilter(this);
    resubscribe();
    // Set directly rather than through check(), so construction emits nothing and the first signal
    // means a real change from this starting answer.
    _visible = app_navigation::appPageVisible(watched);
}

bool VisibilityWatch::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _watched) {
        switch (event->type()) {
        case QEvent::ParentChange:
        // A new parent means a different chain of scopes and navigators, so the connections are
        // rebuilt before the answer is computed again.
        case QEvent::Show:
            resubscribe();
            check();
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void VisibilityWatch::resubscribe() {
    // The old connections go first; otherwise each Show would add another set and former ancestors
    // would still trigger check().
    for (const auto &connection : _connections) disconnect(connection);
    _connections.clear();
    // Every scope and navigator above can change the answer: a nested navigator inside an
    // application page inside the main window's navigator.
    for (const QWidget *widget = _watched; widget; widget = widget->parentWidget()) {
        // The walk starts at the watched widget itself, so a scope attached to it counts, but if
        // it is a navigator its own page changes are not listened to.
        if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(widget)); navigator && widget != _watched) {
            _connections.push_back(connect(navigator, &Navigator::changed, this, &VisibilityWatch::check));
        }
        if (auto *appScope = scope::attached<AppNavigationScope>(widget)) {
            _connections.push_back(connect(appScope, &AppNavigationScope::changed, this, &VisibilityWatch::check));
        }
    }
}

void VisibilityWatch::check() {
    const bool now = app_navigation::appPageVisible(_watched);
    if (now == _visible) return;
    _visible = now;
    Q_EMIT visibilityChanged(now);
}

PersistentAppNavigator::PersistentAppNavigator(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _stack(new QStackedLayout(this)) {
    _stack->setContentsMargins(0, 0, 0, 0);
    auto *watch = new VisibilityWatch(this);
    // The main window's own route being covered or uncovered changes every key's `current`.
    connect(watch, &VisibilityWatch::visibilityChanged, this, [this] { updateScopes(); });
}

void PersistentAppNavigator::setActiveKey(const QString &key) {
    _activeKey = key;
    // A key without a builder gets an empty widget as its root page. That page then stays, because
    // the builder is read only when the layer is made.
    if (!layerOf(key)) {
        const auto builder = _builders.value(key);
        auto *host = new QWidget(this);
        auto *layout = new QStackedLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator(builder ? builder() : new QWidget, host);
        navigator->root()->setObjectName(key + QStringLiteral("-root"));
        layout->addWidget(navigator);
        // Starts with default values (not active); the updateScopes call at the end fills in the
        // real flags and callbacks.
        auto *layerScope = AppNavigationScope::install(host, {});
        _layers.push_back({key, host, navigator, layerScope});
        _stack->addWidget(host);
        // The key is captured by value and looked up again later: a pointer to the Layer would
        // dangle once the vector grows.
        connect(navigator, &Navigator::changed, this, [this, key] { navigatorChanged(key); });
    }
    // Only the active key's layer is shown: hidden layers keep their pages but take no focus, no
    // input and are not painted.
    _stack->setCurrentWidget(layerOf(key)->host);
    updateScopes();
}

Navigator *PersistentAppNavigator::current() const {
    const Layer *layer = layerOf(_activeKey);
    return layer ? layer->navigator : nullptr;
}

Navigator *PersistentAppNavigator::navigatorOf(const QString &key) const {
    const Layer *layer = layerOf(key);
    return layer ? layer->navigator : nullptr;
}

QStringList PersistentAppNavigator::keys() const {
    QStringList result;
    for (const auto &layer : _layers) result << layer.key;
    return result;
}

bool PersistentAppNavigator::maybePop() {
    Navigator *navigator = current();
    // Depth 1 is the root page alone, which is never popped.
    return navigator && navigator->depth() > 1 && navigator->pop();
}

// With two pages open, a back request pops one, even at the landing page. With only the root left,
// it returns false at the landing page and calls the back callback under any other key.
bool PersistentAppNavigator::handleBack() {
    // A key whose navigator has not signalled a change yet has no entry and counts as unable to
    // pop.
    const bool activeCanPop = _canPop.value(_activeKey, false);
    if (_atLanding && !activeCanPop) return false; // the back request may leave the window
    if (activeCanPop) {
        maybePop();
    } else {
        _options.back();
    }
    return true;
}

PersistentAppNavigator::Layer *PersistentAppNavigator::layerOf(const QString &key) {
    for (auto &layer : _layers) {
        if (layer.key == key) return &layer;
    }
    return nullptr;
}

const PersistentAppNavigator::Layer *PersistentAppNavigator::layerOf(const QString &key) const {
    return const_cast<PersistentAppNavigator *>(this)->layerOf(key);
}

bool PersistentAppNavigator::mainWindowCurrent() const {
    Navigator *outer = Navigator::of(this);
    if (!outer) return true;
    QWidget *page = outer->pageOf(this);
    // Without an outer navigator, or outside its pages, nothing can cover the window, so it counts
    // as current.
    return !page || outer->isCurrent(page);
}

void PersistentAppNavigator::updateScopes() {
    const bool current = mainWindowCurrent();
    for (auto &layer : _layers) {
        layer.scope->update({.active = layer.key == _activeKey,
                             .current = current,
                             .backToApp = _options.back,
                             .openForwardedChat = _options.openForwardedChat});
    }
}

void PersistentAppNavigator::navigatorChanged(const QString &key) {
    const Layer *layer = layerOf(key);
    if (!layer) return;
    const bool canPop = layer->navigator->depth() > 1;
    _canPop[key] = canPop;
    // Reported on every navigator change, even when the flag is the same: going from depth 2 to 3
    // sends true again.
    if (_options.canPopChanged) _options.canPopChanged(key, canPop);
}
