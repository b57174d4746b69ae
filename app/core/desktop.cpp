/*
 * Keeps a guarded pointer to the window passed to initialize(), which show() later shows and
 * activates; before that, or once the window is destroyed, show() does nothing.
 */
#include "desktop.h"

#include "desktop_updates.h"
#include "storage.h"

namespace desktop {

bool isDesktop() { return true; }

} // namespace desktop

DesktopHost::DesktopHost(Store &store, QObject *parent)
    : QObject(parent), _store(store), _updates(std::make_unique<DesktopUpdates>()) {}

// Defined here, where DesktopUpdates is a complete type, because the unique_ptr member must delete
// it.
DesktopHost::~DesktopHost() = default;

QCoro::Task<> DesktopHost::initialize(QWidget *window) {
    _window = window;
    if (_window) _window->show();
    co_return;
}

QCoro::Task<> DesktopHost::show() {
    if (_window) {
        _window->show();
        _window->activateWindow();
    }
    co_return;
}

void DesktopHost::updateUnread(const Json &) {}

void DesktopHost::resetAccount() { onOpenConversation = {}; }

QCoro::Task<> DesktopHost::restoreBounds() { co_return; }

QCoro::Task<> DesktopHost::saveBounds() { co_return; }

void DesktopHost::saveBoundsSoon() {}
