#pragma once
// The chat module in the main window: the "chat" application is the Messages page (the module
// builds it), one conversation is a full page on the phone, saved messages open over the current
// page, and a notification without an application leads to its conversation.

#include "features/home/module_registry.h"

#include <QList>

class QWidget;
class Session;

namespace chat_shell {

ShellModule module();

// The saved messages screen (people's SavedScreen); forwarding a saved message picks the
// conversations it goes to. Closes with the saved message the user opens.
QWidget *savedScreen(Session &session, QList<OrvelBreadcrumb> crumbs);

} // namespace chat_shell
