#pragma once
// The phone path of notifications: push messages, incoming calls on the operating system's call
// screen, and what passes between the background handlers and the next start of the application.
//
// The same code runs on the desktop, where mobile_push::mobilePlatform() is false: MobilePush does
// nothing there and the background entry points are never registered. The platform push service,
// the call screen and the native channel "co.sevrand.orvel/native" are reached through the small
// interfaces below; the desktop has none of them.

#include "core/base/json.h"
#include "core/platform/native_notifications.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

class NotificationTarget;
class Store;

namespace mobile_push {

inline constexpr auto kNativeChannel = "co.sevrand.orvel/native";
inline constexpr auto kTokenMethod = "apnsToken";
// Platform preferences (not under an account prefix).
inline constexpr auto kNativeCallPrefix = "orvel.native-call:";
inline constexpr auto kActiveMeetingKey = "orvel.active-meeting";
// The name space of call-screen ids (the URL name space of UUID version 5).
inline constexpr auto kCallIdNamespace = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
// The "type" in the extra of a calendar meeting held on the call screen.
inline constexpr auto kMeetingType = "calendar.meeting";
inline constexpr int kRingingMs = 45000;
inline constexpr int kMeetingLeaseSeconds = 86400;

// True only on Android and iOS.
bool mobilePlatform();

// Calls a method of the native channel with its arguments and gives the reply.
using Channel = std::function<QCoro::Task<Json>(QString method, Json arguments)>;

// One event of the call screen.
struct CallEvent {
    enum class Kind { Incoming, Started, Accepted, Declined, Ended, Timeout, Mute, Hold, VoipTokenUpdated, Other };
    Kind kind = Kind::Other;
    // The call's parameters, for the events that carry them.
    std::optional<Json> params{};
    // The call-screen id, which every event names.
    QString id{};
};

// The operating system's call screen.
class CallScreen {
public:
    using Handler = std::function<void(const CallEvent &event)>;
    virtual ~CallScreen() = default;
    virtual QCoro::Task<> showIncoming(Json params) = 0;
    virtual QCoro::Task<> end(QString id) = 0;
    // The calls it holds now, each a map of parameters with "id" and "extra".
    virtual QCoro::Task<Json> activeCalls() = 0;
    // Its voice-call push token, none when it has none.
    virtual QCoro::Task<std::optional<QString>> voipToken() = 0;
    // Events go to the handler until unsubscribed.
    virtual int subscribe(Handler handler) = 0;
    virtual void unsubscribe(int subscription) = 0;
};

// What the background entry points reach. The desktop has no call screen.
struct PhoneServices {
    native_notifications::BackgroundEnvironment environment{};
    CallScreen *callScreen = nullptr;
    // localNotifications() when none.
    native_notifications::ToastService *toasts = nullptr;
};

// The call-screen id of a call: UUID version 5 of its call key, the workspace id, the user id and
// the call id (0 when none) joined by ":".
QString nativeCallId(const NotificationTarget &target);

// The call screen's parameters for a call payload; none when the payload gives no target.
std::optional<Json> nativeCallParams(const Json &payload);

// Keeps a call's parameters for other processes: "orvel.native-call:" and the id.
QCoro::Task<> rememberNativeCall(Store &preferences, Json params);

// The parameters of the call an event is about: those the event carries (kept for later events),
// those kept for a time-out, mute or hold, which name only the id; none for other events.
QCoro::Task<std::optional<Json>> resolveEventCall(CallEvent event,
                                                  native_notifications::BackgroundEnvironment environment = {});

// The meeting held on the call screen, valid for a day.
QCoro::Task<> rememberMeetingLease(QString id, QString accountId, int64_t eventId,
                                   native_notifications::BackgroundEnvironment environment = {});
// Removes the lease only when it is that meeting's.
QCoro::Task<> clearMeetingLease(QString id, native_notifications::BackgroundEnvironment environment = {});
// Whether the leased meeting is on the call screen now; a lease that is not is removed.
QCoro::Task<bool> activeNativeMeeting(CallScreen *callScreen,
                                      native_notifications::BackgroundEnvironment environment = {});
// The lease has an id, has not expired and the call screen holds its meeting.
bool meetingLeaseIsActive(const Json &lease, const Json &activeCalls, qint64 nowMs);

// A push message as the push service hands it over.
struct PushMessage {
    Json data = Json::object();
    // The message's own visible notification, when it has one.
    bool hasNotification = false;
    std::optional<QString> title{};
    std::optional<QString> body{};
};

// The message's data with the title and body of its visible notification added when present.
Json firebaseData(const PushMessage &message);

// One push payload: ends or shows a call on the call screen, raises the notification the message
// does not show itself, and confirms the receipt to the workspace. Fails after closing its client.
QCoro::Task<> handleMobilePush(Json payload, bool hasOwnNotification, PhoneServices services = {});

// Background entry points run by the platform in a fresh process. Every failure is dropped.
QCoro::Task<> firebasePushBackground(PushMessage message, PhoneServices services = {});
QCoro::Task<> nativeCallBackground(CallEvent event, PhoneServices services = {});

} // namespace mobile_push

// Registration with the push service and the call screen, for the notification hub.
class MobilePush : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // Every call-screen event but a changed voice-call token.
        std::function<void(const mobile_push::CallEvent &event)> onCallEvent{};
        // Registers the tokens with the workspaces.
        std::function<QCoro::Task<>()> onTokens{};
        // The hub's receive and open operations, handed over with the others.
        std::function<QCoro::Task<>(Json payload)> receive{};
        std::function<void(Json payload)> open{};
    };
    struct Services {
        mobile_push::Channel channel{};
        mobile_push::CallScreen *callScreen = nullptr;
        // Whether this is a phone; tests of the phone path say so.
        bool mobile = mobile_push::mobilePlatform();
    };
    struct RefreshOptions {
        bool rethrowError = false;
    };

    explicit MobilePush(Handlers handlers, QObject *parent = nullptr);
    MobilePush(Handlers handlers, Services services, QObject *parent = nullptr);
    ~MobilePush() override;

    // Phones only: subscribes to the call screen the first time, then reads and registers the tokens.
    // A failure becomes the status text.
    QCoro::Task<> initialize();
    // Reads the push token and the voice-call token, then registers them.
    QCoro::Task<> refreshToken();
    QCoro::Task<> refreshToken(RefreshOptions options);
    // Cancels the call-screen subscriptions.
    QCoro::Task<> close();

    const std::optional<QString> &pushToken() const { return _pushToken; }
    const std::optional<QString> &voipToken() const { return _voipToken; }
    // Empty when the last registration worked.
    const QString &status() const { return _status; }
    bool started() const { return _started; }

private:
    Handlers _handlers;
    Services _services;
    std::vector<int> _subscriptions;
    std::optional<QString> _pushToken;
    std::optional<QString> _voipToken;
    QString _status;
    bool _started = false;
};
