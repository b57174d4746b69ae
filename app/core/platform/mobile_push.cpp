/*
 * Carries push messages and call-screen events between the phone, its stored preferences and the
 * workspace. A push goes through firebasePushBackground to handleMobilePush, which finds the
 * account, shows or ends a call or raises a notification, and then confirms the receipt. Later
 * events of a shown call arrive in nativeCallBackground, possibly in another process, so what they
 * need is kept in the preferences: call parameters by id, one meeting lease and one accepted call.
 * MobilePush is the side used by the running application: it subscribes to the call screen,
 * fetches the tokens and passes events to its handlers.
 */
#include "core/platform/mobile_push.h"

#include "core/account/notification_target.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/brand.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace mobile_push {

namespace {

using Kind = CallEvent::Kind;
using native_notifications::BackgroundEnvironment;

// The stored JSON map under the key, or none when absent, not JSON or not a map.
QCoro::Task<std::optional<Json>> readMap(Store &store, QString key) {
    // Damaged text gives the same result as a missing key, so callers treat both as nothing
    // stored.
    auto reading = store.read(key);
    const std::optional<QString> text = co_await std::move(reading);
    if (!text) co_return std::nullopt;
    const auto decoded = json::decode(text->toUtf8());
    if (!decoded || !decoded->is_object()) co_return std::nullopt;
    co_return *decoded;
}

QString dumpText(const Json &value) {
    return json::toQString(json::dump(value));
}

// Empty text counts as missing, so a payload with "title": "" still gets the fallback.
QString textOr(const Json &payload, std::string_view key, const QString &fallback) {
    const QString text = JsonValues(payload).text(key);
    return text.isEmpty() ? fallback : text;
}

// Kinds listed neither here nor in namesOnlyId, VoipTokenUpdated and Other, resolve to no call,
// and nativeCallBackground ignores them.
bool carriesParams(Kind kind) {
    return kind == Kind::Ended || kind == Kind::Declined || kind == Kind::Accepted || kind == Kind::Started ||
           kind == Kind::Incoming;
}

bool namesOnlyId(Kind kind) {
    return kind == Kind::Timeout || kind == Kind::Mute || kind == Kind::Hold;
}

bool isMeeting(const Json &params) {
    return JsonValues(JsonValues(params).obj("extra")).text("type") == QLatin1String(kMeetingType);
}

// A setting that is on unless stored as "false".
QCoro::Task<bool> settingOn(Store &preferences, QString key) {
    // An absent value is an empty optional, which differs from every string, so a setting never
    // stored counts as on.
    auto reading = preferences.read(key);
    const std::optional<QString> value = co_await std::move(reading);
    co_return value != QStringLiteral("false");
}

} // namespace

bool mobilePlatform() {
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return true;
#else
    return false;
#endif
}

// The same call key gives the same id every time. A "call_cancelled" push can therefore end the
// call an earlier push showed, with no stored link between the two.
QString nativeCallId(const NotificationTarget &target) {
    static const QUuid space{QLatin1String(kCallIdNamespace)};
    return QUuid::createUuidV5(space, target.callKey()).toString(QUuid::WithoutBraces);
}

std::optional<Json> nativeCallParams(const Json &payload) {
    const auto target = NotificationTarget::parse(payload);
    if (!target) return std::nullopt;
    const JsonValues values(payload);
    // The group mark is accepted as the text "1" or as a flag. A group call is labelled by its
    // title, any other by its caller, then its title, then "Incoming call".
    const bool group = values.text("group") == QLatin1String("1") || values.flag("group");
    const QString incoming = QStringLiteral("Incoming call");
    const QString callerName =
        group ? textOr(payload, "title", incoming) : textOr(payload, "caller", textOr(payload, "title", incoming));
    // "extra" carries the target's data, from which nativeCallBackground finds the account and
    // parses the target again. "accepted" starts false; its value in a later Ended event decides
    // between leaving and declining.
    return Json{
        {"id", json::fromQString(nativeCallId(*target))},
        {"caller_name", json::fromQString(callerName)},
        {"app_name", "Orvel"},
        {"handle", json::fromQString(textOr(payload, "title", QStringLiteral("Orvel")))},
        {"type", values.text("kind") == QLatin1String("video") ? 1 : 0},
        {"duration", kRingingMs},
        {"accepted", false},
        {"calling_notification", {{"show", true}, {"subtitle", "Call in progress"}, {"callback_text", "End call"}}},
        {"extra", target->data()},
        {"android",
         {{"custom_notification", true},
          {"background_color", "#242F3E"},
          {"action_color", QColor::fromRgba(brand::kColor).name().toUpper().toStdString()},
          {"incoming_channel_name", "Incoming calls"},
          {"missed_channel_name", "Missed calls"},
          {"full_screen", true}}},
        {"ios",
         {{"handle_type", "generic"},
          {"supports_video", true},
          {"maximum_call_groups", 1},
          {"maximum_calls_per_group", 1},
          {"ringtone", nullptr},
          {"supports_holding", true},
          {"supports_grouping", false},
          {"supports_ungrouping", false},
          {"configure_audio_session", true}}},
    };
}

