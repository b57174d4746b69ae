#pragma once
// One module as the layers under the screens know it: its catalogue entries, its per-account
// stores, its badge and what it adds to attention (the alerts the notification hub polls, the
// toasts it raises and their actions, the realtime events the session turns into notices). The
// screens' half of a module (features/home/module_registry.h) carries this half, so a module joins
// the application with one registration line (features/root/modules.cpp), and the session, the
// notification hub, the rail, the tab bar and the account switcher find it here instead of
// naming it.
//
//     ModuleDescriptor mail::module() {
//         return {.name = QStringLiteral("mail"),
//                 .stores = {{mail::kDraftsComponent, [](Session &s) { return std::make_unique<DraftsPart>(s); }}},
//                 .badge = ModuleBadge{.module = QStringLiteral("mail"), .source = mail::summary,
//                                      .count = mail::focusedUnread, .app = QStringLiteral("mail"),
//                                      .noun = QStringLiteral("unread email")}};
//     }

#include "core/account/notification_target.h"
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/account/workspace_app.h"
#include "core/base/json.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Notifier;
class Resource;

// A count the module adds to an account's attention: on its rail entry and phone tab (or on the
// activity page), in the account switcher and in the account's total.
struct ModuleBadge {
    // The module the account must have for the count to load early ("mail"); any account when empty.
    QString module = {};
    // The live resource the count is read from. It loads early, so every account's total is known
    // without the account having been in front; its changes are the count's.
    std::function<Resource &(Session &session)> source = {};
    // The count once the source has loaded, else 0; makes nothing.
    std::function<int64_t(const Session &session)> count = {};
    // The application whose rail entry and tab show the count; when empty the count rides on the
    // activity page, shown instead of the activity's own count while any is pending.
    QString app = {};
    // What one counted thing is called in an account's summary ("unread email").
    QString noun = {};
};

// ---- attention: what a module adds to the notification hub and the session's realtime notices.

// Hands one alert payload to the hub (which deduplicates it and raises its toast); the next alert
// of the same poll waits for it.
using AlertDeliver = std::function<QCoro::Task<>(Json payload)>;

// A feed of new things on the server that the hub polls for every signed-in account, turning
// each into a notification payload.
struct ModuleAlertFeed {
    // Whole seconds between two polls of one account; it may follow the account's realtime health.
    std::function<int(const Session &session)> spacingSeconds = {};
    // Polled on the desktop only: phones hear of these alerts by push.
    bool desktopOnly = false;
    // A forced poll of this one account (after a realtime event) polls the feed even within its
    // spacing; otherwise only a forced poll of every account does.
    bool eager = false;
    // Realtime events (module_descriptor::kConnectedEvent for the connection's (re)subscribing)
    // after which the hub polls the account at once.
    QStringList pollOn = {};
    // One poll: reads what is new and hands each alert to deliver while active() holds. It ends
    // quietly on failure (what was not dealt with comes again next time).
    std::function<QCoro::Task<>(std::shared_ptr<Session> session, AlertDeliver deliver, std::function<bool()> active)>
        poll = {};
};

// How a toast of a kind shows.
enum class ToastStyle : uint8_t {
    // An application or approval alert: one per event key, none while what it is about is shown
    // in front; its key is kept once shown.
    Alert,
    // A message: one per tag, its sound spaced, none while its conversation is shown in front.
    Message,
    // A reminder: one per alert id, only while the window is not in front; titled by the kind, its
    // body the payload's title or body, else the kind's body.
    Reminder,
};

// Something a toast offers besides opening what it is about.
struct ModuleToastAction {
    // The id a toast response carries ("reply", "read").
    QString id = {};
    // The button the hub adds to the toast; none when the toast's own look offers it already (a
    // reply field) or when it is answered from elsewhere (a phone's background handler).
    QString label = {};
    // Runs the action for the payload's account; the text typed into the toast, if any. A failure
    // becomes the hub's error text.
    std::function<QCoro::Task<>(std::shared_ptr<Session> session, NotificationTarget target, QString text)> run = {};
};

