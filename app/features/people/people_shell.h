#pragma once
// How the people screens join the main window: the "contacts" application opens the directory
// ("New conversation") and the "profile" application the user's profile; the Me page's entries
// open the profile (that application), the presence editor ("presence") and the code scanner
// ("scan-code").

#include "features/home/module_registry.h"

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

} // namespace people_shell
