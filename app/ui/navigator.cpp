/*
 * Keeps a vector of pages in step with a stacked layout and pairs each page with a completer for
 * whoever opened it. A push adds to both and returns the completer's future; a pop, a deletion
 * from outside or the end of the navigator completes it, with an empty value unless a pop carried
 * one. The last entry is the page on show, and showTop() brings the layout in line after each
 * change. Modal sheets are tracked beside the pages and do not alter the stack.
 */
#include "ui/navigator.h"

#include "ui/scope.h"

#include <QStackedLayout>

Navigator::Navigator(QWidget *root, QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {
    _stack->setContentsMargins(0, 0, 0, 0);
    if (root) {
        // The root has no one awaiting it.
        _pages.push_back({root, std::make_shared<async::Completer<std::any>>()});
        connect(root, &QObject::destroyed, this, &Navigator::pageDestroyed);
        _stack->addWidget(root);
        showTop();
    }
}

Navigator::~Navigator() {
    // Whoever still awaits a page hears that it is gone.
    for (auto &entry : _pages) {
        // The base class deletes the child pages after the members here are gone, so
        // pageDestroyed() must no longer be reachable by then.
        if (entry.page) disconnect(entry.page, nullptr, this, nullptr);
        entry.result->complete(std::any());
    }
}

Navigator *Navigator::of(const QWidget *context) { return scope::ancestor<Navigator>(context); }

Navigator *Navigator::rootOf(const QWidget *context) {
    Navigator *outermost = nullptr;
    const QWidget *window = context ? context->window() : nullptr;
    // Climbs from the context to its window and keeps overwriting the match, so the last one found
    // is the outermost; the context itself is not counted.
    for (const QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(widget)); navigator && navigator != context) {
            outermost = navigator;
        }
        if (widget == window) break;
    }
    // From the window itself: the navigator that fills it.
    if (!outermost && window) outermost = window->findChild<Navigator *>(QString(), Qt::FindDirectChildrenOnly);
    return outermost;
}

QCoro::Task<std::any> Navigator::pushPage(QWidget *page) {
    auto completer = std::make_shared<async::Completer<std::any>>();
    _pages.push_back({page, completer});
    connect(page, &QObject::destroyed, this, &Navigator::pageDestroyed);
    _stack->addWidget(page);
    showTop();
    Q_EMIT changed();
    return completer->future();
}

bool Navigator::canPop() const { return _pages.size() > 1 || (_pages.size() == 1 && _rootPop); }

bool Navigator::pop(std::any result) {
    if (!canPop()) return false;
    if (_popGuard && !_popGuard()) return false;
    // With one page left the handler decides the outcome: no entry is removed and changed() is not
    // emitted here.
    if (_pages.size() == 1) return _rootPop(std::move(result));
    removeEntry(_pages.size() - 1, std::move(result));
    Q_EMIT changed();
    return true;
}

void Navigator::popUntil(QWidget *page) {
    if (!contains(page)) return;
    bool popped = false;
    // The guard is not asked, and skipped pages complete empty. With pages A, B, C, popUntil(A)
    // removes C, then B, and emits changed() once.
    while (_pages.size() > 1 && _pages.back().page != page) {
        removeEntry(_pages.size() - 1, std::any());
        popped = true;
    }
    if (popped) Q_EMIT changed();
}

bool Navigator::replace(QWidget *page, QWidget *with) {
    if (!page || !with || page == with) return false;
    for (auto &entry : _pages) {
        if (entry.page != page) continue;
        disconnect(page, nullptr, this, nullptr);
        // The entry keeps its completer, so the new page inherits the waiting caller. The layout's
        // order may now differ from _pages, which does not matter because showTop() selects by
        // widget.
        entry.page = with;
        connect(with, &QObject::destroyed, this, &Navigator::pageDestroyed);
        _stack->addWidget(with);
        _stack->removeWidget(page);
        page->hide();
        page->deleteLater();
        showTop();
        Q_EMIT changed();
        return true;
    }
    return false;
}

QWidget *Navigator::top() const { return _pages.empty() ? nullptr : _pages.back().page.data(); }
QWidget *Navigator::root() const { return _pages.empty() ? nullptr : _pages.front().page.data(); }

bool Navigator::contains(const QWidget *page) const {
    if (!page) return false;
    for (const auto &entry : _pages) {
        if (entry.page == page) return true;
    }
    return false;
}

QWidget *Navigator::pageOf(const QWidget *context) const {
    for (const QWidget *widget = context; widget; widget = widget->parentWidget()) {
        // The layout makes pages direct children, so the climb ends there. A context in a nested
        // navigator yields the outer page around it.
        if (widget->parentWidget() == this) return contains(widget) ? const_cast<QWidget *>(widget) : nullptr;
    }
    return nullptr;
}

bool Navigator::isCurrent(const QWidget *page) const { return page && page == top() && !hasModal(); }

void Navigator::addModal(QObject *sheet) {
    _modals.emplace_back(sheet);
    // A widget announces its destruction before its weak pointers are cleared: compare addresses.
    connect(sheet, &QObject::destroyed, this, [this](QObject *gone) {
        std::erase_if(_modals, [gone](const QPointer<QObject> &modal) { return modal.isNull() || modal.data() == gone; });
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

// Completes last, so the awaiting code finds the page already off the stack. Deletion is deferred
// because the pop may come from the page's own handler.
void Navigator::removeEntry(size_t index, std::any result) {
    Entry entry = _pages[index];
    _pages.erase(_pages.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.page) {
        disconnect(entry.page, nullptr, this, nullptr);
        _stack->removeWidget(entry.page);
        entry.page->hide();
        entry.page->deleteLater();
    }
    showTop();
    entry.result->complete(std::move(result));
}

void Navigator::pageDestroyed(QObject *page) {
    for (size_t i = 0; i < _pages.size(); ++i) {
        if (_pages[i].page.isNull() || _pages[i].page.data() == page) {
            auto result = _pages[i].result;
            _pages.erase(_pages.begin() + static_cast<std::ptrdiff_t>(i));
            result->complete(std::any());
            showTop();
            Q_EMIT changed();
            return;
        }
    }
}

void Navigator::showTop() {
    if (QWidget *page = top()) _stack->setCurrentWidget(page);
}
