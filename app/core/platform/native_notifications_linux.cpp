/*
 * Shows toasts through the freedesktop notification service on D-Bus and turns the server's
 * signals into NotificationResponse values. Two maps hold the state: _serverIds leads from a toast
 * id to the id the server gave, and _raised from that server id to what a response needs. show,
 * cancel and cancelAll go through the _operations queue, while signals act on the maps directly.
 * An entry leaves the maps before its notification is closed, so one notification yields at most
 * one response. Since the object can go away during a bus call, coroutines check a QPointer before
 * touching members again.
 */
#include "core/platform/native_notifications_linux.h"

#include "core/base/errors.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>

using native_notifications::NotificationResponse;
using native_notifications::Toast;
using native_notifications::ToastScenario;

namespace {

// The action key that the notification specification reserves for a click on the notification
// itself.
constexpr auto kDefaultAction = "default";
constexpr auto kInlineReplyAction = "inline-reply";
constexpr auto kActionsCapability = "actions";
constexpr auto kInlineReplyCapability = "inline-reply";

// Urgency levels of the notification service.
constexpr uchar kNormalUrgency = 1;
// Passed as a byte, the type the urgency hint has in the specification.
constexpr uchar kCriticalUrgency = 2;

QDBusMessage methodCall(const char *method) {
    return QDBusMessage::createMethodCall(QLatin1String(FreedesktopNotifications::kService),
                                          QLatin1String(FreedesktopNotifications::kPath),
                                          QLatin1String(FreedesktopNotifications::kInterface), QLatin1String(method));
}

// The reply, or a PlatformException with the bus's error.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message) {
    // Bus and message are parameters by value and stay in this coroutine's frame, so the caller's
    // object may go away while the reply is pending.
    const QDBusPendingCall pending = bus.asyncCall(message);
    QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw PlatformException(reply.errorName(), reply.errorMessage().isEmpty()
                                                       ? QStringLiteral("Notifications are unavailable.")
                                                       : reply.errorMessage());
    }
    co_return reply;
}

} // namespace

