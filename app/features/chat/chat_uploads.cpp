#include "features/chat/chat_uploads.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/chat/drafts.h"
#include "core/files/upload_queue.h"

#include <QPointer>

namespace chat_uploads {

namespace {

bool holdsAttachment(const Json &attachments, const QString &path) {
    for (const Json &existing : attachments) {
        if (existing.is_object() && JsonValues(existing).text("path") == path) return true;
    }
    return false;
}

} // namespace

QCoro::Task<> joinDraft(Session &session, int64_t conversationId, std::optional<int64_t> parentId, Json attachment) {
    QPointer<ChatDraft> draft = DraftStore::of(session).forChat(conversationId, parentId);
    if (!draft) throw StateException(api::cancelledMessage());
    co_await draft->restored();
    // A disposed draft takes no change and writes nothing: the attachment would be lost with the job.
    if (!draft || draft->isDisposed()) throw StateException(api::cancelledMessage());
    const QString path = JsonValues(attachment).text("path");
    if (!holdsAttachment(draft->attachments(), path)) {
        Json attachments = draft->attachments();
        attachments.push_back(std::move(attachment));
        draft->setAttachments(std::move(attachments));
        co_await draft->flush();
        co_return;
    }
    // Already there, from an earlier run whose save may have failed: a flush that still reports that
    // failure is answered with one more save of the same content.
    std::exception_ptr failure;
    try {
        co_await draft->flush();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (!draft || draft->isDisposed()) std::rethrow_exception(failure);
    draft->setAttachments(draft->attachments());
    co_await draft->flush();
}

SessionPlug store() { return UploadQueue::store(joinDraft); }

} // namespace chat_uploads