// The parameters are taken by value because the coroutine may suspend while writing. Storing the
// same id again replaces the earlier entry.
QCoro::Task<> rememberNativeCall(Store &preferences, Json params) {
    const QString id = JsonValues(params).text("id");
    auto writing = preferences.write(QLatin1String(kNativeCallPrefix) + id, dumpText(params));
    co_await std::move(writing);
}

QCoro::Task<std::optional<Json>> resolveEventCall(CallEvent event, BackgroundEnvironment environment) {
    if (carriesParams(event.kind)) {
        // Without a parameter map the event is dropped; no attempt is made to read the stored copy
        // by id.
        if (!event.params || !event.params->is_object()) co_return std::nullopt;
        auto opening = environment.reopenPreferences();
        const std::shared_ptr<Store> preferences = co_await std::move(opening);
        // Storing them again means a later event that names only the id sees the newest
        // parameters.
        auto remembering = rememberNativeCall(*preferences, *event.params);
        co_await std::move(remembering);
        co_return event.params;
    }
    // An empty id would look up the bare prefix, which belongs to no call.
    if (!namesOnlyId(event.kind) || event.id.isEmpty()) co_return std::nullopt;
    auto opening = environment.reopenPreferences();
    const std::shared_ptr<Store> preferences = co_await std::move(opening);
    auto reading = readMap(*preferences, QLatin1String(kNativeCallPrefix) + event.id);
    co_return co_await std::move(reading);
}

QCoro::Task<> rememberMeetingLease(QString id, QString accountId, int64_t eventId, BackgroundEnvironment environment) {
    // Counted from the environment's clock: a lease taken at 1000 ms expires at 86401000 ms. It is
    // written in UTC with milliseconds, the format meetingLeaseIsActive parses.
    const QDateTime expires =
        QDateTime::fromMSecsSinceEpoch(environment.clockOrSystem().nowMs(), Qt::UTC).addSecs(kMeetingLeaseSeconds);
    const Json lease{{"id", json::fromQString(id)},
                     {"account_id", json::fromQString(accountId)},
                     {"event_id", eventId},
                     {"expires_at", json::fromQString(expires.toString(Qt::ISODateWithMs))}};
    auto opening = environment.reopenPreferences();
    const std::shared_ptr<Store> preferences = co_await std::move(opening);
    // There is one key for all meetings, so a new lease replaces the one before.
    auto writing = preferences->write(QLatin1String(kActiveMeetingKey), dumpText(lease));
    co_await std::move(writing);
}

QCoro::Task<> clearMeetingLease(QString id, BackgroundEnvironment environment) {
    auto opening = environment.reopenPreferences();
    const std::shared_ptr<Store> preferences = co_await std::move(opening);
    auto reading = readMap(*preferences, QLatin1String(kActiveMeetingKey));
    const std::optional<Json> lease = co_await std::move(reading);
    // The id is compared so that the end of an earlier meeting does not remove the lease of the
    // one that replaced it.
    if (!lease || JsonValues(*lease).text("id") != id) co_return;
    auto removing = preferences->remove(QLatin1String(kActiveMeetingKey));
    co_await std::move(removing);
}

