#include "features/root/modules.h"

#include "core/activity/activity_inbox.h"
#include "core/chat/chat_module.h"
#include "core/files/library_uploads.h"
#include "core/people/person_cards.h"
#include "features/activity/activity_shell.h"
#include "features/calls/call_dialogs_ui.h"
#include "features/chat/chat_uploads.h"
#include "features/files/files_shell.h"
#include "features/home/chat_shell.h"
#include "features/home/module_registry.h"
#include "features/home/module_screens.h"
#include "features/people/people_shell.h"

namespace modules {

void registerAll() {
    static const bool registered = [] {
        chat::plugSessionStores();
        chat_uploads::plugSessionStores();
        LibraryUploads::plugSessionStores();
        activity::plugSessionStores();
        people::plugSessionStores();
        // The call dialogs, and the local stand-in room while no media engine is installed.
        call_ui::install();

        // The main window's modules. Their notification routes are asked in this order: approvals,
        // calendar events, conversations, activity; then the record openers.
        module_registry::add(module_screens::approvalsModule());
        module_registry::add(module_screens::calendarModule());
        module_registry::add(chat_shell::module());
        module_registry::add(activity_shell::module());
        module_registry::add(module_screens::requestsModule());
        module_registry::add(module_screens::employeeModule());
        module_registry::add(module_screens::financeModule());
        module_registry::add(module_screens::businessRegistersModule());
        module_registry::add(module_screens::mailModule());
        module_registry::add(module_screens::projectsModule());
        module_registry::add(module_screens::momentsModule());
        module_registry::add(module_screens::discussionsModule());
        module_registry::add(files_shell::module());
        module_registry::add(module_screens::peopleModule());
        module_registry::add(people_shell::module());
        people_shell::installChatViews();
        return true;
    }();
    (void)registered;
}

} // namespace modules
