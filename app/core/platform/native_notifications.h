#pragma once
// The operating system's notifications of the application: chat messages (with a reply box),
// workspace activity, approval updates and incoming calls, and the removal of a shown one.
//
// What each notification shows, which id and payload it carries and which actions it offers is
// decided here, as a plain Toast value; a ToastService hands toasts to the platform (the desktop's
// notification service over D-Bus on Linux, the toast service on Windows) and reports the user's
// responses. The notification hub decides when to raise which notification and handles responses.
//
// The background handlers at the end serve the phone path: entry points that run without the user
// interface when the user acts on a notification while the application is not running. They find
// the account of the payload from what the device stored, then mark a conversation read, send a
// reply, decline a call, or leave the action for the next start. The desktop never registers them.

#include "core/base/clock.h"
#include "core/base/json.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Credentials;
class NotificationTarget;
class Store;

namespace native_notifications {

// Platform preferences written by the background handlers (not under an account prefix), each
// holding the JSON text of a notification payload; the hub takes them up at its next start.
inline constexpr auto kPendingNotificationKey = "orvel.pending-notification";
inline constexpr auto kPendingCallKey = "orvel.pending-call";

// The user's settings, in the platform preferences: notifications on when "true" (the hub decides
// what an absent key means); preview and sound on unless "false".
inline constexpr auto kNotificationsKey = "orvel.notifications";
inline constexpr auto kPreviewKey = "orvel.notification-preview";
inline constexpr auto kSoundKey = "orvel.notification-sound";

// Action and input ids the responses carry.
inline constexpr auto kReplyAction = "reply";
inline constexpr auto kReadAction = "read";
inline constexpr auto kAnswerAction = "answer";
inline constexpr auto kDeclineAction = "decline";

// Phone channel bases.
inline constexpr auto kMessagesChannel = "orvel_messages";
inline constexpr auto kActivityChannel = "orvel_activity";
inline constexpr auto kApprovalsChannel = "orvel_approvals";

// The id of the notification for a key text: 32-bit FNV-1a of its UTF-8 bytes, keeping the low 31
// bits after each step, so ids are never negative and the same key always gives the same id.
int32_t notificationId(const QString &key);

// A button of a notification. Every action of this client brings the application to the front
// and dismisses the notification.
struct ToastAction {
    QString id; // the argument the response carries
    QString label;
};

// A text box inside the notification, submitted by the action whose id it shares.
struct ToastInput {
    QString id;
    QString placeholder;
};

enum class ToastScenario { Default, IncomingCall };

// A sound chosen for the notification.
struct ToastAudio {
    QString source;
    bool silent = false;
    bool loop = false;
};

struct Toast {
    int32_t id = 0;
    QString title;
    QString body;
    // The JSON text handed back with every response.
    QString payload;
    std::optional<ToastInput> input;
    QList<ToastAction> actions;
    ToastScenario scenario = ToastScenario::Default;
    // The user's sound setting, for notifications without audio of their own.
    bool sound = true;
    std::optional<ToastAudio> audio;
    // The phone notification channel; worked out everywhere, used only on phones.
    QString channelId;
};

// What the user did with a notification.
struct NotificationResponse {
    // None for a plain click on the notification.
    std::optional<QString> actionId;
    // The text typed into the reply box, when the service reports it as input text.
    std::optional<QString> input;
    // Further values the service reports; a reply may come as its entry "reply".
    Json data = Json::object();
    // The notification's payload text.
    std::optional<QString> payload;
};
using ResponseHandler = std::function<void(const NotificationResponse &response)>;

// The typed text of a response: its input text, else the "reply" entry of its data map.
QString responseText(const NotificationResponse &response);

// How the application is known to the platform's notification service.
struct PlatformSettings {
    QString displayName;
    QString applicationId;
    // The class the Windows toast service activates for a click or an action.
    QString activatorClassId;
};
// Windows: the display name, application id and fixed activator class id; elsewhere the service's
// defaults (all empty).
PlatformSettings platformSettings();

// The platform's notification service.
class ToastService {
public:
    virtual ~ToastService() = default;
    // Responses to the notifications raised from now on go to the handler (none: dropped).
    virtual QCoro::Task<> initialize(PlatformSettings settings, ResponseHandler onResponse) = 0;
    // Shows the toast; a toast shown earlier with the same id is replaced.
    virtual QCoro::Task<> show(Toast toast) = 0;
    // Removes the toast with that id, when it is shown.
    virtual QCoro::Task<> cancel(int32_t id) = 0;
    // Removes every toast this process raised.
    virtual QCoro::Task<> cancelAll() = 0;
};

// The process-wide service, made on first use: on Linux the desktop's notification service on the
// session bus.
ToastService &localNotifications();

struct ConfigureOptions {
    ResponseHandler onResponse{};
};

// Initialises the service with the platform settings and the response handler. The hub calls it
// once at its start; the phone push handler calls it without a handler.
QCoro::Task<> configureLocalNotifications(ConfigureOptions options, ToastService &service = localNotifications());

// The toasts, built from a payload; none when the payload gives no suitable target.
std::optional<Toast> chatToast(const Json &payload, bool preview, bool sound);
// An approval target is built as an approval toast.
std::optional<Toast> activityToast(const Json &payload, bool preview, bool sound);
std::optional<Toast> approvalToast(const Json &payload, bool preview, bool sound);
std::optional<Toast> incomingCallToast(const Json &payload);

// Each shows its toast, or does nothing when the payload gives none.
QCoro::Task<> showChatNotification(Json payload, bool preview, bool sound,
                                   ToastService &service = localNotifications());
QCoro::Task<> showActivityNotification(Json payload, bool preview, bool sound,
                                       ToastService &service = localNotifications());
QCoro::Task<> showApprovalNotification(Json payload, bool preview, bool sound,
                                       ToastService &service = localNotifications());
QCoro::Task<> showIncomingCallNotification(Json payload, ToastService &service = localNotifications());

// The notification id of a call: the id of "call:" followed by the target's call key.
int32_t callNotificationId(const NotificationTarget &target);
QCoro::Task<> dismissIncomingCallNotification(int32_t id, ToastService &service = localNotifications());
// Removes every notification the process raised (notifications switched off).
QCoro::Task<> cancelAllNotifications(ToastService &service = localNotifications());

// --- the background path -------------------------------------------------------------------

// What a background handler reaches on the device. Empty members stand for the platform's own:
// the preferences file opened afresh, the operating system's credential store, the system clock.
struct BackgroundEnvironment {
    // Opens the platform preferences again from disk (another instance may have written them).
    std::function<QCoro::Task<std::shared_ptr<Store>>()> openPreferences{};
    std::shared_ptr<Credentials> credentials{};
    Clock *clock = nullptr;

    // The clock given, else the system's.
    Clock &clockOrSystem() const;
    // The preferences opened again with openPreferences, else the platform's own.
    QCoro::Task<std::shared_ptr<Store>> reopenPreferences() const;
};

// The context a background handler works in. The caller closes the client when done.
struct BackgroundAccount {
    std::unique_ptr<ApiClient> client;
    // The saved account record ("id", "base", "me").
    Json record;
    std::shared_ptr<Store> preferences;
};

// The signed-in account of the payload with its device token; none when the payload gives no
// target, no saved account matches or its token is missing.
QCoro::Task<std::optional<BackgroundAccount>> backgroundAccount(Json payload, BackgroundEnvironment environment = {});

// A response while the application is not running. Every failure is dropped.
QCoro::Task<> notificationActionBackground(NotificationResponse response, BackgroundEnvironment environment = {});

// "read" marks the payload's conversation read; "reply" stores the trimmed text as a queued reply
// under the account, posts it and removes it once posted. Failures are dropped; a reply whose
// post failed stays stored for the signed-in session to send.
QCoro::Task<> handleBackgroundNotificationAction(Json payload, QString action, QString text,
                                                 BackgroundEnvironment environment = {});

} // namespace native_notifications
