#include "features/root/modules.h"

#include "core/activity/activity_inbox.h"
#include "core/chat/chat_module.h"
#include "core/people/person_cards.h"

namespace modules {

void registerAll() {
    static const bool registered = [] {
        chat::plugSessionStores();
        activity::plugSessionStores();
        people::plugSessionStores();
        return true;
    }();
    (void)registered;
}

} // namespace modules
