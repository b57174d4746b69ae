/*
 * Joins the directory and the profile to the main window. The module's openers and its presence
 * action are plain callbacks, so they spawn coroutines and do not wait for them. The directory's
 * coroutine waits until its screen has closed and carries the conversation it closed with into the
 * chat, while the profile's result is dropped. The window and the session can go away during that
 * wait, so they are held through QPointer.
 */
#include "features/people/people_shell.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/chat/chat_module.h"
#include "core/people/person_cards.h"
#include "features/home/home_screen.h"
#include "features/people/people_screen.h"
#include "features/people/person_profile.h"
#include "features/people/presence_editor.h"
#include "features/people/profile_screen.h"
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
    // Both layouts end in this one result: a modal sheet on the desktop, otherwise a page pushed
    // inside the main window with a breadcrumb back to home.
    if (theme::desktopLayout(home)) {
        auto sheet = navigation::showOrvelModalAny(home, [owner] { return new PeopleScreen(*owner); }, {.width = 920, .height = 660});
        result = co_await std::move(sheet);
    } else {
        const QList<OrvelBreadcrumb> crumbs{home->homeBreadcrumb()};
        auto pushed = home->pushWithin([owner, crumbs] { return new PeopleScreen(*owner, crumbs); });
        result = co_await std::move(pushed);
    }
    // The pointer form of any_cast gives null instead of throwing when the screen closed with no
    // value or with another type, so leaving without a choice ends quietly on the next line. The
    // window and the session are tested again there because the wait may have outlasted them.
    const Json *conversation = std::any_cast<Json>(&result);
    if (!home || !owner || !conversation || !conversation->is_object()) co_return;
    // Spawned rather than awaited, so the chat opens without waiting for the inbox.
    async::spawn(chat::inbox(*owner).reload());
    home->openChat(*conversation);
}

QCoro::Task<> openProfile(QWidget *context, Session &session) {
    if (!context) co_return;
    const QPointer<Session> owner(&session);
    auto sheet = navigation::showOrvelModalAny(context, [owner] { return new ProfileScreen(*owner); });
    co_await std::move(sheet);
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
        .actions = {{module_registry::kEditPresence,
                     [](HomeScreen &home) { async::spawn(chat_people::editPresence(&home, home.session())); }}},
    };
}

} // namespace people_shell
