#pragma once
// The sender of a task's comments. A comment whose outcome stayed unknown (no reply, or a server
// error of status 500 and above) keeps its request id, its fingerprint (task, text and targets) and
// copies of its files' names and bytes; until that very comment has been sent again and its
// outcome is known, any other comment is refused. A retry therefore sends the held copies: a file
// changed or removed on disk since cannot make the comment impossible to repeat.
//
//     ProjectCommentWrite write;                    // one per open task screen, never stored
//     CommentDraft draft{.text = text, .files = files, .parent = replyTo};
//     const Json reply = co_await write.send(client, taskId, std::move(draft), progress);
//     ... on failure: write.uncertain() tells whether "Retry comment" is what the user may do.
//
// The object may go away while a send runs (the screen closed): the send still ends for its
// caller, and what it held is forgotten with it.

#include "core/base/json.h"
#include "core/net/http.h"
#include "core/net/multipart_body.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;

// One comment as the composer has it.
struct CommentDraft {
    QString text;
    QList<UploadFile> files;
    std::optional<int64_t> parent;
    std::optional<int64_t> quoted;
};

class ProjectCommentWrite {
public:
    ProjectCommentWrite();
    ProjectCommentWrite(const ProjectCommentWrite &) = delete;
    ProjectCommentWrite &operator=(const ProjectCommentWrite &) = delete;

    // The pending comment's request id (a version 4 UUID) and fingerprint, or none.
    std::optional<QString> requestId() const;
    std::optional<QString> fingerprint() const;
    // Copies of the pending comment's files, in order.
    const QList<UploadFile> &pendingFiles() const;
    bool sending() const;
    bool uncertain() const;

    // Posts the comment: JSON without files, one multipart body with them ("files[]"). Refusals
    // are FormatExceptions; failures of the request reach the caller unchanged. Everything up to
    // sending happens before the first suspension.
    QCoro::Task<Json> send(ApiClient &client, int64_t taskId, CommentDraft draft, ProgressCallback progress = {});

    // The compact JSON text [task, {"body", "parent_comment_id", "quoted_comment_id"}].
    static QString fingerprintOf(int64_t taskId, const CommentDraft &draft);

private:
    struct State;
    static QCoro::Task<Json> settle(std::shared_ptr<State> state, QCoro::Task<Json> sending);

    std::shared_ptr<State> _state;
};
