#pragma once
// A stack of pages. push() shows a page on top and completes, once the page is popped, with the
// value it was popped with: screens open a picker or an editor and await its answer in one line.
// Only the top page is shown; the pages below stay alive with their state. A navigator's root page
// is never popped, except in a modal sheet, where popping the root closes the sheet.

#include "core/base/async.h"

#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QStackedLayout;

class Navigator : public QWidget {
    Q_OBJECT
public:
    // A navigator showing `root` (which it takes); root may be null for an empty navigator.
    explicit Navigator(QWidget *root = nullptr, QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator enclosing the context (the context itself is not counted).
    static Navigator *of(const QWidget *context);
    // The outermost navigator of the context's window, above which modal sheets count.
    static Navigator *rootOf(const QWidget *context);

    // Shows the page on top (the navigator takes it) and completes with the value it is popped
    // with; empty when popped without a value, removed, deleted, or when the navigator goes away.
    QCoro::Task<std::any> pushPage(QWidget *page);
    template <typename T> QCoro::Task<std::optional<T>> push(QWidget *page) { return typed<T>(pushPage(page)); }

    // Whether a pop would remove a page (or close the modal sheet this navigator fills).
    bool canPop() const;
    // Pops the top page with a result, as a back request would; false when nothing was popped
    // (the root of a plain navigator, or a guard refused, e.g. a modal sheet while it is busy).
    bool pop(std::any result = {});
    // Pops pages until `page` is on top; nothing happens when the page is not in this navigator.
    void popUntil(QWidget *page);
    // Puts `with` (which it takes) in the place of `page`, which is deleted later; whoever awaits
    // `page` now awaits `with`. False, taking nothing, when the page is not in this navigator.
    bool replace(QWidget *page, QWidget *with);

    int depth() const { return static_cast<int>(_pages.size()); }
    QWidget *top() const;
    QWidget *root() const;
    // Whether the page is in this navigator's stack (a route that is still active).
    bool contains(const QWidget *page) const;
    // The page of this navigator that holds the context, or null.
    QWidget *pageOf(const QWidget *context) const;
    // Whether the page is the top one and no modal sheet covers it.
    bool isCurrent(const QWidget *page) const;

    // Modal sheets opened over this navigator's window count as routes above its pages.
    void addModal(QObject *sheet);
    bool hasModal() const { return !_modals.empty(); }

    // What popping the root does (a modal sheet closes itself); without it the root stays.
    void setRootPop(std::function<bool(std::any)> handler) { _rootPop = std::move(handler); }
    // Asked before any pop; returning false refuses it.
    void setPopGuard(std::function<bool()> guard) { _popGuard = std::move(guard); }

Q_SIGNALS:
    // The stack changed: a page was pushed or popped, a modal opened or closed.
    void changed();

private:
    struct Entry {
        QPointer<QWidget> page;
        std::shared_ptr<async::Completer<std::any>> result;
    };

    template <typename T> static QCoro::Task<std::optional<T>> typed(QCoro::Task<std::any> task) {
        std::any value = co_await std::move(task);
        if (auto *typedValue = std::any_cast<T>(&value)) co_return *typedValue;
        co_return std::nullopt;
    }

    void removeEntry(size_t index, std::any result);
    void pageDestroyed(QObject *page);
    void showTop();

    QStackedLayout *_stack;
    std::vector<Entry> _pages;
    std::vector<QPointer<QObject>> _modals;
    std::function<bool(std::any)> _rootPop;
    std::function<bool()> _popGuard;
};
