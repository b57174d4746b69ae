#include "core/projects/project_document_controller.h"

#include "core/account/session.h"
#include "core/net/api_client.h"
#include "core/projects/project_document_api.h"

ProjectDocumentController::ProjectDocumentController(Session &session, int64_t projectId, int64_t documentId)
    : _client(&session.client()), _projectId(projectId), _documentId(documentId) {}

QString ProjectDocumentController::workspace() const { return _client->base(); }

QCoro::Task<Json> ProjectDocumentController::read() const { return project_document_api::read(*_client, _projectId, _documentId); }

QCoro::Task<Json> ProjectDocumentController::upload(QString fileName, QByteArray bytes, std::function<void(qint64, qint64)> onProgress) const {
    return project_document_api::upload(*_client, _projectId, std::move(fileName), std::move(bytes), std::move(onProgress));
}