// Slots are matched by the signature text in SLOT, so a changed parameter type in a handler must
// be changed here and in the destructor as well.
FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus)) {
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString interface = QLatin1String(kInterface);
    // With the service's name given, the bus connection passes on only signals sent by the name's
    // owner: another client cannot act on our notifications by sending look-alike signals.
    _bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    _bus.connect(service, path, interface, QStringLiteral("NotificationReplied"), this,
                 SLOT(onNotificationReplied(uint, QString)));
    _bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

// Repeats the constructor's arguments exactly, because a disconnect has to name the same service,
// path, interface, signal and slot as its connect.
FreedesktopNotifications::~FreedesktopNotifications() {
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString interface = QLatin1String(kInterface);
    _bus.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
    _bus.disconnect(service, path, interface, QStringLiteral("NotificationReplied"), this,
                    SLOT(onNotificationReplied(uint, QString)));
    _bus.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
}

// Works on its own copy of the bus and touches no member, so it can finish after the notifier is
// gone. A reply without arguments gives an empty list, which means no buttons and no inline reply.
QCoro::Task<QStringList> FreedesktopNotifications::readCapabilities(QDBusConnection bus) {
    const QDBusMessage reply = co_await call(bus, methodCall("GetCapabilities"));
    co_return reply.arguments().value(0).toStringList();
}

QCoro::Task<> FreedesktopNotifications::initialize(native_notifications::PlatformSettings,
                                                   native_notifications::ResponseHandler onResponse) {
    // Set before the first await, so the handler is in place even when the server is slow or does
    // not answer.
    _onResponse = std::move(onResponse);
    QPointer self(this);
    try {
        QStringList capabilities = co_await readCapabilities(_bus);
        if (self) _capabilities = std::move(capabilities);
    } catch (...) {
        // No server yet: it is asked again when the first toast is shown.
    }
}

QCoro::Task<> FreedesktopNotifications::show(Toast toast) {
    QPointer<FreedesktopNotifications> self(this);
    // The operation may start after the notifier is gone; it then ends as a finished task.
    // Queueing matters because showNow reads the previous server id before its bus call and writes
    // the new one after it: two overlapping runs for one toast id would both start from the old
    // value.
    return _operations.enqueue([self, toast = std::move(toast)]() { return self ? self->showNow(toast) : async::done(); });
}

QCoro::Task<> FreedesktopNotifications::showNow(Toast toast) {
    QPointer self(this);
    if (!_capabilities) {
        // Runs only until a query has succeeded, as an empty list also counts as known. Unlike in
        // initialize, a failure here reaches the caller of show.
        QStringList capabilities = co_await readCapabilities(_bus);
        if (!self) co_return;
        _capabilities = std::move(capabilities);
    }
    const QStringList &capabilities = *_capabilities;
    const bool withActions = capabilities.contains(QLatin1String(kActionsCapability));
    const bool withInlineReply = capabilities.contains(QLatin1String(kInlineReplyCapability));

    // Filled in step with the action list, as it decides later which signals are accepted for this
    // notification.
    Raised raised;
    raised.toastId = toast.id;
    raised.payload = toast.payload;
    QStringList actions;
    QVariantMap hints;
    // The list is flat, with each id followed by its label. A chat toast gives default, Open,
    // inline-reply, Reply on a server with inline replies, and default, Open, reply, Reply on one
    // without.
    if (withActions) {
        // A click on the notification itself.
        actions << QLatin1String(kDefaultAction) << QStringLiteral("Open");
        for (const auto &action : toast.actions) {
            if (toast.input && toast.input->id == action.id) {
                raised.replyAction = action.id;
                if (withInlineReply) {
                    raised.inlineReply = true;
                    actions << QLatin1String(kInlineReplyAction) << action.label;
                    hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), toast.input->placeholder);
                    // Skips the ordinary entry, so the button appears once and its id is not
                    // accepted through ActionInvoked.
                    continue;
                }
            }
            raised.actions << action.id;
            actions << action.id << action.label;
        }
    }
    const bool incomingCall = toast.scenario == ToastScenario::IncomingCall;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(incomingCall ? kCriticalUrgency : kNormalUrgency));
    // Audio chosen for the toast decides alone; the user's sound setting counts only when there is
    // none.
    const bool silent = toast.audio ? toast.audio->silent : !toast.sound;
    if (silent) hints.insert(QStringLiteral("suppress-sound"), true);

    const auto previous = _serverIds.find(toast.id);
    // Zero asks the server for a new notification; another value names the one to replace.
    const uint replaces = previous == _serverIds.end() ? 0 : previous->second;
    QDBusMessage message = methodCall("Notify");
    message << QLatin1String(kApplicationName) << replaces << QString() << toast.title << toast.body << actions
            << hints
            // An incoming call stays until it is answered, declined or withdrawn.
            << (incomingCall ? 0 : -1);
    const QDBusMessage reply = co_await call(_bus, message);
    if (!self) co_return;
    const uint serverId = reply.arguments().value(0).toUInt();
    // The server never gives out id 0, so this also catches a reply with no arguments, whose value
    // converts to 0.
    if (serverId == 0)
        throw PlatformException(QStringLiteral("notify"), QStringLiteral("Notifications are unavailable."));
    // Suppose a toast was shown as 40. If the server answers 40 again, its entry is overwritten
    // below; if it answers 41, the entry for 40 must go, or a late signal for it would still be
    // answered.
    if (replaces != 0 && replaces != serverId) _raised.erase(replaces);
    _serverIds[toast.id] = serverId;
    _raised[serverId] = std::move(raised);
}

QCoro::Task<> FreedesktopNotifications::cancel(int32_t id) {
    QPointer<FreedesktopNotifications> self(this);
    return _operations.enqueue([self, id]() { return self ? self->cancelNow(id) : async::done(); });
}

QCoro::Task<> FreedesktopNotifications::cancelNow(int32_t id) {
    const auto found = _serverIds.find(id);
    // Unknown ids are ignored, such as those of toasts already closed or acted on.
    if (found == _serverIds.end()) co_return;
    const uint serverId = found->second;
    // Forgotten before the bus call, so a signal arriving while the server closes the notification
    // finds no entry.
    forget(serverId);
    const QList<uint> serverIds{serverId};
    co_await closeNow(serverIds);
}

