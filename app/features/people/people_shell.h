#pragma once
// How the people screens join the main window: the "contacts" application opens the directory
// ("New conversation") and the "profile" application the user's profile, and the Me page's
// entries open the profile, the presence editor and the code scanner.

#include "features/home/module_registry.h"

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

class HomeScreen;
class QWidget;
class Session;

namespace people_shell {

ShellModule module();

// The directory; a conversation it closes with opens in the main window.
QCoro::Task<> openPeople(QPointer<HomeScreen> home);
// The profile as an application modal.
QCoro::Task<> openProfile(QWidget *context, Session &session);
// The code scanner in a modal; completes with the code read, or none.
QCoro::Task<std::optional<QString>> scanCode(QWidget *context);
// The Me page's "Scan QR code": reads a sign-in code. Approving it is the approvals module's; until
// that exists the user hears so.
QCoro::Task<> scanSignInCode(QWidget *context);
// The saved messages screen (the chat shell pushes it).
QWidget *savedScreen(Session &session, QList<OrvelBreadcrumb> crumbs);
// The chat pane's header opens the person's profile, the group's members and settings, and the
// record links through these views.
void installChatViews();

} // namespace people_shell
