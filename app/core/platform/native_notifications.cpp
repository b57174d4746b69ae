/*
 * Turns notification payloads into Toast values, hands them to a ToastService, and carries out the
 * user's response when no interface is running. A builder parses the payload into a
 * NotificationTarget, derives a numeric id from a key text and puts the target's data into the
 * toast as JSON. That text comes back in the response, so the background half can parse the same
 * target again, find its account in the stored registry and its token in the credentials, and make
 * a client for one request. Actions that need the interface are written to the preferences
 * instead.
 */
#include "core/platform/native_notifications.h"

#include "core/account/account_registry.h"
#include "core/account/chat_paths.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/platform/android_notification_sound.h"
#include "core/platform/native_notifications_linux.h"
#include "core/store/storage.h"

#include <QDateTime>
#include <QUuid>

namespace native_notifications {

namespace {

// The Windows toast service's registration of the application. The activator class id is fixed
// for good: the toast service finds the application by it.
constexpr auto kWindowsDisplayName = "Orvel";
constexpr auto kWindowsApplicationId = "Sevrand.Orvel";
constexpr auto kWindowsActivatorClassId = "{6F0A1C52-3B7E-4D89-A2C4-8E51D7B39F06}";
constexpr auto kWindowsDefaultSound = "ms-winsoundevent:Notification.Default";

// A payload text, or the fallback when the payload has none.
QString textOr(const Json &payload, std::string_view key, const QString &fallback) {
    const QString text = JsonValues(payload).text(key);
    // An entry that is present but empty takes the fallback too.
    return text.isEmpty() ? fallback : text;
}

// The text form shared by toast payloads and stored preferences; notificationActionBackground
// turns it back into JSON with json::decode.
QString payloadText(const Json &data) {
    return json::toQString(json::dump(data));
}

// A target with both an approval and an app counts as an approval, not as an application target.
bool isApplicationTarget(const NotificationTarget &target) {
    return !target.approval() && target.app().has_value();
}

// Both callers have already checked that the target holds an approval. The id comes from the
// payload's approval event key when there is one, else from the target key, so a later toast with
// the same key replaces the earlier one. Without preview, neither title nor body takes text from
// the payload.
Toast approvalToastOf(const Json &payload, const NotificationTarget &target, bool preview, bool sound) {
    const QString key = notification_target::approvalAlertEventKey(payload).value_or(target.key());
    Toast toast;
    toast.id = notificationId(key);
    toast.title = preview ? textOr(payload, "title", QStringLiteral("Approvals")) : QStringLiteral("Approvals");
    toast.body = preview ? textOr(payload, "body", QStringLiteral("An approval request has an update"))
                         : QStringLiteral("An approval request has an update");
    toast.payload = payloadText(target.data());
    toast.sound = sound;
    toast.channelId = android_notification_sound::alertChannelId(QLatin1String(kApprovalsChannel), sound);
    return toast;
}

// Returns a reference to the pointer itself, so that localNotifications can fill the slot on first
// use.
ToastService *&serviceSlot() {
    static ToastService *service = nullptr;
    return service;
}

// Credentials given by the environment are shared; otherwise each call makes a new
// KeychainCredentials on the environment's clock.
std::shared_ptr<Credentials> credentialsOf(const BackgroundEnvironment &environment) {
    if (environment.credentials) return environment.credentials;
    return std::make_shared<KeychainCredentials>(environment.clockOrSystem());
}

// Stores the payload for the hub's next start.
QCoro::Task<> storePending(const BackgroundEnvironment &environment, QString key, Json payload) {
    // The environment is only referenced across these awaits, so the caller must keep it alive
    // until the task ends. notificationActionBackground does, by awaiting the task with the
    // environment in its own frame.
    auto opening = environment.reopenPreferences();
    const std::shared_ptr<Store> preferences = co_await std::move(opening);
    auto writing = preferences->write(key, payloadText(payload));
    co_await std::move(writing);
}

// Always UTC with milliseconds, whatever the device's time zone: a clock at 0 gives
// "1970-01-01T00:00:00.000Z".
QString nowIso(const BackgroundEnvironment &environment) {
    return QDateTime::fromMSecsSinceEpoch(environment.clockOrSystem().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

// For "a" the basis 0x811c9dc5 is combined with 0x61 to 0x811c9da4, the multiplication gives
// 0xe40c292c, and dropping the top bit leaves 0x640c292c. Different keys can still meet in one id,
// since only 31 bits remain.
int32_t notificationId(const QString &key) {
    uint32_t hash = 0x811c9dc5u;
    for (const char byte : key.toUtf8()) {
        // The cast matters for bytes from 0x80 up: where char is signed they would extend to 32
        // bits and flip the upper bits as well.
        hash ^= static_cast<uint8_t>(byte);
        // Unsigned arithmetic wraps without undefined behaviour. The low 31 bits of a product
        // depend only on the low 31 bits of its factors, so masking in each step gives the same id
        // as masking once at the end.
        hash = (hash * 16777619u) & 0x7fffffffu;
    }
    // The empty key never takes a step, and the offset basis has its top bit set.
    return static_cast<int32_t>(hash & 0x7fffffffu);
}

// Input text that is present but empty still wins over the data entry.
QString responseText(const NotificationResponse &response) {
    if (response.input) return *response.input;
    return JsonValues(response.data).text(kReplyAction);
}

PlatformSettings platformSettings() {
#if defined(Q_OS_WIN)
    return {QLatin1String(kWindowsDisplayName), QLatin1String(kWindowsApplicationId),
            QLatin1String(kWindowsActivatorClassId)};
#else
    // Empty settings are enough for FreedesktopNotifications, whose initialize ignores them.
    return {};
#endif
}

ToastService &localNotifications() {
    auto &slot = serviceSlot();
    // Lives for the process, like the platform service it stands for.
    if (!slot) slot = new FreedesktopNotifications();
    return *slot;
}

QCoro::Task<> configureLocalNotifications(ConfigureOptions options, ToastService &service) {
    // An empty handler is passed on as it is; FreedesktopNotifications then drops the responses.
    auto initializing = service.initialize(platformSettings(), std::move(options.onResponse));
    co_await std::move(initializing);
}

std::optional<Toast> chatToast(const Json &payload, bool preview, bool sound) {
    const auto target = NotificationTarget::parse(payload);
    // Conversation ids count from 1. The background reply and read handling refuses lower ids too,
    // so a toast without one would offer a reply that leads nowhere.
    if (!target || target->conversationId() < 1) return std::nullopt;
    Toast toast;
    // Payloads whose targets have the same key share one notification, and the newest replaces the
    // one before.
    toast.id = notificationId(target->key());
    // The sender shows even without preview: it says no more than that someone wrote.
    toast.title = textOr(payload, "title", QStringLiteral("Orvel"));
    toast.body = preview ? textOr(payload, "body", QStringLiteral("New message")) : QStringLiteral("New message");
    toast.payload = payloadText(target->data());
    // Input and action must keep the same id: FreedesktopNotifications::showNow recognises the
    // reply button by that match and would otherwise treat it as an ordinary action.
    toast.input = ToastInput{QLatin1String(kReplyAction), QStringLiteral("Write a reply")};
    toast.actions = {{QLatin1String(kReplyAction), QStringLiteral("Reply")}};
    toast.sound = sound;
    toast.channelId = android_notification_sound::alertChannelId(QLatin1String(kMessagesChannel), sound);
    return toast;
}

std::optional<Toast> activityToast(const Json &payload, bool preview, bool sound) {
    const auto target = NotificationTarget::parse(payload);
    if (!target) return std::nullopt;
    // Approvals branch off before the application check, which would reject them.
    if (target->approval()) return approvalToastOf(payload, *target, preview, sound);
    if (!isApplicationTarget(*target)) return std::nullopt;
    // The event key, when the payload yields one, decides which earlier toast this one replaces;
    // otherwise updates with the same target key share a notification.
    const QString key = notification_target::activityAlertEventKey(payload).value_or(target->key());
    Toast toast;
    toast.id = notificationId(key);
    toast.title =
        preview ? textOr(payload, "title", QStringLiteral("Orvel activity")) : QStringLiteral("Orvel activity");
    toast.body = preview ? textOr(payload, "body", QStringLiteral("You have a workspace update"))
                         : QStringLiteral("You have a workspace update");
    toast.payload = payloadText(target->data());
    toast.sound = sound;
    toast.channelId = android_notification_sound::alertChannelId(QLatin1String(kActivityChannel), sound);
    return toast;
}

std::optional<Toast> approvalToast(const Json &payload, bool preview, bool sound) {
    const auto target = NotificationTarget::parse(payload);
    if (!target || !target->approval()) return std::nullopt;
    return approvalToastOf(payload, *target, preview, sound);
}

// Takes neither the preview nor the sound setting, so the payload's title shows whenever it has
// one.
std::optional<Toast> incomingCallToast(const Json &payload) {
    const auto target = NotificationTarget::parse(payload);
    if (!target || !target->callId()) return std::nullopt;
    Toast toast;
    toast.id = callNotificationId(*target);
    toast.title = textOr(payload, "title", QStringLiteral("Incoming call"));
    // A payload without a kind reads "Incoming Orvel audio call".
    toast.body =
        QStringLiteral("Incoming Orvel ") + textOr(payload, "kind", QStringLiteral("audio")) + QStringLiteral(" call");
    toast.scenario = ToastScenario::IncomingCall;
    toast.actions = {{QLatin1String(kAnswerAction), QStringLiteral("Answer")},
                     {QLatin1String(kDeclineAction), QStringLiteral("Decline")}};
    // The second value marks the audio as silent. FreedesktopNotifications lets this override the
    // toast's own sound flag, which is still true here, and asks the server to suppress the sound.
    toast.audio = ToastAudio{QLatin1String(kWindowsDefaultSound), true, false};
    // The kind is copied from the original payload onto the target's data, so that the text stored
    // when the user answers carries it as well.
    Json data = target->data();
    data["kind"] = JsonValues(payload).value("kind");
    toast.payload = payloadText(data);
    return toast;
}

namespace {

// The toast is taken by value so that it lives in the coroutine's frame while the service works.
// The service is only referenced and must outlive the task.
QCoro::Task<> showBuilt(std::optional<Toast> toast, ToastService &service) {
    if (!toast) co_return;
    auto showing = service.show(std::move(*toast));
    co_await std::move(showing);
}

} // namespace

// A plain function, not a coroutine: the toast is complete before the task is returned, so nothing
// refers to the payload afterwards. The three functions below work the same way.
QCoro::Task<> showChatNotification(Json payload, bool preview, bool sound, ToastService &service) {
    return showBuilt(chatToast(payload, preview, sound), service);
}

QCoro::Task<> showActivityNotification(Json payload, bool preview, bool sound, ToastService &service) {
    return showBuilt(activityToast(payload, preview, sound), service);
}

QCoro::Task<> showApprovalNotification(Json payload, bool preview, bool sound, ToastService &service) {
    return showBuilt(approvalToast(payload, preview, sound), service);
}

QCoro::Task<> showIncomingCallNotification(Json payload, ToastService &service) {
    return showBuilt(incomingCallToast(payload), service);
}

// incomingCallToast takes its id from here, so a caller holding only the call's target can work
// out the id to dismiss.
int32_t callNotificationId(const NotificationTarget &target) {
    return notificationId(QStringLiteral("call:") + target.callKey());
}

QCoro::Task<> dismissIncomingCallNotification(int32_t id, ToastService &service) {
    return service.cancel(id);
}

QCoro::Task<> cancelAllNotifications(ToastService &service) {
    return service.cancelAll();
}

// --- the background path -------------------------------------------------------------------

QCoro::Task<std::optional<BackgroundAccount>> backgroundAccount(Json payload, BackgroundEnvironment environment) {
    const auto target = NotificationTarget::parse(payload);
    if (!target) co_return std::nullopt;
    auto opening = environment.reopenPreferences();
    // Opened afresh for each lookup, and handed on in the result so that the caller writes to the
    // same store.
    std::shared_ptr<Store> preferences = co_await std::move(opening);
    auto reading = preferences->read(QLatin1String(account_registry::kRegistryKey));
    const std::optional<QString> registryText = co_await std::move(reading);
    const auto decoded = registryText ? json::decode(registryText->toUtf8()) : std::nullopt;
    // A missing or undecodable registry becomes an empty object, so the lookup below needs no case
    // of its own for it.
    const Json registry = decoded ? api::object(*decoded) : Json::object();
    auto record = target->account(JsonValues(registry).list("accounts"));
    if (!record) co_return std::nullopt;
    const QString id = JsonValues(*record).text("id");
    const auto credentials = credentialsOf(environment);
    // The token is kept apart from the registry, under the account record's id.
    auto tokenReading = credentials->read(id);
    const std::optional<QString> token = co_await std::move(tokenReading);
    if (!token) co_return std::nullopt;
    const QString base = api::normalizeWorkspace(JsonValues(*record).text("base"));
    BackgroundAccount account;
    account.client = std::make_unique<ApiClient>(base, token, ApiClientOptions{.clock = environment.clock});
    // The record is moved only now, after its id and base have been read from it.
    account.record = std::move(*record);
    account.preferences = std::move(preferences);
    co_return std::move(account);
}

// Decline is sent at once, reply and read are passed to handleBackgroundNotificationAction, and
// answer is stored as a pending call. Whatever is left is stored as a pending notification: a
// plain click, an unknown action, or an answer or decline whose target has no call id.
QCoro::Task<> notificationActionBackground(NotificationResponse response, BackgroundEnvironment environment) {
    try {
        const auto decoded = response.payload ? json::decode(response.payload->toUtf8()) : std::nullopt;
        const Json payload = decoded ? api::object(*decoded) : Json::object();
        const auto target = NotificationTarget::parse(payload);
        if (!target) co_return;
        // A plain click has no action id and becomes the empty text, which matches none of the
        // branches below.
        const QString action = response.actionId.value_or(QString());
        if (action == QLatin1String(kDeclineAction) && target->callId()) {
            auto finding = backgroundAccount(payload, environment);
            std::optional<BackgroundAccount> account = co_await std::move(finding);
            if (!account) co_return;
            const std::unique_ptr<ApiClient> client = std::move(account->client);
            // The inner catch swallows a failed decline so that the client is still closed; the
            // outer one would skip the close.
            try {
                auto declining = client->request(QStringLiteral("/api/v1/chat/calls/%1/decline").arg(*target->callId()),
                                                 {.method = QStringLiteral("POST")});
                co_await std::move(declining);
            } catch (...) {
            }
            client->close();
            co_return;
        }
        if (action == QLatin1String(kAnswerAction) && target->callId()) {
            // Nothing is sent from here for an answered call; the payload waits for the hub to
            // take it up.
            auto storing = storePending(environment, QLatin1String(kPendingCallKey), payload);
            co_await std::move(storing);
            co_return;
        }
        if (action == QLatin1String(kReplyAction) || action == QLatin1String(kReadAction)) {
            auto handling = handleBackgroundNotificationAction(payload, action, responseText(response), environment);
            co_await std::move(handling);
            co_return;
        }
        auto storing = storePending(environment, QLatin1String(kPendingNotificationKey), payload);
        co_await std::move(storing);
    } catch (...) {
        // Whatever was stored stays for the next start.
    }
}

QCoro::Task<> handleBackgroundNotificationAction(Json payload, QString action, QString text,
                                                 BackgroundEnvironment environment) {
    // Declared outside the try block so that the close at the end also runs after an exception.
    std::unique_ptr<ApiClient> client;
    try {
        auto finding = backgroundAccount(payload, environment);
        std::optional<BackgroundAccount> account = co_await std::move(finding);
        if (!account) co_return;
        client = std::move(account->client);
        const auto target = NotificationTarget::parse(payload);
        const int64_t conversationId = target ? target->conversationId() : 0;
        // The early return leaves the function before the final close, so the client is closed
        // here.
        if (conversationId < 1) {
            client->close();
            co_return;
        }
        if (action == QLatin1String(kReadAction)) {
            auto marking = client->request(chat_paths::conversation(conversationId, u"read"), {.method = QStringLiteral("POST")});
            co_await std::move(marking);
        } else if (action == QLatin1String(kReplyAction) && !text.trimmed().isEmpty()) {
            const QString body = text.trimmed();
            // One ref identifies the reply throughout: it ends the storage key, is saved in the
            // queued entry, and goes out as both client_ref and request id. A later resend can
            // therefore name the same reply.
            const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString key = session::keyPrefix(client->base(), target->toUserId()) +
                                QLatin1String(session::kNotificationReplyKey) + ref;
            Json queued = Json::object();
            queued["ref"] = json::fromQString(ref);
            queued["conversation_id"] = conversationId;
            if (target->parentMessageId()) queued["parent_id"] = *target->parentMessageId();
            queued["body"] = json::fromQString(body);
            queued["created_at"] = json::fromQString(nowIso(environment));
            // The order is store, post, remove. If the process ends or the post throws in between,
            // the stored entry remains; posting first could lose the text.
            auto storing = account->preferences->write(key, payloadText(queued));
            co_await std::move(storing);
            // A reply to a message within a thread goes to the parent's replies, any other to the
            // conversation's messages. With conversation 7 and parent 42 the text is posted under
            // message 42, while the queued entry records both ids.
            const QString path =
                target->parentMessageId()
                    ? chat_paths::message(*target->parentMessageId(), u"replies")
                    : chat_paths::conversation(conversationId, u"messages");
            Json message = {
                {"body", json::fromQString(body)}, {"client_ref", json::fromQString(ref)}, {"picked", Json::array()}};
            auto posting =
                client->request(path, {.method = QStringLiteral("POST"), .body = std::move(message), .requestId = ref});
            co_await std::move(posting);
            // Reached only when the post did not throw.
            auto removing = account->preferences->remove(key);
            co_await std::move(removing);
        }
    } catch (...) {
        // A reply not confirmed stays stored; the signed-in session sends it with the same ref.
    }
    // Null when no account was found or the lookup threw.
    if (client) client->close();
}

} // namespace native_notifications

// The clock is not owned, so one that is given must outlive the handlers using this environment.
Clock &native_notifications::BackgroundEnvironment::clockOrSystem() const { return clock ? *clock : Clock::system(); }

// A coroutine on a const member: the environment must stay alive until the task ends, because
// openPreferences belongs to it.
QCoro::Task<std::shared_ptr<Store>> native_notifications::BackgroundEnvironment::reopenPreferences() const {
    if (openPreferences) {
        auto opening = openPreferences();
        co_return co_await std::move(opening);
    }
    auto opening = PreferencesStore::open();
    std::shared_ptr<Store> store = co_await std::move(opening);
    co_return store;
}