QCoro::Task<> FreedesktopNotifications::cancelAll() {
    QPointer<FreedesktopNotifications> self(this);
    // The lambda is not itself a coroutine: it empties the maps in one go and returns the task of
    // closeNow, which has its own copy of the ids.
    return _operations.enqueue([self]() -> QCoro::Task<> {
        if (!self) return async::done();
        QList<uint> serverIds;
        for (const auto &[serverId, raised] : self->_raised)
            serverIds << serverId;
        self->_raised.clear();
        self->_serverIds.clear();
        return self->closeNow(serverIds);
    });
}

QCoro::Task<> FreedesktopNotifications::closeNow(QList<uint> serverIds) {
    // A copy: the closing goes on when the notifier is gone.
    const QDBusConnection bus = _bus;
    for (const uint serverId : serverIds) {
        QDBusMessage message = methodCall("CloseNotification");
        message << serverId;
        // Caught for each notification, so one that fails does not keep the rest from being
        // closed.
        try {
            co_await call(bus, message);
        } catch (...) {
            // The server answers with an error when the notification is already gone.
        }
    }
}

// Removes the entry from both maps and hands it back, or returns none for an unknown server id.
// The toast id's mapping goes only while it still points to this server id, so a newer
// notification for the same toast keeps its own.
std::optional<FreedesktopNotifications::Raised> FreedesktopNotifications::forget(uint serverId) {
    const auto found = _raised.find(serverId);
    if (found == _raised.end()) return std::nullopt;
    Raised raised = std::move(found->second);
    _raised.erase(found);
    const auto mapped = _serverIds.find(raised.toastId);
    if (mapped != _serverIds.end() && mapped->second == serverId) _serverIds.erase(mapped);
    return raised;
}

void FreedesktopNotifications::dismiss(uint serverId) {
    QDBusMessage message = methodCall("CloseNotification");
    message << serverId;
    // The reply is not awaited, so an error from the server has no effect here.
    _bus.asyncCall(message);
}

// Called with an entry already taken out of the maps, so the handler may change them freely.
void FreedesktopNotifications::respond(const Raised &raised, std::optional<QString> action,
                                       std::optional<QString> input) {
    if (!_onResponse) return;
    NotificationResponse response;
    response.actionId = std::move(action);
    response.input = std::move(input);
    response.payload = raised.payload;
    // The handler may show or cancel notifications, or drop this service: it runs last.
    const auto handler = _onResponse;
    handler(response);
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString &action) {
    const auto found = _raised.find(serverId);
    if (found == _raised.end()) return;
    const Raised &raised = found->second;
    std::optional<QString> responseAction;
    // The order of these checks matters. Without inline replies the reply id is also in
    // raised.actions, and reaching that check first would report a reply with no text instead of a
    // plain click.
    if (action == QLatin1String(kDefaultAction)) {
        responseAction = std::nullopt;
    } else if (!raised.replyAction.isEmpty() && !raised.inlineReply && action == raised.replyAction) {
        // Without an inline reply the "Reply" button opens the conversation to type in.
        responseAction = std::nullopt;
    } else if (raised.actions.contains(action)) {
        responseAction = action;
    } else {
        // Not an action this notification offered (the inline reply arrives as its own signal).
        return;
    }
    // Ends the use of the raised reference, which pointed into the map. The entry was found above
    // and nothing has run in between, so the result has a value.
    const auto acted = forget(serverId);
    dismiss(serverId);
    respond(*acted, std::move(responseAction), std::nullopt);
}

void FreedesktopNotifications::onNotificationReplied(uint serverId, const QString &text) {
    const auto found = _raised.find(serverId);
    // Text is accepted only for a notification that was offered with an inline reply.
    if (found == _raised.end() || !found->second.inlineReply) return;
    const auto acted = forget(serverId);
    dismiss(serverId);
    // Reports the toast's own action id, such as reply, rather than the server's inline-reply.
    respond(*acted, acted->replyAction, text);
}

void FreedesktopNotifications::onNotificationClosed(uint serverId, uint) {
    // No response is raised for a closed notification. After an expiry this clears the mapping, so
    // the next toast with that id asks for a new notification; after our own close the entry is
    // already gone and nothing happens.
    forget(serverId);
}
