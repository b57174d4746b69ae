/*
 * Makes the composer's requests through the session's client and unpacks the one field of each
 * reply that callers need. A reply or forward draft comes from the server first; when that request
 * cannot reach it, the draft is built from the message saved on the device.
 */
#include "core/mail/mail_compose_api.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/mail/mail_records.h"
#include "core/mail/offline_mail_store.h"
#include "core/net/api_client.h"

#include <QPointer>

namespace mail_compose_api {

QString noSavedCopyMessage() { return QStringLiteral("Open this message online before replying offline."); }
QString unconfirmedUploadMessage() { return QStringLiteral("The attachment upload could not be confirmed."); }

namespace {

QCoro::Task<Json> offlineReply(QPointer<Session> session, PrefillRequest request) {
    // A session that went away during the failed request leaves no store, which ends in the same
    // error as a message that was not saved.
    OfflineMailStore *offline = session ? OfflineMailStore::of(*session) : nullptr;
    std::optional<Json> saved;
    if (offline) saved = co_await offline->read(mail::messagePath(request.parentId));
    if (!saved) throw FormatException(noSavedCopyMessage());
    const Json message = JsonValues(*saved).obj("message");
    // A mailbox chosen by the caller wins over the one the message arrived in.
    const int64_t wanted = request.mailboxId ? *request.mailboxId : JsonValues(message).number("mailbox_id");
    Json mailbox = Json::object();
    for (const Json &sender : api::rows(request.senders)) {
        if (JsonValues(sender).number("id") == wanted) {
            mailbox = sender;
            break;
        }
    }
    Json draft = mail_offline::offlineMailReply(message, request.mode, JsonValues(mailbox).text("address"));
    // When no sender has the wanted id, the draft still opens, with a null mailbox.
    draft["mailbox_id"] = mailbox.empty() ? Json(nullptr) : Json(JsonValues(mailbox).number("id"));
    co_return draft;
}

} // namespace

QCoro::Task<Json> prefill(Session &session, PrefillRequest request) {
    QPointer<Session> owner(&session);
    // A handler cannot contain co_await, so the error is kept here and the offline path runs after
    // the try block.
    std::exception_ptr failure;
    try {
        RequestOptions options;
        const Json reply = co_await session.client().request(
            mail::prefillPath(request.parentId, request.mode, request.mailboxId), std::move(options));
        co_return JsonValues(reply).obj("draft");
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer that refuses the request must reach the caller; building an offline draft then
    // would hide it.
    if (!mail::isUnreachable(failure)) std::rethrow_exception(failure);
    co_return co_await offlineReply(owner, std::move(request));
}

QCoro::Task<Json> contacts(Session &session, QString query) {
    RequestOptions options;
    const Json reply = co_await session.client().request(mail::contactsPath(query), std::move(options));
    co_return JsonValues(reply).list("contacts");
}

QCoro::Task<Json> uploadAttachment(Session &session, QString name, QByteArray bytes, int64_t mailboxId,
                                   ProgressCallback onProgress) {
    UploadFileOptions options{.fields = {{QStringLiteral("mailbox_id"), QString::number(mailboxId)}}};
    const Json reply = co_await session.client().uploadFile(QLatin1String(mail::kAttachmentsPath), QStringLiteral("file"),
                                                            std::move(name), std::move(bytes), std::move(onProgress),
                                                            std::move(options));
    Json attachment = JsonValues(reply).obj("attachment");
    // A reply without a path counts as a failure even though the request itself succeeded.
    if (JsonValues(attachment).text("path").isEmpty()) throw FormatException(unconfirmedUploadMessage());
    co_return attachment;
}

} // namespace mail_compose_api
