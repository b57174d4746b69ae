#pragma once
// The application's side of the desktop window: the window's options and saved bounds, the tray
// icon and its menu, closing to the tray, quitting after pending work is flushed, focus reports,
// and the toast of new unread messages raised while the notification hub is not attached.

#include "json.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class DesktopUpdates;
class Store;

namespace desktop {

// True on every desktop build (Windows, macOS, Linux).
bool isDesktop();

} // namespace desktop

class DesktopHost : public QObject {
    Q_OBJECT
public:
    explicit DesktopHost(Store &store, QObject *parent = nullptr);
    ~DesktopHost() override;

    DesktopUpdates &updates() const { return *_updates; }

    // Takes charge of the top-level window: options, saved bounds, tray, prevent-close.
    QCoro::Task<> initialize(QWidget *window);
    // Shows the window (restoring it when minimised) and gives it the focus.
    QCoro::Task<> show();

    // The active account's conversation list ("id", "unread", "muted", "title").
    void updateUnread(const Json &conversations);
    // Forgets the unread baseline and the open-conversation callback.
    void resetAccount();

    QCoro::Task<> restoreBounds();
    QCoro::Task<> saveBounds();
    void saveBoundsSoon();

    bool focused() const { return _focused; }

    // Written by others (the notification hub, the main window, start-up).
    std::function<void()> onForeground;
    bool notificationsEnabled = false;
    bool hubAttached = false;
    std::function<void(int64_t conversationId)> onOpenConversation;
    std::function<QCoro::Task<>()> onQuit;

private:
    Store &_store;
    std::unique_ptr<DesktopUpdates> _updates;
    QPointer<QWidget> _window;
    bool _focused = true;
};
