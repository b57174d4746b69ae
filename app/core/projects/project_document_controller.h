#pragma once
// What the document editor asks of the workspace beside the draft's own save: the document as the
// workspace has it, files uploaded to be inserted into it, and the workspace's address its links
// and pictures are resolved against.
//
//     ProjectDocumentController document(session, 3, 12);
//     const Json reply = co_await document.read();     // "document" and "can_edit"
//     const Json file = co_await document.upload(name, bytes, progress); // "url" and "mime"

#include "core/base/json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class ApiClient;
class Session;

class ProjectDocumentController {
public:
    ProjectDocumentController(Session &session, int64_t projectId, int64_t documentId);

    int64_t projectId() const { return _projectId; }
    int64_t documentId() const { return _documentId; }
    QString workspace() const;

    QCoro::Task<Json> read() const;
    // No request id: an upload sent again makes a second copy, never a wrong document.
    QCoro::Task<Json> upload(QString fileName, QByteArray bytes, std::function<void(qint64, qint64)> onProgress) const;

private:
    ApiClient *_client;
    int64_t _projectId;
    int64_t _documentId;
};
