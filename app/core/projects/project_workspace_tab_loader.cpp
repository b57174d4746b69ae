#include "core/projects/project_workspace_tab_loader.h"

#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/project_workspace_tab_rules.h"
#include "core/projects/projects_api.h"
#include "core/projects/projects_controller.h"

#include <QPointer>

ProjectWorkspaceTabLoader::ProjectWorkspaceTabLoader(ApiClient &client, int64_t projectId, QString tab, QObject *parent)
    : Notifier(parent), _client(&client), _projectId(projectId), _tab(std::move(tab)), _state(new ProjectsController(this)),
      _deleteWrite(std::make_unique<BusinessWrite>()) {
    connect(_state, &Notifier::changed, this, &Notifier::changed);
}

ProjectWorkspaceTabLoader::~ProjectWorkspaceTabLoader() = default;

const Json &ProjectWorkspaceTabLoader::data() const { return _state->data(); }

QCoro::Task<> ProjectWorkspaceTabLoader::load() {
    Json query = Json::object();
    if (_tab == QLatin1String(project_workspace_tab::kActivity)) {
        _page = 1;
        query["page"] = 1;
    }
    ++_round;
    _earlier = false;
    ApiClient *client = _client;
    ProjectsController::Fetch fetch = [client, projectId = _projectId, tab = _tab, query] {
        return ProjectsApi(*client).tab(projectId, tab, query);
    };
    ProjectsLoadOptions options;
    co_await _state->load(std::move(fetch), std::move(options));
}

QCoro::Task<> ProjectWorkspaceTabLoader::loadEarlier() {
    if (_earlier || _state->disposed()) co_return;
    QPointer self(this);
    _earlier = true;
    notifyChanged();
    if (!self) co_return;
    const uint64_t round = _round;
    const int next = _page + 1;
    Json query = Json::object();
    query["page"] = next;
    query["limit"] = project_workspace_tab::kActivityPageSize;
    ApiClient *client = _client;
    ProjectsController::Fetch fetch = [client, projectId = _projectId, tab = _tab, query] {
        return ProjectsApi(*client).tab(projectId, tab, query);
    };
    ProjectsLoadOptions options{.append = true, .key = QString::fromLatin1(project_workspace_tab::kActivity)};
    QCoro::Task<> loading = _state->load(std::move(fetch), std::move(options));
    // The controller counts its loads from the moment one starts; this one is the newest now.
    const uint64_t generation = _state->generation();
    co_await std::move(loading);
    if (!self || round != _round) co_return;
    // Only a page that arrived moves the count on; a failed or superseded one is asked for again.
    if (_state->generation() == generation && !_state->error() && !_state->loading()) _page = next;
    _earlier = false;
    notifyChanged();
}

QCoro::Task<Json> ProjectWorkspaceTabLoader::remove(QString path) {
    BusinessWriteOptions options{.method = QStringLiteral("DELETE"), .body = Json::object()};
    return _deleteWrite->run(*_client, std::move(path), std::move(options));
}

QCoro::Task<Json> ProjectWorkspaceTabLoader::upload(QString fileName, QByteArray bytes, std::function<void(qint64, qint64)> onProgress) {
    return _client->uploadFile(project_workspace_tab::filesPath(_projectId), QStringLiteral("file"), std::move(fileName), std::move(bytes),
                               std::move(onProgress));
}

void ProjectWorkspaceTabLoader::dispose() {
    ++_round;
    _state->dispose();
}