bool meetingLeaseIsActive(const Json &lease, const Json &activeCalls, qint64 nowMs) {
    const JsonValues values(lease);
    const QString id = values.text("id");
    // An empty id could otherwise match a listed call that has no id either.
    if (id.isEmpty()) return false;
    const QDateTime expires = QDateTime::fromString(values.text("expires_at"), Qt::ISODateWithMs);
    // The expiry moment itself counts as expired: with an expiry of 5000, the lease holds at 4999
    // but not at 5000. Text that is not a valid time ends the lease as well.
    if (!expires.isValid() || expires.toMSecsSinceEpoch() <= nowMs) return false;
    for (const Json &call : api::rows(activeCalls)) {
        // Both tests are needed: an ordinary call with the same id does not keep a meeting lease
        // alive.
        if (JsonValues(call).text("id") == id && isMeeting(call)) return true;
    }
    return false;
}

QCoro::Task<bool> activeNativeMeeting(CallScreen *callScreen, BackgroundEnvironment environment) {
    auto opening = environment.reopenPreferences();
    const std::shared_ptr<Store> preferences = co_await std::move(opening);
    auto reading = readMap(*preferences, QLatin1String(kActiveMeetingKey));
    const std::optional<Json> lease = co_await std::move(reading);
    if (!lease || lease->empty()) co_return false;
    // Without a call screen the list stays empty, so no lease can count as active and a stored one
    // is removed below.
    Json calls = Json::array();
    if (callScreen) {
        auto listing = callScreen->activeCalls();
        calls = co_await std::move(listing);
    }
    if (meetingLeaseIsActive(*lease, calls, environment.clockOrSystem().nowMs())) co_return true;
    auto removing = preferences->remove(QLatin1String(kActiveMeetingKey));
    co_await std::move(removing);
    co_return false;
}

Json firebaseData(const PushMessage &message) {
    Json payload = api::object(message.data);
    // The visible title and body replace entries of the same name in the data, so later steps read
    // what the message itself displays.
    if (message.title) payload["title"] = json::fromQString(*message.title);
    if (message.body) payload["body"] = json::fromQString(*message.body);
    return payload;
}

