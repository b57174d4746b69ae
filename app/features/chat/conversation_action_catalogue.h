#pragma once
// The one list of what the "Conversation options" menu can ask for: each entry an action and the
// value the menu sends for it. The header builds its menu from these values and the pane
// dispatches a chosen value by its entry, so a value the catalogue does not name does nothing.

#include <QString>
#include <optional>

namespace conversation_action_catalogue {

enum class Action {
    search,
    voiceCall,
    videoCall,
    display, // the value carries the mode's name: "display:compact"
    groupSettings,
    join,
    linkRecord,
    pins,
    scheduled,
    defaultReaction,
    unread,
    mentionsRead,
    favorite,
    mute,
    members,
    leave,
};

// The value the menu sends for the action; argument follows the display entry's prefix.
QString value(Action action, const QString &argument = {});

// What a menu value asks for.
struct Chosen {
    Action action;
    QString argument; // the display mode's name; empty for the other entries
};
// None for a value no entry names.
std::optional<Chosen> chosen(const QString &value);

} // namespace conversation_action_catalogue
