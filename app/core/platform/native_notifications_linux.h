#pragma once
// Toasts on the Linux desktop: the desktop's notification service, org.freedesktop.Notifications
// on the session bus.
//
// The server numbers notifications itself, so each toast id is mapped to the server's id of its
// notification: showing a toast id again replaces that notification, cancelling it closes it.
// Actions are offered where the server advertises "actions"; the reply box becomes the server's
// inline reply where it advertises "inline-reply", and otherwise its "Reply" button opens the
// conversation (a response without an action). Signals are taken only from the owner of the
// service's name, and only for notifications this process raised and still shows: the signals go
// to every client of the bus, and another client's notification must never act here.

#include "core/base/async.h"
#include "core/platform/native_notifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <map>
#include <optional>

class FreedesktopNotifications final : public QObject, public native_notifications::ToastService {
    Q_OBJECT
public:
    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";
    static constexpr auto kInterface = "org.freedesktop.Notifications";
    // The name the notifications are raised under.
    static constexpr auto kApplicationName = "Orvel";

    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~FreedesktopNotifications() override;

    // Keeps the handler and asks the server what it offers; a server that does not answer is asked
    // again at the next toast.
    QCoro::Task<> initialize(native_notifications::PlatformSettings settings,
                             native_notifications::ResponseHandler onResponse) override;
    // Fails when the server refuses the notification or no server answers.
    QCoro::Task<> show(native_notifications::Toast toast) override;
    QCoro::Task<> cancel(int32_t id) override;
    QCoro::Task<> cancelAll() override;

    // The server's capabilities as last read; none before the first answer.
    const std::optional<QStringList> &capabilities() const { return _capabilities; }
    // How many notifications this process shows now.
    int shownCount() const { return static_cast<int>(_raised.size()); }

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString &action);
    void onNotificationReplied(uint serverId, const QString &text);
    void onNotificationClosed(uint serverId, uint reason);

private:
    // A notification this process raised and the server still shows.
    struct Raised {
        int32_t toastId = 0;
        QString payload;
        // The action ids offered as buttons (without "default").
        QStringList actions;
        // The reply box's action, when the toast has one.
        QString replyAction;
        // Whether the reply box is the server's inline reply; else its button opens the conversation.
        bool inlineReply = false;
    };

    QCoro::Task<> showNow(native_notifications::Toast toast);
    QCoro::Task<> cancelNow(int32_t id);
    QCoro::Task<> closeNow(QList<uint> serverIds);
    static QCoro::Task<QStringList> readCapabilities(QDBusConnection bus);
    // Forgets the notification and returns what it was.
    std::optional<Raised> forget(uint serverId);
    // Closes the notification on the server without waiting for the answer.
    void dismiss(uint serverId);
    void respond(const Raised &raised, std::optional<QString> action, std::optional<QString> input);

    QDBusConnection _bus;
    native_notifications::ResponseHandler _onResponse;
    std::optional<QStringList> _capabilities;
    // Toast id → the server's id of its notification, and the reverse with what was offered.
    std::map<int32_t, uint> _serverIds;
    std::map<uint, Raised> _raised;
    // Shows and removals in call order, so a replacement always knows the id it replaces.
    async::WriteChain _operations;
};
