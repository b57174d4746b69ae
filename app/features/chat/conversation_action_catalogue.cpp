/*
 * Translates between conversation menu actions and the strings the menu carries, both ways from
 * one table, so an entry added there works in both directions. The display entry is the exception:
 * its table value is only a prefix, and both functions treat it apart from the exact values.
 */
#include "features/chat/conversation_action_catalogue.h"

#include <QLatin1StringView>
#include <array>
#include <utility>

namespace conversation_action_catalogue {

namespace {

struct Entry {
    Action action;
    QLatin1StringView value;
};

constexpr QLatin1StringView kDisplayPrefix("display:");

constexpr std::array kEntries{
    Entry{Action::search, QLatin1StringView("search")},
    Entry{Action::voiceCall, QLatin1StringView("voice-call")},
    Entry{Action::videoCall, QLatin1StringView("video-call")},
    Entry{Action::display, kDisplayPrefix},
    Entry{Action::groupSettings, QLatin1StringView("group-settings")},
    Entry{Action::join, QLatin1StringView("join")},
    Entry{Action::linkRecord, QLatin1StringView("link-record")},
    Entry{Action::pins, QLatin1StringView("pins")},
    Entry{Action::scheduled, QLatin1StringView("scheduled")},
    Entry{Action::defaultReaction, QLatin1StringView("default-reaction")},
    Entry{Action::unread, QLatin1StringView("unread")},
    Entry{Action::mentionsRead, QLatin1StringView("mentions-read")},
    Entry{Action::favorite, QLatin1StringView("favorite")},
    Entry{Action::mute, QLatin1StringView("mute")},
    Entry{Action::members, QLatin1StringView("members")},
    Entry{Action::leave, QLatin1StringView("leave")},
};

} // namespace

QString value(Action action, const QString &argument) {
    for (const Entry &entry : kEntries) {
        // Only display uses the argument; for the other actions it is ignored.
        if (entry.action == action) return action == Action::display ? entry.value + argument : QString(entry.value);
    }
    return {};
}

std::optional<Chosen> chosen(const QString &value) {
    // "display:compact" gives the argument "compact". The mode's name is not checked here, and a
    // bare "display:" gives an empty argument.
    if (value.startsWith(kDisplayPrefix)) return Chosen{Action::display, value.mid(kDisplayPrefix.size())};
    for (const Entry &entry : kEntries) {
        if (entry.action != Action::display && value == entry.value) return Chosen{entry.action, {}};
    }
    return std::nullopt;
}

} // namespace conversation_action_catalogue
