#pragma once
// The workspace calls of the document editor beside the draft's own save: reading one document and
// uploading a file to be inserted into it. The document's path is the draft's
// (ProjectDocumentDraft::documentPath).
//
//     const Json reply = co_await project_document_api::read(session.client(), 3, 12);
//     // reply "document" {"id", "title", "content", "updated_at"} and "can_edit"
//     const Json file = co_await project_document_api::upload(client, 3, name, bytes, progress);
//     // file "url" and "mime"

#include "core/base/json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class ApiClient;

namespace project_document_api {

// "/api/v1/projects/<project>/documents/upload"
QString uploadPath(int64_t projectId);

QCoro::Task<Json> read(ApiClient &client, int64_t projectId, int64_t documentId);
// One file under the form field "file", no other fields and no request id (an upload that is sent
// again makes a second copy, never a wrong document); progress reports the bytes sent.
QCoro::Task<Json> upload(ApiClient &client, int64_t projectId, QString fileName, QByteArray bytes,
                         std::function<void(qint64, qint64)> onProgress);

} // namespace project_document_api
