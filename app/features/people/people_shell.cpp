#include "features/people/people_shell.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "core/people/person_cards.h"
#include "features/chat/chat_pane.h"
#include "features/chat/forward_dialog.h"
#include "features/home/home_screen.h"
#include "features/people/groups.h"
#include "features/people/people_screen.h"
#include "features/people/person_profile.h"
#include "features/people/profile_screen.h"
#include "features/people/record_links.h"
#include "features/people/saved_screen.h"
#include "ui/barcode_scanner.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <any>

namespace {

const QString kContactsApp = QStringLiteral("contacts");
const QString kProfileApp = QStringLiteral("profile");

} // namespace

namespace people_shell {

QCoro::Task<> openPeople(QPointer<HomeScreen> home) {
    if (!home) co_return;
    const QPointer<Session> owner(&home->session());
    std::any result;
    if (theme::desktopLayout(home)) {
        auto sheet = navigation::showOrvelModalAny(home, [owner] { return new PeopleScreen(*owner); }, {.width = 920, .height = 660});
        result = co_await std::move(sheet);
    } else {
        const QList<OrvelBreadcrumb> crumbs{home->homeBreadcrumb()};
        auto pushed = home->pushWithin([owner, crumbs] { return new PeopleScreen(*owner, crumbs); });
        result = co_await std::move(pushed);
    }
    const Json *conversation = std::any_cast<Json>(&result);
    if (!home || !owner || !conversation || !conversation->is_object()) co_return;
    async::spawn(chat::inbox(*owner).reload());
    home->openChat(*conversation);
}

QCoro::Task<> openProfile(QWidget *context, Session &session) {
    if (!context) co_return;
    const QPointer<Session> owner(&session);
    auto sheet = navigation::showOrvelModalAny(context, [owner] { return new ProfileScreen(*owner); });
    co_await std::move(sheet);
}

QCoro::Task<std::optional<QString>> scanCode(QWidget *context) {
    if (!context) co_return std::nullopt;
    auto sheet = navigation::showOrvelModal<QString>(
        context, [] { return new BarcodeScannerScreen(BarcodeScannerScreen::qrSignIn()); }, {.width = 560, .height = 740});
    co_return co_await std::move(sheet);
}

QCoro::Task<> scanSignInCode(QWidget *context) {
    QPointer<QWidget> owner(context);
    const std::optional<QString> code = co_await scanCode(context);
    if (!owner || !code) co_return;
    theme::showError(owner, QStringLiteral("Approving a sign-in from this device is not available yet."));
}

namespace {

// The chat module's forwarding: the user picks the conversations, and the first one opens.
QCoro::Task<> forwardSaved(QPointer<QWidget> screen, QPointer<Session> account, int64_t messageId) {
    if (!screen || !account) co_return;
    QList<int64_t> messages{messageId};
    co_await chat_tools::forwardMessages(screen, *account, std::move(messages));
}

} // namespace

QWidget *savedScreen(Session &session, QList<OrvelBreadcrumb> crumbs) {
    auto *screen = new SavedScreen(session, std::move(crumbs));
    const QPointer<QWidget> context(screen);
    const QPointer<Session> account(&session);
    screen->forward = [context, account](int64_t messageId) { return forwardSaved(context, account, messageId); };
    return screen;
}

ShellModule module() {
    return {
        .name = QStringLiteral("people"),
        .core = {.apps = {workspace_app::entry(270, "contacts", "Contacts", "Workspace directory", "Collaborate", "chat",
                                               nullptr, 0xF32A),
                          workspace_app::entry(290, "profile", "My profile", "Personal details and business card",
                                               "My work", nullptr, nullptr, 0xF12C)},
                 .stores = {people::store()}},
        .apps = {kContactsApp, kProfileApp},
        .openers = {{kContactsApp, [](HomeScreen &home, const WorkspaceApp &) { async::spawn(openPeople(&home)); }},
                    {kProfileApp, [](HomeScreen &home, const WorkspaceApp &) { async::spawn(openProfile(&home, home.session())); }}},
    };
}

void installChatViews() {
    chat_pane_views::Views &views = chat_pane_views::views();
    views.showPerson = [](QWidget *context, Session &session, int64_t personId) {
        async::spawn(chat_people::showPerson(context, session, personId));
    };
    views.manageMembers = [](QWidget *context, Session &session, int64_t conversationId) {
        async::spawn(chat_groups::manageMembers(context, session, conversationId));
    };
    views.editGroup = [](QWidget *context, Session &session, Json conversation) -> QCoro::Task<> {
        co_await chat_groups::editGroup(context, session, std::move(conversation));
    };
    views.linkRecord = [](QWidget *context, Session &session, int64_t conversationId) {
        async::spawn(record_links::linkChatRecord(context, session, conversationId, true));
    };
    views.linkMessageRecord = [](QWidget *context, Session &session, int64_t messageId) -> QCoro::Task<> {
        return record_links::linkChatRecord(context, session, messageId);
    };
    views.confirmChatAction = chat_groups::confirmChatAction;
}

} // namespace people_shell
