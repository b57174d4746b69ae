/*
 * Derives the actions on offer from the message's permissions and its current state. The order of
 * the add() calls in items() is the order the user sees, and moreActions() keeps it while picking
 * entries by id. The ids tie the two together: one renamed in items() but not in moreActionIds()
 * silently drops out of "More actions".
 */
#include "features/chat/message_action_catalogue.h"

#include "core/base/api.h"
#include "core/chat/message_permissions.h"

namespace message_action_catalogue {

QList<MessageActionItem> items(const MessagePermissions &permissions, bool translationAvailable) {
    QList<MessageActionItem> out;
    const Json &message = permissions.message();
    const JsonValues values(message);
    const bool live = permissions.active();
    // An action that does not apply is left out, not disabled: each entry appended here has
    // enabled set to true.
    auto add = [&out](bool when, QString id, QString label, bool sized) {
        if (when) out.append(MessageActionItem{std::move(id), std::move(label), true, sized});
    };
    const Json poll = values.obj("poll");
    // An empty poll object counts as no poll, so "Close poll" needs a poll that exists and is not
    // flagged closed.
    const bool openPoll = !poll.empty() && !JsonValues(poll).flag("closed");

    add(live, QStringLiteral("select"), QStringLiteral("Select messages"), false);
    add(permissions.copy(), QStringLiteral("copy"), QStringLiteral("Copy"), true);
    add(permissions.reply(), QStringLiteral("thread"), QStringLiteral("Reply in thread"), true);
    add(permissions.quote(), QStringLiteral("quote"), QStringLiteral("Quote reply"), true);
    // Only the label follows the saved flag; the id stays "save" in both states, as "pin" does
    // below.
    add(live, QStringLiteral("save"), values.flag("saved") ? QStringLiteral("Unsave") : QStringLiteral("Save message"),
        true);
    add(live, QStringLiteral("link-record"), QStringLiteral("Link to record"), false);
    add(live, QStringLiteral("forward"), QStringLiteral("Forward"), false);
    add(live, QStringLiteral("readers"), QStringLiteral("Read status"), false);
    // This depends on the message having reactions, not on the permissions.
    add(!values.list("reactions").empty(), QStringLiteral("reactors"), QStringLiteral("Who reacted"), false);
    add(permissions.copy() && translationAvailable, QStringLiteral("translate"), QStringLiteral("Translate"), false);
    add(openPoll && (permissions.mine || permissions.canManage), QStringLiteral("close-poll"),
        QStringLiteral("Close poll"), false);
    add(live && permissions.canPost, QStringLiteral("react-picker"), QStringLiteral("More emoji…"), false);
    add(live && permissions.canPost, QStringLiteral("react:") + QString::fromUtf16(kLike),
        QString::fromUtf16(kLike) + QStringLiteral("  Like"), true);
    add(permissions.react(), QStringLiteral("react:") + QString::fromUtf16(kLove),
        QString::fromUtf16(kLove) + QStringLiteral("  Love"), true);
    add(permissions.react(), QStringLiteral("pin"),
        values.flag("pinned") ? QStringLiteral("Unpin") : QStringLiteral("Pin message"), true);
    add(permissions.edit(), QStringLiteral("edit"), QStringLiteral("Edit"), true);
    add(permissions.remove(), QStringLiteral("delete"), QStringLiteral("Delete"), true);
    return out;
}

const QStringList &moreActionIds() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList ids{QStringLiteral("select"),  QStringLiteral("link-record"), QStringLiteral("forward"),
                                 QStringLiteral("readers"), QStringLiteral("reactors"),    QStringLiteral("translate"),
                                 QStringLiteral("close-poll")};
    return ids;
}

QList<MessageActionItem> moreActions(const QList<MessageActionItem> &items) {
    QList<MessageActionItem> out;
    for (const auto &item : items) {
        // The result follows the order of the items passed in, not that of moreActionIds(); an id
        // in that list without an entry adds nothing.
        if (moreActionIds().contains(item.id)) out.append(item);
    }
    return out;
}

} // namespace message_action_catalogue
