// The pages and hooks of the main window that other parts of the shell provide: the conversation
// inbox and its welcome pane, the Me page, the Activity page with the account's activity inbox, the
// workspace switcher and the accounts screen. Each is one small function; until its part lands it
// gives a plain stand-in, so the main window runs and its routing can be used and tested.

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/platform/desktop.h"
#include "features/accounts/accounts_screen.h"
#include "features/accounts/workspace_switcher.h"
#include "features/activity/activity_screen.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/home/home_screen.h"
#include "features/home/me_page.h"
#include "core/chat/conversation_list_model.h"
#include "features/chat/conversation_row_delegate.h"
#include "features/people/people_shell.h"
#include "features/people/person_card.h"
#include "features/people/person_profile.h"
#include "features/people/presence_editor.h"
#include "ui/buttons.h"
#include "ui/icons.h"

#include <QVBoxLayout>

// ---- Messages: the conversation inbox view and the pane shown while no conversation is chosen.

QWidget *HomeScreen::makeInboxView() {
    QPointer<HomeScreen> self(this);
    ConversationInboxHooks hooks{
        .openChat = [self](const Json &conversation, std::optional<int64_t> message, std::optional<int64_t> parentId) {
            if (self) self->openChat(conversation, message, parentId);
        },
        .people = [self] { if (self) self->openApplication(QStringLiteral("contacts")); },
        .saved = [self] { if (self) self->openApplication(QStringLiteral("saved")); },
        .approvals = [self] { if (self) self->openApplication(QStringLiteral("approvals")); },
        .clearSelection = [self] {
            if (!self) return;
            self->_selectedConversation = Json();
            Q_EMIT self->stateChanged();
        },
        .accounts = [self](QWidget *anchor) { if (self) self->accounts(anchor); },
        .activity = [self] { if (self) self->setPage(home::ActivityPage); },
        .openApp = [self](const QString &id) {
            if (self) self->openApplication(id);
        },
    };
    hooks.openProfile = [self](int64_t userId) {
        if (self) async::spawn(chat_people::showPerson(self, self->session(), userId));
    };
    auto *inbox = new ConversationInboxView(session(), std::move(hooks), theme::desktopLayout(this));
    inbox->setObjectName(QStringLiteral("inboxView"));
    // The person card over the avatars of direct conversations; "Message" opens that conversation.
    ConversationListView *list = inbox->list();
    person_card::attachToList(
        list, session(),
        {.userAt = [list](const QModelIndex &index) { return index.data(ConversationListModel::PeerRole).toLongLong(); },
         .avatarAt = [list](const QRect &row, const QModelIndex &) { return list->rowDelegate()->leadingRect(row); },
         .onProfile = [self](int64_t userId) {
             if (self) async::spawn(chat_people::showPerson(self, self->session(), userId));
         },
         .onChat = [self](const Json &conversation) { if (self) self->openChat(conversation); }});
    const auto showSelection = [self, view = QPointer(inbox)] {
        if (!self || !view) return;
        const Json &selected = self->selectedConversation();
        view->setSelectedId(selected.is_object() ? std::optional(JsonValues(selected).number("id")) : std::nullopt);
    };
    connect(this, &HomeScreen::stateChanged, inbox, showSelection);
    showSelection();
    return inbox;
}

QWidget *HomeScreen::makeWelcomePane() {
    QPointer<HomeScreen> self(this);
    return new InboxWelcomePane(session(), [self] { if (self) self->openApplication(QStringLiteral("contacts")); });
}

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
                         .presence = [self] { if (self) async::spawn(chat_people::editPresence(self, self->session())); },
                         .scanCode = [self] { if (self) async::spawn(people_shell::scanSignInCode(self)); }});
}

// ---- Activity page and the account's activity inbox.

QWidget *HomeScreen::makeActivityPage() {
    QPointer<HomeScreen> self(this);
    return new ActivityScreen(
        *_session,
        [self](NotificationTarget target) { return self ? self->openNotification(std::move(target)) : async::done(); },
        [self] {
            if (self) self->setPage(home::MePage);
        });
}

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