QCoro::Task<> handleMobilePush(Json payload, bool hasOwnNotification, PhoneServices services) {
    auto finding = native_notifications::backgroundAccount(payload, services.environment);
    std::optional<native_notifications::BackgroundAccount> account = co_await std::move(finding);
    // With no account there is no client to answer with, so the push ends here without a receipt.
    if (!account) co_return;
    const std::unique_ptr<ApiClient> client = std::move(account->client);
    const auto target = NotificationTarget::parse(payload);
    std::exception_ptr failure;
    try {
        const QString type = JsonValues(payload).text("type");
        auto &toasts = services.toasts ? *services.toasts : native_notifications::localNotifications();
        if (type == QLatin1String("call_cancelled")) {
            if (services.callScreen) {
                auto ending = services.callScreen->end(nativeCallId(*target));
                co_await std::move(ending);
            }
        } else if (type == QLatin1String("call")) {
            // A meeting under way keeps the new call from ringing, but the receipt is still
            // confirmed below.
            auto asking = activeNativeMeeting(services.callScreen, services.environment);
            const bool meeting = co_await std::move(asking);
            if (!meeting) {
                if (const auto params = nativeCallParams(payload)) {
                    // Stored before the call is shown, since a time-out names only the id and must
                    // find the parameters. They are kept even when there is no call screen.
                    auto remembering = rememberNativeCall(*account->preferences, *params);
                    co_await std::move(remembering);
                    if (services.callScreen) {
                        auto showing = services.callScreen->showIncoming(*params);
                        co_await std::move(showing);
                    }
                }
            }
        } else if (!hasOwnNotification) {
            const bool application = target->approval() || target->app().has_value();
            const bool chat = type == QLatin1String("chat");
            Store &preferences = *account->preferences;
            auto reading = preferences.read(QLatin1String(native_notifications::kNotificationsKey));
            const std::optional<QString> enabled = co_await std::move(reading);
            // Other types raise nothing yet are still confirmed. A payload that is both
            // application and chat is shown as an activity.
            if ((application || chat) && enabled != QStringLiteral("false")) {
                auto previewing = settingOn(preferences, QLatin1String(native_notifications::kPreviewKey));
                const bool preview = co_await std::move(previewing);
                auto sounding = settingOn(preferences, QLatin1String(native_notifications::kSoundKey));
                const bool sound = co_await std::move(sounding);
                auto showing = application
                                   ? native_notifications::showActivityNotification(payload, preview, sound, toasts)
                                   : native_notifications::showChatNotification(payload, preview, sound, toasts);
                co_await std::move(showing);
            }
        }
        // Reached only when the steps above succeeded, so a failure to show the call or
        // notification sends no receipt. "sent_at" is echoed unchanged, and only if the payload
        // had it.
        Json receipt{{"type", JsonValues(payload).value("type")}};
        if (target->messageId()) receipt["message_id"] = *target->messageId();
        if (payload.is_object() && payload.contains("sent_at")) receipt["sent_at"] = payload["sent_at"];
        auto confirming = client->request(QStringLiteral("/api/v1/devices/push-receipt"),
                                          {.method = QStringLiteral("POST"), .body = std::move(receipt)});
        co_await std::move(confirming);
    } catch (...) {
        // Held rather than thrown at once, so that the client is closed on both paths before the
        // caller sees the failure.
        failure = std::current_exception();
    }
    client->close();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> firebasePushBackground(PushMessage message, PhoneServices services) {
    try {
        auto &toasts = services.toasts ? *services.toasts : native_notifications::localNotifications();
        // The toast service is configured before the payload is handled, because handling may
        // raise a notification on it. If this step fails, the push is not handled at all, calls
        // included.
        auto configuring = native_notifications::configureLocalNotifications({}, toasts);
        co_await std::move(configuring);
        auto handling = handleMobilePush(firebaseData(message), message.hasNotification, services);
        co_await std::move(handling);
    } catch (...) {
        // The platform shows nothing for a dropped push; the next one comes through the hub.
    }
}

QCoro::Task<> nativeCallBackground(CallEvent event, PhoneServices services) {
    try {
        // Copied first because the event is moved away on the next line.
        const Kind kind = event.kind;
        auto resolving = resolveEventCall(std::move(event), services.environment);
        const std::optional<Json> params = co_await std::move(resolving);
        if (!params) co_return;
        const JsonValues values(*params);
        // Of the remaining kinds only Accepted has a further effect below. Incoming and Started
        // have already been stored by resolveEventCall, and Mute and Hold change nothing.
        const bool ending = kind == Kind::Timeout || kind == Kind::Ended || kind == Kind::Declined;
        // Meetings never reach the workspace requests below; their end only clears the lease.
        if (isMeeting(*params)) {
            if (ending) {
                auto clearing = clearMeetingLease(values.text("id"), services.environment);
                co_await std::move(clearing);
            }
            co_return;
        }
        const Json extra = values.obj("extra");
        if (ending) {
            auto finding = native_notifications::backgroundAccount(extra, services.environment);
            std::optional<native_notifications::BackgroundAccount> account = co_await std::move(finding);
            if (!account) co_return;
            const std::unique_ptr<ApiClient> client = std::move(account->client);
            const auto target = NotificationTarget::parse(extra);
            if (target && target->callId()) {
                // Only a call that was accepted and then ended is left. Ended without acceptance,
                // Declined and Timeout all decline, so call 12 posts to
                // /api/v1/chat/calls/12/decline.
                const bool leave = kind == Kind::Ended && values.flag("accepted");
                // A failed request is dropped here, not in the outer handler, so that the client
                // is still closed.
                try {
                    auto posting =
                        client->request(QStringLiteral("/api/v1/chat/calls/%1/%2")
                                            .arg(*target->callId())
                                            .arg(leave ? QStringLiteral("leave") : QStringLiteral("decline")),
                                        {.method = QStringLiteral("POST")});
                    co_await std::move(posting);
                } catch (...) {
                }
            }
            client->close();
        } else if (kind == Kind::Accepted) {
            // The target's data plus the call-screen id, kept under a single key: accepting
            // another call replaces the pending one.
            Json pending = extra;
            pending["native_id"] = values.value("id");
            auto opening = services.environment.reopenPreferences();
            const std::shared_ptr<Store> preferences = co_await std::move(opening);
            auto writing = preferences->write(QLatin1String(native_notifications::kPendingCallKey), dumpText(pending));
            co_await std::move(writing);
        }
    } catch (...) {
        // Dropped: the hub takes up what was stored at its next start.
    }
}

} // namespace mobile_push

