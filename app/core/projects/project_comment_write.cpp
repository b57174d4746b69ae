/*
 * Sends a task comment, with or without attachments, so that a retry after a lost answer repeats
 * the same request. send compares the draft with the held fingerprint and files, refuses a
 * different draft while the last outcome is uncertain, then starts the BusinessWrite and leaves
 * its result to settle. The write's signature tells whether a request is still held, and the kept
 * files are dropped once it is gone. The state is shared with settle, so it survives the object
 * that started the send.
 */
#include "core/projects/project_comment_write.h"

#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/projects_api.h"

struct ProjectCommentWrite::State {
    // Named by the comment's fingerprint; the held copies below go with it.
    BusinessWrite write;
    // Stays behind after a write is settled, so it counts only while the write has a signature;
    // both fingerprint() and send check that first.
    QString fingerprint;
    QList<UploadFile> pendingFiles;
};

namespace {

Json idOrNull(const std::optional<int64_t> &id) { return id ? Json(*id) : Json(nullptr); }

// Order matters: the same files in another order count as changed. The bytes are compared because
// a file can be edited under the same name.
bool sameFiles(const QList<UploadFile> &a, const QList<UploadFile> &b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].bytes != b[i].bytes) return false;
    }
    return true;
}

} // namespace

ProjectCommentWrite::ProjectCommentWrite() : _state(std::make_shared<State>()) {}

std::optional<QString> ProjectCommentWrite::requestId() const { return _state->write.requestId(); }
std::optional<QString> ProjectCommentWrite::fingerprint() const {
    return _state->write.signature() ? std::optional<QString>(_state->fingerprint) : std::nullopt;
}
const QList<UploadFile> &ProjectCommentWrite::pendingFiles() const { return _state->pendingFiles; }
bool ProjectCommentWrite::sending() const { return _state->write.busy(); }
bool ProjectCommentWrite::uncertain() const { return _state->write.uncertain(); }

QString ProjectCommentWrite::fingerprintOf(int64_t taskId, const CommentDraft &draft) {
    const Json comment = {{"body", draft.text.toStdString()},
                          {"parent_comment_id", idOrNull(draft.parent)},
                          {"quoted_comment_id", idOrNull(draft.quoted)}};
    // The task id is part of the text, so the same words on another task make a different write.
    // Attachments are not, which is why send compares them separately.
    return json::toQString(json::dump(Json::array({taskId, comment})));
}

QCoro::Task<Json> ProjectCommentWrite::send(ApiClient &client, int64_t taskId, CommentDraft draft, ProgressCallback progress) {
    State &state = *_state;
    if (state.write.busy()) throw FormatException(QStringLiteral("This comment is already being sent."));
    const QString fingerprint = fingerprintOf(taskId, draft);
    const bool same =
        state.write.signature() && state.fingerprint == fingerprint && sameFiles(state.pendingFiles, draft.files);
    // Refusing before anything is stored keeps the held fingerprint and files intact for the
    // retry.
    if (state.write.uncertain() && !same) {
        throw FormatException(
            QStringLiteral("Retry the previous comment before changing its text or attachments. Its result has not been confirmed."));
    }
    if (!same) {
        state.fingerprint = fingerprint;
        // Copies: QByteArray shares its data, and nothing the composer does later changes these.
        state.pendingFiles = draft.files;
    }
    const QString path = projects_api::taskPath(taskId, QStringLiteral("/comment"));
    BusinessWrite::Start start;
    if (state.pendingFiles.isEmpty()) {
        // The captured references point at this coroutine's own locals and parameters, which
        // remain in its frame while it awaits settle; the client has to outlive the send as well.
        start = [&client, &path, &draft](const QString &requestId) {
            Json body = {{"body", draft.text.toStdString()},
                         {"parent_comment_id", idOrNull(draft.parent)},
                         {"quoted_comment_id", idOrNull(draft.quoted)}};
            RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body), .requestId = requestId};
            return client.request(path, std::move(options));
        };
    } else {
        // Uploads the held copies rather than the draft's files, so a retry sends the bytes kept
        // with the request id. The progress callback is moved out here, so this function can pass
        // it on only once.
        start = [&client, &path, &draft, &state, &progress](const QString &requestId) {
            FormFields fields{{QStringLiteral("body"), draft.text}};
            if (draft.parent) fields.emplace_back(QStringLiteral("parent_comment_id"), QString::number(*draft.parent));
            if (draft.quoted) fields.emplace_back(QStringLiteral("quoted_comment_id"), QString::number(*draft.quoted));
            UploadOptions options{.onProgress = std::move(progress), .requestId = requestId};
            return client.uploadFiles(path, QStringLiteral("files[]"), state.pendingFiles, std::move(fields), std::move(options));
        };
    }
    // Everything up to sending happens before the first suspension.
    auto sending = state.write.send(fingerprint, std::move(start));
    // Passing the shared pointer by value keeps the state alive until the reply is handled.
    co_return co_await settle(_state, std::move(sending));
}

QCoro::Task<Json> ProjectCommentWrite::settle(std::shared_ptr<State> state, QCoro::Task<Json> sending) {
    // A 2xx answer that cannot be read may still mean the comment was posted: the write keeps the
    // request id then, as for a lost answer, so a retry cannot post it twice. The copies go with a
    // known outcome.
    try {
        Json reply = co_await std::move(sending);
        // No signature means the outcome is known, so the file bytes can be released. While one
        // remains, the files are needed to recognise and resend the same comment.
        if (!state->write.signature()) state->pendingFiles.clear();
        co_return reply;
    } catch (...) {
        // A failure with a known outcome releases the files too; an uncertain one keeps them, and
        // the caller gets the error either way.
        if (!state->write.signature()) state->pendingFiles.clear();
        throw;
    }
}
