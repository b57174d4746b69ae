#pragma once
// How a module joins the main window. Each module describes itself once, as a ShellModule: the
// application ids it answers for and how each opens, the page each kind of record opens on, the
// notifications it takes over, and its non-visual half (core/account/module_descriptor.h: its
// per-account stores and badge). modules::registerAll adds every module at start-up; the main
// window, the session and the notification hub only look modules up, so adding one means its own
// folder and one line there.
//
//     ShellModule notes() {
//         return {.name = QStringLiteral("notes"),
//                 .apps = {kNotes},
//                 .railApps = {kNotes},
//                 .root = [](Session &session, const QString &, ShellModule::Crumbs crumbs) {
//                     return new NotesScreen(session, std::move(crumbs));
//                 },
//                 .records = {{kNotes, module_registry::recordPage([](Session &session, int64_t id) {
//                     return new NotePage(session, id);
//                 })}}};
//     }
//
// Lookups by application id, record kind, page and action find the module added last, so a module
// added later takes over what it shares with an earlier one (a test's stand-in, for instance).
//
// The main window's own pages reach the modules the same way: the Messages and Activity pages are
// built by the modules that fill them (pages), the phone layout's conversation page by the module
// that shows conversations (conversation), and the Me page's entries run a module's named action.

#include "core/account/module_descriptor.h"
#include "core/account/notification_target.h"
#include "core/base/json.h"
#include "ui/navigation.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HomeScreen;
class QWidget;
class Session;
struct WorkspaceApp;

struct ShellModule {
    using Crumbs = QList<OrvelBreadcrumb>;
    using PageBuilder = std::function<QWidget *()>;
    // Whether a notification call may still act after a wait: its main window is still there, its
    // session open, and no later notification has superseded it.
    using Current = std::function<bool()>;

    struct RecordOpener {
        // The application records of this kind open in; the kind itself when empty.
        QString app = {};
        // The page pushed over the application's root for the target's record, or an empty builder
        // to leave the application at its root. It may wait (to read the record first): the main
        // window pushes the page only while the call is still current, and shows a failure as an
        // error toast. Called only for targets with a record id.
        std::function<QCoro::Task<PageBuilder>(QPointer<HomeScreen> home, NotificationTarget target)> page = {};
    };

    struct NotificationRoute {
        // Whether the route takes the target. Routes are asked in the order their modules were
        // added, before any record opener; the first that takes a target opens it.
        std::function<bool(const NotificationTarget &target)> takes = {};
        // Opens what the target leads to and completes when it is open. A failure is shown as an
        // error toast while the call is current.
        std::function<QCoro::Task<>(QPointer<HomeScreen> home, NotificationTarget target, Current current)> open = {};
    };

    // Names the module for remove().
    QString name = {};
    // The stand-in forApp gives a catalogue application whose module is not part of this build yet:
    // its one page says so (ModulePlaceholder). Every registered module opens real screens for all
    // its applications and record kinds.
    bool placeholder = false;
    // The module's non-visual half: its catalogue entries, its per-account stores and its badge.
    // Added with the module when it holds any of them.
    ModuleDescriptor core = {};
    // The catalogue application ids the module opens.
    QStringList apps = {};
    // Those of them with an entry on the desktop rail. Their roots have no breadcrumbs; the roots of
    // the others, reached from the launcher, have the home breadcrumb.
    QStringList railApps = {};
    // The root page of one of its applications, built when its kept-alive navigator first shows.
    std::function<QWidget *(Session &session, const QString &appId, Crumbs crumbs)> root = {};
    // The applications that open their own way instead of showing a root page (a modal, a page of
    // the main window, a gate checked first), by application id.
    QHash<QString, std::function<void(HomeScreen &home, const WorkspaceApp &app)>> openers = {};
    // The record openers by record kind (a notification target's application).
    QHash<QString, RecordOpener> records = {};
    QList<NotificationRoute> notifications = {};
    // The main window's top-level pages the module fills (home::ChatPage, home::ActivityPage), by
    // page; built once, when the page first shows.
    QHash<int, std::function<QWidget *(HomeScreen &home)>> pages = {};
    // One conversation as a full page, at a thread or a message (the phone layout's chat, pushed
    // over the Messages page).
    std::function<QWidget *(Session &session, const Json &conversation, std::optional<int64_t> parentId,
                            std::optional<int64_t> messageId)>
        conversation = {};
    // What the main window's own controls ask of the module by name: the Me page's "presence" (the
    // presence editor) and "scan-code" (the sign-in code scanner).
    QHash<QString, std::function<void(HomeScreen &home)>> actions = {};
    // What the module keeps beside every main window while it lives (a listener that raises a
    // dialog of its own); run once when the main window is made.
    std::function<void(HomeScreen &home)> attach = {};
    // The pages it offers by workspace web path ("/sales/quotations"), which another module's
    // screens show inside their own (the Finance pane); the path is compared whole, query included.
    QHash<QString, std::function<QWidget *(Session &session)>> pathPages = {};
};

namespace module_registry {

// The main window's named actions (ShellModule::actions) that its Me page offers.
inline constexpr QLatin1StringView kEditPresence{"presence"};
inline constexpr QLatin1StringView kScanSignInCode{"scan-code"};

void add(ShellModule module);
// Forgets every module of that name.
void remove(const QString &name);

// Every module, in the order they were added.
QList<std::shared_ptr<const ShellModule>> all();
// The module that opens the application; for a catalogue application no registered module
// answers for, a stand-in that opens the "not available" page; null for an id the catalogue does
// not list.
std::shared_ptr<const ShellModule> forApp(const QString &appId);
// The opener of a record kind, or none.
std::optional<ShellModule::RecordOpener> recordOpener(const QString &kind);
bool isRailApp(const QString &appId);
// Every module's notification routes, in the order the modules were added.
QList<ShellModule::NotificationRoute> notificationRoutes();
// The builder of a top-level page of the main window, or an empty one when no module fills it.
std::function<QWidget *(HomeScreen &home)> page(int page);
// The conversation page, or an empty builder when no module shows conversations.
decltype(ShellModule::conversation) conversation();
// The named action of the main window, or an empty one when no module offers it.
std::function<void(HomeScreen &home)> action(const QString &name);
// The page a module offers for the web path (ShellModule::pathPages), or an empty builder.
std::function<QWidget *(Session &session)> pathPage(const QString &path);
// Every module's attach, in the order the modules were added.
QList<std::function<void(HomeScreen &home)>> attachments();

// A record opener whose page needs only the session and the record id, made at once.
ShellModule::RecordOpener recordPage(std::function<QWidget *(Session &session, int64_t recordId)> page,
                                     QString app = {});
// A finished page task, for openers that need no wait.
QCoro::Task<ShellModule::PageBuilder> ready(ShellModule::PageBuilder page);

} // namespace module_registry