// A kind of notification payload the module owns: what it refreshes, how its toast shows and
// what the toast's actions do.
struct ModuleToastKind {
    // Whether a payload is of this kind.
    std::function<bool(const NotificationTarget &target, const Json &payload)> takes = {};
    // Asked only after every kind without it (a catch-all, such as any application alert).
    bool fallback = false;
    ToastStyle style = ToastStyle::Alert;
    // What a payload of the kind refreshes, before any toast; false drops the payload unshown.
    std::function<QCoro::Task<bool>(std::shared_ptr<Session> session)> refresh = {};
    // Whether the account shows now what the payload is about.
    std::function<bool(Session &session, const NotificationTarget &target)> shown = {};
    // A reminder's title, and its body when the payload has neither title nor body.
    QString title = {};
    QString body = {};
    QList<ModuleToastAction> actions = {};
};

// A realtime event the module listens to, and the notice it sends.
struct ModuleRealtimeEvent {
    // The event's name ("message.sent"), or module_descriptor::kConnectedEvent.
    QString name = {};
    // The notice for the event's data: what it refreshes.
    std::function<ResourceUpdate(const Json &data)> refreshes = {};
};

// What the module adds to the launcher's count.
struct ModuleLauncherCount {
    // The account's count, and whether what it is read from has loaded (the launcher waits for
    // every account's every count while notifications are on).
    std::function<std::pair<int64_t, bool>(Session &session)> count = {};
    // What tells of the count's changes; null when the hub need not follow it.
    std::function<Notifier *(Session &session)> changes = {};
};

struct ModuleAttention {
    std::vector<ModuleAlertFeed> feeds = {};
    QList<ModuleToastKind> toasts = {};
    QList<ModuleRealtimeEvent> realtime = {};
    // Starts what the module keeps up to date for a signed-in account (its inbox, its reminders).
    // Asked whenever the accounts change until it answers true, then once per session.
    std::function<bool(Session &session)> watch = {};
    // The application is back in front: the module takes in what was left for it meanwhile (the
    // replies a phone's notification queued).
    std::function<void(Session &session)> resumed = {};
    std::optional<ModuleLauncherCount> launcher = {};

    bool empty() const {
        return feeds.empty() && toasts.isEmpty() && realtime.isEmpty() && !watch && !resumed && !launcher;
    }
};

struct ModuleDescriptor {
    // Names the module, as its screens' half does.
    QString name = {};
    // Its entries in the catalogue of applications, each with its glyph and position.
    QList<WorkspaceApp> apps = {};
    // Its per-account stores, each under its kind (session_components.h says when each is sent,
    // flushed, closed and purged); plugged into every session made after the module is added.
    std::vector<SessionPlug> stores = {};
    std::optional<ModuleBadge> badge = {};
    ModuleAttention attention = {};
};

namespace module_descriptor {

// The realtime connection (re)subscribed: the event name a module's realtime events and feeds use
// for it.
inline constexpr auto kConnectedEvent = "connected";

// Adds the module at start-up, before any account signs in, and plugs its stores. A module of the
// same name is replaced where it stands.
void add(ModuleDescriptor module);
// Forgets the module of that name (a test's stand-in); the stores it plugged stay plugged.
void remove(const QString &name);
// Every module added, in order.
QList<std::shared_ptr<const ModuleDescriptor>> all();
// Every module's badge, in the modules' order.
QList<const ModuleBadge *> badges();
// Every module's catalogue entries, by position.
const QList<WorkspaceApp> &catalogue();

// Starts loading every badge source of the account's modules that has neither loaded nor is loading.
void watchBadges(Session &session);
// The sum of the badges that ride on the activity page (those without an application).
int64_t ridingCount(const Session &session);
// The activity page's count: the riding badges' sum when any is pending, else the activity's own
// unread count.
// The toast kind of a payload: the first kind that takes it, in the modules' order, those without
// fallback first; none when no kind does.
std::optional<ModuleToastKind> toastKind(const NotificationTarget &target, const Json &payload);
// The notices of a realtime event, in the modules' order.
QList<ResourceUpdate> realtimeNotices(const QString &event, const Json &data);

constexpr int64_t activityBadge(int64_t riding, int64_t activityUnread) {
    return riding >= 1 ? riding : activityUnread;
}

} // namespace module_descriptor
