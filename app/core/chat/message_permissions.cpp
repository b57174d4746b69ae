/*
 * Answers what a user may do with one message by combining its content with the flags given at
 * construction. A deleted message allows nothing.
 */
#include "core/chat/message_permissions.h"

#include "core/base/api.h"

MessagePermissions::MessagePermissions(Json message, bool mine, bool canManage, bool member, bool canPost, bool topLevel)
    : mine(mine), canManage(canManage), member(member), canPost(canPost), topLevel(topLevel),
      _message(api::object(message)) {}

bool MessagePermissions::active() const { return !JsonValues(_message).flag("deleted"); }

bool MessagePermissions::textMessage() const {
    const QString type = JsonValues(_message).text("type");
    // A message without a type counts as text.
    return type.isEmpty() || type == QLatin1String("text");
}

// Managing replaces authorship but not membership: a manager outside the conversation can't edit,
// nor delete, since remove() follows this rule.
bool MessagePermissions::edit() const { return active() && textMessage() && member && (mine || canManage); }

bool MessagePermissions::copy() const { return active() && !JsonValues(_message).text("body").trimmed().isEmpty(); }

bool MessagePermissions::reply() const { return active() && topLevel && canPost; }

bool MessagePermissions::quote() const { return active() && canPost; }
