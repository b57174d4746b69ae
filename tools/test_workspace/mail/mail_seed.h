#pragma once
// The seeded mail of the local test workspace: a sending mailbox with the six roles, a plain and an
// unsubscribed folder, and a read-only mailbox; about 200 messages in conversations, split into
// Focused and Other, some flagged, some unread, some with attachments. Sam has a small mailbox of
// his own.

#include "core/base/json.h"

namespace mail_seed {

// Mailbox records as the rail lists them, folders included (without counts).
Json mailboxes();
// Message records with every field of a full message.
Json messages();

// The second seeded user's mail: one sending mailbox with the six roles, and a few messages, four of
// them unread in the focused Inbox.
Json samMailboxes();
Json samMessages();

} // namespace mail_seed
