#pragma once
// The chat module in the main window: the "chat" application is the Messages page, saved messages
// open over the current page, and a notification without an application leads to its
// conversation.

#include "features/home/module_registry.h"

namespace chat_shell {

ShellModule module();

} // namespace chat_shell
