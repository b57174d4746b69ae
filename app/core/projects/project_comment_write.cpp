#include "core/projects/project_comment_write.h"

#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/projects_api.h"

#include <QUuid>

struct ProjectCommentWrite::State {
    std::optional<QString> requestId;
    std::optional<QString> fingerprint;
    QList<UploadFile> pendingFiles;
    bool sending = false;
    bool uncertain = false;

    void forget() {
        requestId.reset();
        fingerprint.reset();
        pendingFiles.clear();
    }
};

namespace {

Json idOrNull(const std::optional<int64_t> &id) { return id ? Json(*id) : Json(nullptr); }

bool sameFiles(const QList<UploadFile> &a, const QList<UploadFile> &b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].bytes != b[i].bytes) return false;
    }
    return true;
}

} // namespace

ProjectCommentWrite::ProjectCommentWrite() : _state(std::make_shared<State>()) {}

std::optional<QString> ProjectCommentWrite::requestId() const { return _state->requestId; }
std::optional<QString> ProjectCommentWrite::fingerprint() const { return _state->fingerprint; }
const QList<UploadFile> &ProjectCommentWrite::pendingFiles() const { return _state->pendingFiles; }
bool ProjectCommentWrite::sending() const { return _state->sending; }
bool ProjectCommentWrite::uncertain() const { return _state->uncertain; }

QString ProjectCommentWrite::fingerprintOf(int64_t taskId, const CommentDraft &draft) {
    const Json comment = {{"body", draft.text.toStdString()},
                          {"parent_comment_id", idOrNull(draft.parent)},
                          {"quoted_comment_id", idOrNull(draft.quoted)}};
    return json::toQString(json::dump(Json::array({taskId, comment})));
}

QCoro::Task<Json> ProjectCommentWrite::send(ApiClient &client, int64_t taskId, CommentDraft draft, ProgressCallback progress) {
    if (_state->sending) throw FormatException(QStringLiteral("This comment is already being sent."));
    const QString fingerprint = fingerprintOf(taskId, draft);
    const bool same = _state->fingerprint == fingerprint && sameFiles(_state->pendingFiles, draft.files);
    if (_state->uncertain && !same) {
        throw FormatException(
            QStringLiteral("Retry the previous comment before changing its text or attachments. Its result has not been confirmed."));
    }
    if (!same) {
        _state->requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        _state->fingerprint = fingerprint;
        // Copies: QByteArray shares its data, and nothing the composer does later changes these.
        _state->pendingFiles = draft.files;
    }
    _state->sending = true;
    const QString path = projects_api::taskPath(taskId, QStringLiteral("/comment"));
    if (_state->pendingFiles.isEmpty()) {
        Json body = {{"body", draft.text.toStdString()},
                     {"parent_comment_id", idOrNull(draft.parent)},
                     {"quoted_comment_id", idOrNull(draft.quoted)}};
        auto sending = client.request(path, {.method = QStringLiteral("POST"), .body = std::move(body), .requestId = *_state->requestId});
        co_return co_await settle(_state, std::move(sending));
    }
    FormFields fields{{QStringLiteral("body"), draft.text}};
    if (draft.parent) fields.emplace_back(QStringLiteral("parent_comment_id"), QString::number(*draft.parent));
    if (draft.quoted) fields.emplace_back(QStringLiteral("quoted_comment_id"), QString::number(*draft.quoted));
    auto sending = client.uploadFiles(path, QStringLiteral("files[]"), _state->pendingFiles, std::move(fields),
                                      {.onProgress = std::move(progress), .requestId = *_state->requestId});
    co_return co_await settle(_state, std::move(sending));
}

QCoro::Task<Json> ProjectCommentWrite::settle(std::shared_ptr<State> state, QCoro::Task<Json> sending) {
    try {
        Json reply = co_await std::move(sending);
        state->uncertain = false;
        state->forget();
        state->sending = false;
        co_return reply;
    } catch (const ApiException &error) {
        // A 2xx answer that cannot be read may still mean the comment was posted: keep the
        // request id then, as for a lost answer, so a retry cannot post it twice.
        state->uncertain = business::isUncertainBusinessWrite(error);
        if (!state->uncertain) state->forget();
        state->sending = false;
        throw;
    } catch (...) {
        state->sending = false;
        throw;
    }
}
