#pragma once
// The main window of the active signed-in account: four top-level pages (Messages, Workspace, Me,
// Activity) and one page per application the user has opened, each in its own kept-alive
// navigator; the dark application rail on the desktop (the phone tab bar on the phone layout); and
// the routing of applications and notifications to the modules that open them. What each
// application opens on, which records it opens and which notifications it takes is the module's
// own registration (features/home/module_registry.h); the main window only looks it up.
//
// One HomeScreen serves exactly one Session: the root view makes a new one whenever the active
// account changes, so nothing of one account's windows survives into another's.

#include "core/base/json.h"
#include "features/calls/call_scope.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppRail;
class AccountRegistry;
class MePage;
class DesktopHost;
class MobileTabBar;
class NotificationTarget;
class PersistentAppNavigator;
class QHBoxLayout;
class QVBoxLayout;
class RailItem;
class Session;
struct WorkspaceApp;

namespace home {

// The top-level pages, by index.
enum Page : int { ChatPage = 0, WorkspacePage = 1, MePage = 2, ActivityPage = 3 };

// "chat", "workspace", "me", "activity".
QString pageKey(int page);
// "Messages", "Workspace", "Me", "Activity" (rail labels and home breadcrumbs).
QString pageLabel(int page);
// The Activity entry's count: the badges that ride on it (the pending approvals) when there are
// any, else the unread notifications.
int64_t activityBadge(int64_t riding, int64_t activityUnread);
// Makes the modules' badge sources the account's modules allow, and loads those without data that
// are not loading, so badge counts are known early.
void watchBadges(Session &session);
// Everything an account's attention total reads (its activity inbox started, its badges watched),
// for every signed-in account, in front or not; a second call changes nothing.
void watchAttention(Session &session);
// The rail applications of the registered modules, in catalogue order, that the account's "me"
// record allows.
QStringList railApplications(const Json &me);

inline constexpr auto kOtherAccountMessage = "This update belongs to another account.";
inline constexpr auto kAppUnavailableMessage = "This application is not available for this account.";
inline constexpr auto kCallsStartingMessage = call_scope::kCallsStartingMessage;

} // namespace home

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Session *session = nullptr;
        AccountRegistry *auth = nullptr;
        DesktopHost *host = nullptr;
        theme::ThemeMode themeMode = theme::ThemeMode::system;
        std::function<void(theme::ThemeMode)> changeTheme = {};
    };
    using PageBuilder = std::function<QWidget *()>;

    explicit HomeScreen(Options options, QWidget *parent = nullptr);
    ~HomeScreen() override;

    Session &session() const;
    AccountRegistry *auth() const { return _options.auth; }
    const Options &options() const { return _options; }

    // The appearance changed elsewhere (read again after the first restore): the Me page shows it.
    void setThemeMode(theme::ThemeMode mode);

    // ---- pages and applications
    int page() const { return _page; }
    // Every page change goes through here: entering Me or Activity from another page remembers
    // that page; the active application is cleared (hidden, not closed).
    void setPage(int page);
    int previousPage() const { return _previousPage; }
    const std::optional<QString> &activeApplicationId() const { return _activeApplication; }
    // The active application's key, else the page's key.
    QString activeApp() const;
    // Messages when the account may use chat, else Workspace.
    int landingPage() const;
    // Keys of the applications opened so far, in the order they were first shown.
    QStringList openedApplications() const { return _openedOrder; }
    PersistentAppNavigator *navigator() const { return _navigator; }
    // Whether the navigator of the key shows a page above its root.
    bool canPop(const QString &key) const { return _canPop.value(key, false); }

    // ---- badges
    int64_t chatUnread() const;
    // The modules' badges by the application that shows them.
    QHash<QString, int64_t> badgeCounts() const;
    int64_t activityBadge() const;

    // ---- opening applications and records
    // Makes the application the one on screen; its root page is built once, by the first builder.
    void showApplication(const QString &key, PageBuilder builder);
    // Opens the application as its module says: its root page under its id (the desktop-only ones
    // only in the desktop layout and when the account may use them), or the module's own way.
    // Nothing for an application no module opens.
    void openApplication(const WorkspaceApp &app);
    // The catalogue's application with the id; nothing for an id the catalogue does not list.
    void openApplication(const QString &appId);
    // What the root page of the application gets: the home breadcrumb for applications reached from
    // the launcher, nothing for those with a place on the rail.
    QList<OrvelBreadcrumb> rootBreadcrumbs(const QString &appId);
    // Pushes a page on the active key's navigator; completes with the value it is closed with.
    QCoro::Task<std::any> pushWithin(PageBuilder builder);
    void openChat(const Json &conversation, std::optional<int64_t> message = std::nullopt,
                  std::optional<int64_t> parentId = std::nullopt);
    void openForwardedChat(const Json &conversation);
    // Joins a calendar meeting in a modal; completes when it closed.
    QCoro::Task<> joinMeeting(Json event, std::optional<Json> join = std::nullopt);
    // Opens the application and record a notification leads to. Never fails: failures are shown.
    QCoro::Task<> openNotification(NotificationTarget target);
    // Back that no page handled: pop, else leave the application, else the previous or landing page.
    void backToApp();
    OrvelBreadcrumb homeBreadcrumb();
    // An entry that shows the application again at its root page.
    OrvelBreadcrumb applicationBreadcrumb(const QString &label, const QString &appId);
    void selectMobileTab(const QString &tab);
    // The workspace switcher at the context (a rail entry, the welcome card's avatar).
    void accounts(QWidget *context);
    // The accounts screen over the main window; completes when it closed.
    QCoro::Task<> manageAccounts();

    // ---- what the chat page shows
    // The conversation shown in the desktop chat page; null when none.
    const Json &selectedConversation() const { return _selectedConversation; }
    std::optional<int64_t> messageToOpen() const { return _messageToOpen; }
    std::optional<int64_t> threadToOpen() const { return _threadToOpen; }
    // Raised by every desktop openChat that is not ignored: the panes apply the target again.
    int openCounter() const { return _openCounter; }
    // No conversation is shown any more (the inbox lost the selected one).
    void clearSelectedConversation();

    // Runs a module's named action (module_registry.h); nothing when no module offers it.
    void runAction(const QString &name);

    // ---- pages other parts of the shell provide (see home_pages.cpp)
    QWidget *makeMePage();
    QWidget *makeActivityPage();
    QWidget *makeMobileAccountButton();
    QWidget *makeMobileActivityButton();

