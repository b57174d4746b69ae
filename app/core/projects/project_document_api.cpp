#include "core/projects/project_document_api.h"

#include "core/net/api_client.h"
#include "core/projects/project_document_draft.h"
#include "core/projects/projects_api.h"

namespace project_document_api {

QString uploadPath(int64_t projectId) {
    return QString::fromLatin1(projects_api::kProjectsPath) + u'/' + QString::number(projectId) + QStringLiteral("/documents/upload");
}

QCoro::Task<Json> read(ApiClient &client, int64_t projectId, int64_t documentId) {
    return client.request(ProjectDocumentDraft::documentPath(projectId, documentId));
}

QCoro::Task<Json> upload(ApiClient &client, int64_t projectId, QString fileName, QByteArray bytes,
                         std::function<void(qint64, qint64)> onProgress) {
    return client.uploadFile(uploadPath(projectId), QStringLiteral("file"), std::move(fileName), std::move(bytes),
                             std::move(onProgress));
}

} // namespace project_document_api
