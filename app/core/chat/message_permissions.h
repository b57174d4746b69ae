#pragma once
// What the user may do with one message: the hover toolbar, the action sheet and the pane's
// multi-select delete ask before they offer an action.
//
//     const MessagePermissions allowed(message, mine, session.can("manage-chat"), member, canPost, !threadPane);
//     if (allowed.edit()) menu.addAction("Edit");

#include "core/base/json.h"

class MessagePermissions {
public:
    // mine: the message's author is the user; canManage: the user holds "manage-chat"; member: the
    // user belongs to the conversation; canPost: the user may post there; topLevel: shown in the
    // conversation's main timeline rather than a thread pane.
    MessagePermissions(Json message, bool mine, bool canManage, bool member, bool canPost, bool topLevel);

    const Json &message() const { return _message; }

    // Not deleted: every action needs it.
    bool active() const;
    // "type" empty or "text".
    bool textMessage() const;
    bool edit() const;
    // Delete ("delete" itself is a keyword): the same rule as edit().
    bool remove() const { return edit(); }
    bool copy() const;
    bool reply() const;
    bool quote() const;
    bool react() const { return quote(); }

    const bool mine;
    const bool canManage;
    const bool member;
    const bool canPost;
    const bool topLevel;

private:
    Json _message;
};