// --- MobilePush ------------------------------------------------------------------------------

MobilePush::MobilePush(Handlers handlers, QObject *parent)
    : MobilePush(std::move(handlers), Services{}, parent) {
}

MobilePush::MobilePush(Handlers handlers, Services services, QObject *parent)
    : QObject(parent)
    , _handlers(std::move(handlers))
    , _services(std::move(services)) {
}

MobilePush::~MobilePush() {
    // The call screen is held as a plain pointer, so it must outlive this object.
    if (_services.callScreen) {
        for (const int subscription : _subscriptions)
            _services.callScreen->unsubscribe(subscription);
    }
}

QCoro::Task<> MobilePush::initialize() {
    if (!_services.mobile) co_return;
    QPointer<MobilePush> self(this);
    // Later calls skip the subscription but still refresh the tokens. The flag is set before the
    // first await, so overlapping calls do not subscribe twice.
    if (!_started) {
        _started = true;
        if (_services.callScreen) {
            // The handler holds a QPointer, so an event arriving after destruction is ignored. A
            // changed voice token is handled here by a full refresh and is not passed on.
            _subscriptions.push_back(_services.callScreen->subscribe([self](const mobile_push::CallEvent &event) {
                if (!self) return;
                if (event.kind == mobile_push::CallEvent::Kind::VoipTokenUpdated) {
                    async::spawn(self->refreshToken());
                } else if (self->_handlers.onCallEvent) {
                    self->_handlers.onCallEvent(event);
                }
            }));
        }
    }
    try {
        // Without rethrowing, refreshToken would keep the failure to itself and the status would
        // be cleared below as if it had worked.
        auto refreshing = refreshToken({.rethrowError = true});
        co_await std::move(refreshing);
        if (self) self->_status.clear();
    } catch (const std::exception &error) {
        if (!self) co_return;
        self->_status = QStringLiteral("Notifications could not be registered. ") + api::errorText(error);
        self->_started = false;
    }
    // C++ allows no co_await inside a catch block, so the cleared flag brings the closing here. It
    // drops the subscriptions, and a later initialize() starts afresh.
    if (self && !self->_started) {
        auto closing = self->close();
        co_await std::move(closing);
    }
}

QCoro::Task<> MobilePush::refreshToken() {
    return refreshToken(RefreshOptions{});
}

QCoro::Task<> MobilePush::refreshToken(RefreshOptions options) {
    QPointer<MobilePush> self(this);
    try {
        // A copy, so that the callable outlives this object if it is destroyed during the await.
        const auto channel = _services.channel;
        if (!channel) {
            throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("Push messages are unavailable."));
        }
        auto asking = channel(QLatin1String(mobile_push::kTokenMethod), Json());
        const Json token = co_await std::move(asking);
        if (!self) co_return;
        // A null reply means no token; any other value is stored in its text form.
        _pushToken = token.is_null() ? std::nullopt : std::optional<QString>(json::toQString(json::textForm(token)));
        if (_services.callScreen) {
            auto reading = _services.callScreen->voipToken();
            std::optional<QString> voip = co_await std::move(reading);
            if (!self) co_return;
            _voipToken = std::move(voip);
        }
        // The handler receives no arguments, so both tokens must be stored before it runs.
        if (_handlers.onTokens) {
            auto registering = _handlers.onTokens();
            co_await std::move(registering);
        }
    } catch (const std::exception &error) {
        if (self) self->_status = api::errorText(error);
        if (options.rethrowError) throw;
    }
}

QCoro::Task<> MobilePush::close() {
    if (_services.callScreen) {
        for (const int subscription : _subscriptions)
            _services.callScreen->unsubscribe(subscription);
    }
    // Emptied so that the destructor or a second close() does not unsubscribe the same numbers
    // again.
    _subscriptions.clear();
    _started = false;
    co_return;
}
