#include "core/projects/project_document_draft.h"

#include "core/account/session.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QPointer>

ProjectDocumentDraft::ProjectDocumentDraft(ApiClient &client, int64_t projectId, int64_t documentId, IsClosed isClosed,
                                           QString keyPrefix, std::shared_ptr<Store> store, TrackWrite trackWrite,
                                           QObject *parent, Clock &clock)
    : Notifier(parent), _client(&client), _store(std::move(store)),
      _deviceKey(keyPrefix + QLatin1String(kKeyPrefix) + QString::number(projectId) + QLatin1Char(':') +
                 QString::number(documentId)),
      _path(documentPath(projectId, documentId)), _isClosed(std::move(isClosed)), _trackWrite(std::move(trackWrite)),
      _clock(&clock) {}

ProjectDocumentDraft *ProjectDocumentDraft::of(Session &session, int64_t projectId, int64_t documentId, QObject *parent) {
    QPointer<Session> owner(&session);
    return new ProjectDocumentDraft(
        session.client(), projectId, documentId, [owner] { return !owner || owner->isClosed(); }, session.keyPrefix(),
        session.sharedStore(),
        [owner](QCoro::Task<> write) { return owner ? owner->trackLocalWrite(std::move(write)) : std::move(write); },
        parent, session.clock());
}

ProjectDocumentDraft::~ProjectDocumentDraft() = default;

QString ProjectDocumentDraft::documentPath(int64_t projectId, int64_t documentId) {
    return QStringLiteral("/api/v1/projects/") + QString::number(projectId) + QStringLiteral("/documents/") +
           QString::number(documentId);
}

void ProjectDocumentDraft::initialize(const Json &, bool, std::string, const std::optional<Json> &) {}
void ProjectDocumentDraft::update(QString, std::string, QString) {}
QCoro::Task<> ProjectDocumentDraft::save() { return async::done(); }
void ProjectDocumentDraft::suspend(bool on) { _suspended = on; }
void ProjectDocumentDraft::keepLocal(const Json &) {}
QCoro::Task<std::optional<Json>> ProjectDocumentDraft::recovery() { co_return std::nullopt; }
QCoro::Task<> ProjectDocumentDraft::discard() { return async::done(); }
void ProjectDocumentDraft::dispose() { _disposed = true; }
QCoro::Task<> ProjectDocumentDraft::writesSettled() const { return async::done(); }
QString ProjectDocumentDraft::status() const { return QString::fromUtf8(kStatusSaved); }
bool ProjectDocumentDraft::dirty() const { return _title != _savedTitle || _delta != _savedDelta; }
bool ProjectDocumentDraft::editable() const { return _ready && _canEdit && !closed(); }
bool ProjectDocumentDraft::closed() const { return _disposed || (_isClosed && _isClosed()); }
Json ProjectDocumentDraft::snapshot() const { return Json::object(); }
bool ProjectDocumentDraft::editsAtRisk() const { return false; }
void ProjectDocumentDraft::setCanEdit(bool canEdit) { _canEdit = canEdit; }
void ProjectDocumentDraft::notify() {}
void ProjectDocumentDraft::schedule() {}
void ProjectDocumentDraft::cancelTimer() {}
void ProjectDocumentDraft::setError(QString text, std::exception_ptr failure) {
    _error = std::move(text);
    _failure = std::move(failure);
}
QCoro::Task<> ProjectDocumentDraft::performSave() { return async::done(); }
QCoro::Task<> ProjectDocumentDraft::persist() { return async::done(); }
QCoro::Task<> ProjectDocumentDraft::persistQuietly() { return async::done(); }
void ProjectDocumentDraft::confirm(const Json &) {}
