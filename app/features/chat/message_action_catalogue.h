#pragma once
// The one ordered list of what a message offers: each entry an action id, its label and whether
// it is sized for the desktop menu. The hover toolbar shows a fixed subset of it in "More
// actions", the touch sheet all of it; whatever the user picks goes to the pane's dispatcher as
// the id. Deleted messages offer nothing (the row gets no action surface at all).

#include "core/base/json.h"

#include <QList>
#include <QString>
#include <QStringList>

class MessagePermissions;

struct MessageActionItem {
    QString id;
    QString label;
    bool enabled = true;
    bool sized = false; // 32 px on the desktop layout, 48 px otherwise; unsized entries are 48 px

    int height(bool desktop) const { return sized && desktop ? 32 : 48; }
    bool operator==(const MessageActionItem &) const = default;
};

namespace message_action_catalogue {

// The reaction ids the catalogue offers, "react:" followed by the emoji.
inline constexpr auto kLike = u"👍";
inline constexpr auto kLove = u"\u2764\uFE0F";

// The entries for the message, in catalogue order. translationAvailable: the account's "me"
// record has settings.translation.available set.
QList<MessageActionItem> items(const MessagePermissions &permissions, bool translationAvailable);

// The ids the desktop hover toolbar lists under "More actions"; its own buttons offer the rest.
const QStringList &moreActionIds();
// The entries of the items that belong in "More actions", in catalogue order.
QList<MessageActionItem> moreActions(const QList<MessageActionItem> &items);

} // namespace message_action_catalogue
