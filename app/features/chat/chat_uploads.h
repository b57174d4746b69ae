#pragma once
// Where the chat attachment uploads meet the chat drafts: a finished upload's attachment joins the
// draft of its conversation or thread. The upload queue lives in the files module and knows the
// drafts only through this seam.

#include "core/account/session_components.h"
#include "core/base/json.h"

#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace chat_uploads {

// Adds the attachment to the draft unless one with the same "path" is there, and completes once
// the draft is stored on the device. Fails when it could not be stored, or when the drafts are
// already closed, so that the upload stays queued with its attachment.
QCoro::Task<> joinDraft(Session &session, int64_t conversationId, std::optional<int64_t> parentId, Json attachment);

// The account's upload queue, joined to its drafts: a store of the chat module.
SessionPlug store();

} // namespace chat_uploads
