#pragma once
// The persistent application navigator of the main window: one nested navigator per page or
// application key, made the first time the key is shown and kept while the main window lives.
// Hidden keys stay alive but are switched off (not painted, no focus, no input), so a user who
// comes back finds the page as it was. AppNavigationScope tells every screen inside whether its
// key is the one shown, and app_navigation::appPageVisible whether the screen is really on screen.

#include "core/base/json.h"
#include "ui/callback.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class Navigator;
class QStackedLayout;

// The scope around one key's navigator.
class AppNavigationScope : public QObject {
    Q_OBJECT
public:
    struct Values {
        bool active = false;  // this key is the one shown
        bool current = true;  // nothing (a modal sheet, a full-window page) covers the main window
        Callback<> backToApp = {};
        Callback<const Json &> openForwardedChat = {};

        friend bool operator==(const Values &, const Values &) = default;
    };

    // Attaches a scope to the host (a key's layer).
    static AppNavigationScope *install(QWidget *host, Values values);
    // The nearest enclosing scope, or null outside any persistent navigator. Dependents connect
    // to changed().
    static AppNavigationScope *maybeOf(const QWidget *context);

    const Values &values() const { return _values; }
    bool active() const { return _values.active; }
    bool current() const { return _values.current; }
    void backToApp() const { _values.backToApp(); }
    void openForwardedChat(const Json &conversation) const { _values.openForwardedChat(conversation); }

    // Replaces the values; dependents hear of it only when a flag or a callback differs.
    void update(Values values);

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    Values _values;
};

namespace app_navigation {

// Whether the view is on screen: false inside a key that is not shown or whose main window is
// covered, false under another page of its own navigator; true otherwise (also outside any
// persistent navigator and outside any navigator).
bool appPageVisible(const QWidget *context);

} // namespace app_navigation

// Tells a widget whenever the answer of appPageVisible may have changed: when it is shown or
// hidden, when it moves, when its scope changes and when its navigators push, pop or are covered.
class VisibilityWatch : public QObject {
    Q_OBJECT
public:
    explicit VisibilityWatch(QWidget *watched);
    bool visible() const { return _visible; }

Q_SIGNALS:
    // The answer changed.
    void visibilityChanged(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resubscribe();
    void check();

    QWidget *_watched;
    bool _visible = true;
    std::vector<QMetaObject::Connection> _connections;
};

class PersistentAppNavigator : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget *()>;

    struct Options {
        Callback<> back = {}; // the main window's backToApp
        // (key, whether its navigator can pop)
        std::function<void(const QString &, bool)> canPopChanged = {};
        Callback<const Json &> openForwardedChat = {};
    };

    explicit PersistentAppNavigator(Options options, QWidget *parent = nullptr);

    // Shows the key; its navigator is made on first use from its builder, which must be known.
    void setActiveKey(const QString &key);
    QString activeKey() const { return _activeKey; }
    // Builders of the keys' root pages; every key ever shown must keep its builder.
    void setPageBuilder(const QString &key, PageBuilder builder) { _builders[key] = std::move(builder); }
    // Whether the active key is the main window's landing page.
    void setAtLanding(bool atLanding) { _atLanding = atLanding; }

    // The navigator of the active key, or null when it does not exist yet.
    Navigator *current() const;
    Navigator *navigatorOf(const QString &key) const;
    // Keys in the order they were first shown.
    QStringList keys() const;

    // Asks the active key's navigator to pop its top page as a back request would.
    bool maybePop();
    // A system back request: true when handled here, false when it may leave the window (only at
    // the landing page's root).
    bool handleBack();

private:
    struct Layer {
        QString key;
        QWidget *host;
        Navigator *navigator;
        AppNavigationScope *scope;
    };

    Layer *layerOf(const QString &key);
    const Layer *layerOf(const QString &key) const;
    void updateScopes();
    void navigatorChanged(const QString &key);
    bool mainWindowCurrent() const;

    Options _options;
    QString _activeKey;
    bool _atLanding = false;
    QMap<QString, PageBuilder> _builders;
    std::vector<Layer> _layers;
    QMap<QString, bool> _canPop;
    QStackedLayout *_stack;
    QPointer<Navigator> _outer;
};
