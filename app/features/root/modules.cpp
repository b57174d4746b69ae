#include "features/root/modules.h"

#include "core/account/module_descriptor.h"
#include "core/upcoming/upcoming_apps.h"
#include "features/activity/activity_shell.h"
#include "features/approvals/approvals_shell.h"
#include "features/calendar/calendar_shell.h"
#include "features/calls/call_dialogs_ui.h"
#include "features/chat/chat_shell.h"
#include "features/employee/employee_shell.h"
#include "features/files/files_shell.h"
#include "features/finance/finance_shell.h"
#include "features/home/module_registry.h"
#include "features/mail/mail_shell.h"
#include "features/people/people_shell.h"
#include "features/projects/projects_shell.h"
#include "features/requester/requester_shell.h"

namespace modules {

void registerAll() {
    static const bool registered = [] {
        // The call dialogs, and the local stand-in room while no media engine is installed.
        call_ui::install();

        // The modules, each with its screens, its per-account stores and its badge. Their
        // notification routes are asked in this order: approvals, calendar events, conversations,
        // activity; then the record openers. Their badges are listed in this order too.
        module_registry::add(approvals_shell::module());
        module_registry::add(calendar_shell::module());
        module_registry::add(chat_shell::module());
        module_registry::add(activity_shell::module());
        module_registry::add(mail_shell::module());
        module_registry::add(projects_shell::module());
        module_registry::add(files_shell::module());
        module_registry::add(people_shell::module());
        module_registry::add(requester_shell::module());
        module_registry::add(employee_shell::module());
        module_registry::add(finance_shell::module());
        // The catalogue entries of the modules not built yet; the main window opens each of them on
        // its "not available" page.
        for (ModuleDescriptor &upcoming : upcoming_apps::descriptors())
            module_descriptor::add(std::move(upcoming));
        return true;
    }();
    (void)registered;
}

} // namespace modules
