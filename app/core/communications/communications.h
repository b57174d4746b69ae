#pragma once
// The one application-wide notification and call hub. It watches every signed-in account at once
// while the window shows only one of them:
//  - per account: what its modules keep watching (core/account/module_descriptor.h) and their
//    badge resources kept loading, a call controller, and the modules' alert feeds, each polled
//    when its spacing is over (which may follow realtime health) and at once on the realtime
//    events it names;
//  - which account is in front (the application active, the window focused, the account active),
//    told to every session, so returning to the window refreshes, sends and resumes realtime;
//  - the road of one notification payload: its account, its module's toast kind (what it
//    refreshes, whether it raises a toast: deduplicated for 5 minutes, none while what it is about
//    is shown in front), and the toast's actions (open, the kind's own, answer, decline);
//  - the presence heartbeat of the active account and the launcher badge;
//  - ringing: one incoming call across accounts rings at a time, with a tone and, while the window
//    is not in front, a toast; at most one call across accounts and no call during a meeting;
//  - the phone paths (push tokens, the call screen, the native channel), inert on the desktop.
//
// The root view makes it once, provides it to every page (CommunicationsScope), reports pointer
// activity to activity() and closes it when it goes.

#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/communications/call_seams.h"
#include "core/communications/ring_tone.h"
#include "core/platform/launcher_badge.h"
#include "core/platform/mobile_push.h"
#include "core/platform/native_notifications.h"
#include "core/platform/notification_settings.h"

#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class AccountRegistry;
class DesktopHost;
struct ModuleAlertFeed;
struct ModuleToastKind;
class NotificationTarget;
class Session;
struct WorkspaceAccount;

namespace communications {

inline constexpr auto kTickInterval = std::chrono::seconds(6);
inline constexpr int kHeartbeatSeconds = 45;
// No heartbeat after this long without user activity.
inline constexpr int kIdleMinutes = 5;
// A toast key older than this many whole minutes is forgotten.
inline constexpr int kToastKeyMinutes = 5;
// Message toasts closer together than this ask for no sound.
inline constexpr int kSoundSpacingSeconds = 2;

inline constexpr auto kHeartbeatPath = "/api/v1/chat/presence/heartbeat";
inline constexpr auto kPushTokenPath = "/api/v1/devices/push-token";
inline constexpr auto kCallsPath = "/api/v1/chat/calls/";

QString otherAccountMessage();      // "This notification belongs to an account that is no longer signed in."
QString calendarUnavailableMessage(); // "Calendar access is unavailable."
QString accountGoneMessage();       // "This account is no longer signed in."
QString meetingEndedMessage();      // "The meeting session has ended."

// The deduplication key of a message payload or a reminder; none when it has none.
std::optional<QString> chatToastKey(const NotificationTarget &target, const Json &payload);
std::optional<QString> reminderToastKey(const NotificationTarget &target, const Json &payload);

} // namespace communications

struct CommunicationsOptions {
    // Drives the tick, the ping and feed spacing, the heartbeat and the toast keys.
    Clock *clock = nullptr;
    // native_notifications::localNotifications() when none.
    native_notifications::ToastService *toasts = nullptr;
    // Makes each account's call controller; none: no account has calls.
    CallControllerFactory callControllers{};
    // Makes the room of a reserved meeting; none: meetings cannot be reserved.
    MeetingRoomFactory meetingRooms{};
    // ring_tone::soundEffectPlayer when none.
    RingPlayerFactory ringPlayer{};
    // The native channel "co.sevrand.orvel/native"; none on the desktop, where every call fails.
    mobile_push::Channel nativeChannel{};
    // The push service and the call screen (phones).
    MobilePush::Services push{};
    bool desktop = true;
    // Follows QGuiApplication's application state; tests set the state themselves.
    bool followApplicationState = true;
};

class Communications : public NotificationSettings {
    Q_OBJECT
public:
    using OpenCallback = std::function<QCoro::Task<>(QString accountId, NotificationTarget target)>;
    using ShareCallback = std::function<QCoro::Task<std::optional<bool>>(Json payload)>;

    // Starts at once: follows the accounts, ticks every 6 s and initializes.
    Communications(AccountRegistry &auth, DesktopHost *host, OpenCallback open, CommunicationsOptions options = {},
                   QObject *parent = nullptr);
    ~Communications() override;

    ShareCallback shareCallback;

    // ---- settings (NotificationSettings)
    bool enabled() const override { return _enabled; }
    bool sound() const override { return _sound; }
    bool preview() const override { return _preview; }
    QString error() const override { return _error; }
    QString pushStatus() const override;
    QCoro::Task<> setEnabled(bool on) override;
    QCoro::Task<> setSound(bool on) override;
    QCoro::Task<> setPreview(bool on) override;
    // Reads the settings and starts the notification machinery; the Me page's "Retry" runs it again.
    QCoro::Task<> initialize() override;

    bool ready() const { return _ready; }
    bool closed() const { return _closed; }
    // Stops everything; a second call does nothing.
    QCoro::Task<> close();

