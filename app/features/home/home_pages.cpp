// The pages and hooks of the main window that other parts of the shell provide: the Me page, the
// Activity page (its module's) with the account's activity inbox, the workspace switcher and the
// accounts screen. Each is one small function.

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/platform/desktop.h"
#include "features/accounts/accounts_screen.h"
#include "features/accounts/workspace_switcher.h"
#include "features/home/home_screen.h"
#include "features/home/me_page.h"
#include "features/home/module_registry.h"
#include "ui/buttons.h"
#include "ui/icons.h"

#include <QVBoxLayout>

// ---- Me page.

void HomeScreen::setThemeMode(theme::ThemeMode mode) {
    _options.themeMode = mode;
    if (_mePage) _mePage->setThemeMode(mode);
}

QWidget *HomeScreen::makeMePage() {
    QPointer<HomeScreen> self(this);
    return _mePage = new ::MePage({.session = _session,
                         .auth = _options.auth,
                         .updates = _options.host ? &_options.host->updates() : nullptr,
                         .themeMode = _options.themeMode,
                         .onThemeMode = _options.changeTheme,
                         .accounts =
                             [self](QWidget *context) {
                                 if (self) self->accounts(context);
                             },
                         .manageAccounts =
                             [self] {
                                 if (self) async::spawn(self->manageAccounts());
                             },
                         .profile = [self] { if (self) self->openApplication(QStringLiteral("profile")); },
                         .presence = [self] { if (self) self->runAction(module_registry::kEditPresence); },
                         .scanCode = [self] { if (self) self->runAction(module_registry::kScanSignInCode); }});
}

// ---- Activity page and the account's activity inbox.

namespace home {

void watchAttention(Session &session) {
    if (session.isClosed()) return;
    ActivityInbox::of(session).start();
    watchBadges(session);
}

} // namespace home

QWidget *HomeScreen::makeActivityPage() { return makeModulePage(home::ActivityPage); }

// Starts the account's activity inbox and rebuilds the badges when it changes.
void HomeScreen::startActivity() {
    ActivityInbox &inbox = ActivityInbox::of(*_session);
    inbox.start();
    connect(&inbox, &Notifier::changed, this, &HomeScreen::rebuild);
}

// The activity inbox's unread notification count.
int64_t HomeScreen::activityUnread() const { return _session ? ActivityInbox::of(*_session).unread() : 0; }

// Whether the loaded activity list already holds the notification as read.
bool HomeScreen::notificationReadLocally(int64_t notificationId) const {
    if (!_session) return false;
    for (const Json &item : ActivityInbox::of(*_session).items()) {
        if (api::numberOf(JsonValues(item).value("id")) == notificationId && activity::isRead(item)) return true;
    }
    return false;
}

// Marks one notification read; fails when the server does not confirm.
QCoro::Task<> HomeScreen::markNotificationRead(int64_t notificationId) {
    return ActivityInbox::of(*_session).markRead(notificationId);
}

// ---- Workspace switcher and accounts screen.

void HomeScreen::showWorkspaceSwitcher(QWidget *context) {
    if (!context || !_options.auth) return;
    QPointer<HomeScreen> self(this);
    async::spawn(accounts::showWorkspaceSwitcher(
        context, *_options.auth, [self] { if (self) async::spawn(self->manageAccounts()); },
        [self] { if (self) self->setPage(home::MePage); }));
}

QWidget *HomeScreen::makeAccountsScreen(QList<OrvelBreadcrumb> breadcrumbs, std::function<void()> onAccountSettings) {
    return new AccountsScreen(*_options.auth, std::move(breadcrumbs), std::move(onAccountSettings));
}

// ---- Phone header buttons of the workspace page.

QWidget *HomeScreen::makeMobileAccountButton() {
    auto *button = new IconButton(icons::kPerson, QStringLiteral("Switch workspace"));
    connect(button, &QAbstractButton::clicked, this, [this, button] { accounts(button); });
    return button;
}

QWidget *HomeScreen::makeMobileActivityButton() {
    auto *button = new IconButton(icons::kApps, home::pageLabel(home::ActivityPage));
    connect(button, &QAbstractButton::clicked, this, [this] { setPage(home::ActivityPage); });
    return button;
}
