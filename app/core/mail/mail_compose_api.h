#pragma once
// The composer's own requests: the prefilled draft of a reply or forward (or, when the workspace
// cannot be reached, the one built from the message saved on this device), contact suggestions
// and the upload of one attachment.
//
//     Json draft = co_await mail_compose_api::prefill(session, {.parentId = 42, .mode = "reply"});

#include "core/base/json.h"
#include "core/net/http.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace mail_compose_api {

// "Open this message online before replying offline."
QString noSavedCopyMessage();
// "The attachment upload could not be confirmed."
QString unconfirmedUploadMessage();

struct PrefillRequest {
    int64_t parentId = 0;
    QString mode;
    std::optional<int64_t> mailboxId;
    // The rail's mailboxes that can send, for the offline reply's own address.
    Json senders = Json::array();
};

// The starting draft: the server's prefill, or the offline reply of the saved message when the
// workspace cannot be reached (then "mailbox_id" is the sending mailbox's id, or null). Fails with
// noSavedCopyMessage when nothing is saved, and with the server's error otherwise.
QCoro::Task<Json> prefill(Session &session, PrefillRequest request);

// The first rows of the contacts that match the query (the reply's "contacts" list).
QCoro::Task<Json> contacts(Session &session, QString query);

// Uploads one file for the mailbox; completes with the server's attachment entry (with a
// non-empty "path"), else fails with unconfirmedUploadMessage or the request's error.
QCoro::Task<Json> uploadAttachment(Session &session, QString name, QByteArray bytes, int64_t mailboxId,
                                   ProgressCallback onProgress);

} // namespace mail_compose_api