    // ---- accounts, polling, front
    // Brings the per-account state in line with the signed-in accounts.
    void syncAccounts();
    // Polls the modules' alert feeds of one account (all when none). Unforced: only those due.
    QCoro::Task<> poll(std::optional<QString> accountId = std::nullopt, bool force = true);
    void heartbeat();
    // A pointer press or wheel anywhere in the window, or the return of the application.
    void activity();
    // The application is active and, on the desktop, the window focused.
    bool foreground() const;
    // Tells every session whether it is in front, and the ringing whether the window is.
    void syncForeground();
    // The application's state changed (Qt::ApplicationActive is the resumed state).
    void lifecycleChanged(Qt::ApplicationState state);
    QCoro::Task<> syncLauncherBadge();
    const LauncherBadge &launcherBadge() const { return _badge; }

    // ---- notifications
    QCoro::Task<> receive(Json payload);
    std::optional<WorkspaceAccount> accountFor(const Json &payload) const;
    QCoro::Task<> notificationResponse(native_notifications::NotificationResponse response);
    QCoro::Task<> open(Json payload);
    // The toast actions of the payload's kind with these ids (its reply, its mark-read).
    QCoro::Task<> reply(Json payload, QString text);
    QCoro::Task<> markRead(Json payload);
    // Runs the action of the payload's kind; false when the kind has no such action.
    QCoro::Task<bool> runAction(Json payload, QString action, QString text);
    QCoro::Task<> drainPending();

    // ---- calls and meetings
    // The active account's controller, and the one the call overlay shows.
    CallController *active() const;
    CallController *overlay() const;
    CallController *controllerOf(const QString &accountId) const;
    // Whether any account has a call in progress or ringing.
    bool callsInProgress() const;
    QCoro::Task<> syncDesktopRinging();
    QCoro::Task<> answer(Json payload);
    // Throws FormatException with the refusal's text.
    MeetingRoomController *reserveMeeting(Session &session, Json event);
    QCoro::Task<> releaseMeeting(MeetingRoomController *meeting);
    MeetingRoomController *reservedMeeting() const { return _meeting.get(); }
    // The key of the call that rings now, and the id of the incoming-call toast shown.
    const std::optional<QString> &ringingCallKey() const { return _ringingKey; }
    const std::optional<int32_t> &shownCallToast() const { return _shownCallToast; }

    // ---- the native channel and push tokens (phones)
    QCoro::Task<> nativeEvent(QString method, Json arguments);
    QCoro::Task<> registerTokens();

private:
    struct AccountState;
    struct FeedState;

    AccountState *stateOf(const QString &accountId) const;
    void dropAccount(const QString &accountId);
    void addAccount(const WorkspaceAccount &account);
    // Polls one feed of the account when due (or forced), or asks for one more poll after the
    // running one.
    void pollFeed(const WorkspaceAccount &account, const QString &key, const ModuleAlertFeed &feed, qint64 now,
                  bool force, bool oneAccount);
    QCoro::Task<> runFeed(QString accountId, std::shared_ptr<Session> session, QString key, ModuleAlertFeed feed);
    QCoro::Task<> pollBody(std::optional<QString> accountId, bool force);
    QCoro::Task<> initializeBody();
    void notify();
    void fail(const std::exception_ptr &error);
    bool inFront(const WorkspaceAccount &account) const;
    void pruneToastKeys();
    bool toastKeyRecorded(const QString &key) const;
    void recordToastKey(const QString &key);
    QCoro::Task<> showToast(Json payload, WorkspaceAccount account, ModuleToastKind kind);
    QCoro::Task<> ringingBody();
    void callsChanged();
    QCoro::Task<> callAction(Json payload);
    QCoro::Task<> releaseBody(QPointer<MeetingRoomController> meeting);
    QCoro::Task<> removePushTokens();
    QCoro::Task<> drainBody();
    bool anyControllerBusy(const CallController *except = nullptr) const;
    bool mayStartCall(const CallController *controller) const;
    void stopRinging();

    AccountRegistry &_auth;
    QPointer<DesktopHost> _host;
    OpenCallback _open;
    CommunicationsOptions _options;
    Clock &_clock;
    native_notifications::ToastService &_toasts;

    // In order of creation.
    std::vector<std::unique_ptr<AccountState>> _accounts;
    std::unique_ptr<MobilePush> _push;
    LauncherBadge _badge;
    ClockTimer *_tick = nullptr;
    QMetaObject::Connection _authConnection;
    QMetaObject::Connection _stateConnection;

    Qt::ApplicationState _state = Qt::ApplicationInactive;
    bool _closed = false;
    bool _ready = false;
    bool _initializing = false;
    bool _registeringTokens = false;
    bool _draining = false;
    bool _enabled = false;
    bool _sound = true;
    bool _preview = true;
    QString _error;
    std::optional<async::Completer<>> _closing;

    qint64 _lastActivityMs = 0;
    std::optional<qint64> _lastHeartbeatMs;
    std::optional<qint64> _lastSoundingMessageMs;
    std::map<QString, qint64> _toastKeys;
    std::optional<Json> _pendingOpen;
    std::optional<Json> _pendingAnswer;
    QSet<QString> _sharesInProgress;

    // Ringing.
    std::unique_ptr<RingPlayer> _ringPlayer;
    std::optional<QString> _ringingKey;
    std::optional<int32_t> _shownCallToast;
    // One ringing sync at a time; a request while one runs makes it run once more afterwards.
    async::Coalescing _ringing;
    std::pair<const CallController *, bool> _lastOverlay{nullptr, false};

    // The reserved meeting.
    std::unique_ptr<MeetingRoomController> _meeting;
    std::optional<QString> _nativeMeetingId;
    std::map<const MeetingRoomController *, async::Completer<>> _releases;
};
