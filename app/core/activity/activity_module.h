#pragma once
// The activity module's place in the application: the account's inbox as its store, and what it
// adds to attention (the inbox kept loading for every signed-in account, the toast of every
// application and approval alert no other module takes, its unread count on the launcher).

#include "core/account/module_descriptor.h"

namespace activity {

ModuleAttention attention();
ModuleDescriptor module();

} // namespace activity