Q_SIGNALS:
    // The page, the active application, the chat selection or a badge changed.
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The workspace switcher, the accounts screen and the activity inbox (see home_pages.cpp).
    void showWorkspaceSwitcher(QWidget *context);
    QWidget *makeAccountsScreen(QList<OrvelBreadcrumb> breadcrumbs, std::function<void()> onAccountSettings);
    void startActivity();
    int64_t activityUnread() const;
    bool notificationReadLocally(int64_t notificationId) const;
    QCoro::Task<> markNotificationRead(int64_t notificationId);
    // The compact layout's chat screen, pushed after the page has switched; completes when it is
    // closed.
    QCoro::Task<> pushChat(Json conversation, std::optional<int64_t> message, std::optional<int64_t> parentId);

    // The top-level page its module fills, or a placeholder naming it.
    QWidget *makeModulePage(int page);
    QWidget *makeWorkspacePage();
    void rebuild();
    void applyLayout();
    void updateRail();
    void updateTabBar();
    void inboxUpdated();
    QCoro::Task<> openRecord(NotificationTarget target, std::function<bool()> current);
    RailItem *railItem(int page, char32_t icon, const QString &label, std::optional<QString> appId = std::nullopt,
                       QWidget *leading = nullptr, std::function<void()> onTap = {});

    Options _options;
    QPointer<Session> _session;
    int _page = 0;
    int _previousPage = 0;
    std::optional<QString> _activeApplication;
    QMap<QString, bool> _canPop;
    QMap<QString, PageBuilder> _opened;
    QStringList _openedOrder;
    Json _selectedConversation;
    std::optional<int64_t> _messageToOpen;
    std::optional<int64_t> _threadToOpen;
    int _openCounter = 0;
    int _notificationSequence = 0;
    bool _desktop = true;

    PersistentAppNavigator *_navigator = nullptr;
    QHBoxLayout *_row = nullptr;
    QVBoxLayout *_body = nullptr;
    AppRail *_rail = nullptr;
    QWidget *_railDivider = nullptr;
    MobileTabBar *_tabBar = nullptr;
    QMap<QString, RailItem *> _railItems;
    QStringList _railApps;
    QPointer<QWidget> _workspacePage;
    QPointer<MePage> _mePage;
};
