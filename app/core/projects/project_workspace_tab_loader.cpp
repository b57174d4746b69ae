/*
 * Fetches a tab's content into a ProjectsController child and repeats that child's change signal,
 * so a view can listen to the loader alone. load() and loadEarlier() share that one state; the
 * round number tells a resumed earlier page whether it still belongs to the content on screen. The
 * submit closures stand apart from this: each carries its own write, API and ids, and touches none
 * of the loader's members.
 */
#include "core/projects/project_workspace_tab_loader.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/net/business_write.h"
#include "core/projects/project_workspace_tab_rules.h"
#include "core/projects/projects_api.h"
#include "core/projects/projects_controller.h"

#include <QPointer>

namespace {

namespace tab_rules = project_workspace_tab;

// A free coroutine taking its arguments by value, so they live in its frame until the reply. The
// shared pointer keeps the write alive even when the form and its closure go away while the
// request runs; a coroutine lambda would lose its captures with the closure.
QCoro::Task<Json> sendTabWrite(std::shared_ptr<BusinessWrite> write, ProjectsApi api, QString path, QString method, Json body) {
    co_return co_await api.send(*write, std::move(path), std::move(method), std::move(body));
}

// Entry 0 is a POST to the project's time path; entry 12 is a PUT to that path with "/12" added.
// As this is a coroutine, a FormatException from the check reaches the caller when the task is
// awaited, not at the call.
QCoro::Task<Json> sendTimeEntry(std::shared_ptr<BusinessWrite> write, ProjectsApi api, int64_t projectId, int64_t entryId, int64_t taskId,
                                Json values) {
    // The check fails before anything is sent, and the form stays open with its sentence.
    Json body = tab_rules::timeBody(values, taskId);
    const bool editing = entryId != 0;
    QString path = editing ? tab_rules::timeEntryPath(projectId, entryId) : tab_rules::timePath(projectId);
    co_return co_await api.send(*write, std::move(path), editing ? QStringLiteral("PUT") : QStringLiteral("POST"), std::move(body));
}

} // namespace

ProjectWorkspaceTabLoader::ProjectWorkspaceTabLoader(ApiClient &client, int64_t projectId, QString tab, QObject *parent)
    : Notifier(parent), _client(&client), _projectId(projectId), _tab(std::move(tab)), _state(new ProjectsController(this)),
      _deleteWrite(std::make_unique<BusinessWrite>()) {
    // Connecting signal to signal makes each change of the state a change of the loader.
    connect(_state, &Notifier::changed, this, &Notifier::changed);
}

ProjectWorkspaceTabLoader::ProjectWorkspaceTabLoader(Session &session, int64_t projectId, QString tab, QObject *parent)
    : ProjectWorkspaceTabLoader(session.client(), projectId, std::move(tab), parent) {}

ProjectWorkspaceTabLoader::~ProjectWorkspaceTabLoader() = default;

const Json &ProjectWorkspaceTabLoader::data() const { return _state->data(); }

QCoro::Task<> ProjectWorkspaceTabLoader::load() {
    Json query = Json::object();
    // Only the activity tab sends a page; the others go out with an empty query.
    if (_tab == QLatin1String(project_workspace_tab::kActivity)) {
        _page = 1;
        query["page"] = 1;
    }
    // An earlier page still waiting finds the round changed and returns without touching the
    // members. It therefore will not clear the flag itself, which is why that happens here.
    ++_round;
    _earlier = false;
    ApiClient *client = _client;
    // Captures copies and the bare client pointer, not this loader, so the client has to outlive
    // the running loads.
    ProjectsController::Fetch fetch = [client, projectId = _projectId, tab = _tab, query] {
        return ProjectsApi(*client).tab(projectId, tab, query);
    };
    ProjectsLoadOptions options;
    co_await _state->load(std::move(fetch), std::move(options));
}

QCoro::Task<> ProjectWorkspaceTabLoader::loadEarlier() {
    if (_earlier || _state->disposed()) co_return;
    // Guards against deletion at both points where other code can run: the notification just below
    // and the wait for the reply.
    QPointer self(this);
    _earlier = true;
    notifyChanged();
    // A listener may have deleted the loader, so this comes before the next read of a member.
    if (!self) co_return;
    const uint64_t round = _round;
    // Kept in a local until the page arrives: with page 1 shown this asks for 2, and after a
    // failure the count is still 1, so 2 is asked for again.
    const int next = _page + 1;
    Json query = Json::object();
    query["page"] = next;
    query["limit"] = project_workspace_tab::kActivityPageSize;
    ApiClient *client = _client;
    ProjectsController::Fetch fetch = [client, projectId = _projectId, tab = _tab, query] {
        return ProjectsApi(*client).tab(projectId, tab, query);
    };
    ProjectsLoadOptions options{.append = true, .key = QString::fromLatin1(project_workspace_tab::kActivity)};
    // A QCoro task starts running when it is called. Holding it instead of awaiting at once leaves
    // a moment to read the generation of this very load.
    QCoro::Task<> loading = _state->load(std::move(fetch), std::move(options));
    // The controller counts its loads from the moment one starts; this one is the newest now.
    const uint64_t generation = _state->generation();
    co_await std::move(loading);
    // The pointer is tested first because comparing rounds reads a member. A different round means
    // load() or dispose() has taken over, and the flag is then no longer this call's to clear.
    if (!self || round != _round) co_return;
    // Only a page that arrived moves the count on; a failed or superseded one is asked for again.
    if (_state->generation() == generation && !_state->error() && !_state->loading()) _page = next;
    // Cleared after a failure too, or the button could not be pressed again.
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

// The new round makes a waiting loadEarlier() return without notifying, and the disposed state
// makes later calls of it return at once.
void ProjectWorkspaceTabLoader::dispose() {
    ++_round;
    _state->dispose();
}

ProjectWorkspaceTabLoader::Submit ProjectWorkspaceTabLoader::newDocumentSubmit() const {
    // Made once for each closure, outside its body, so a second press in the same form goes
    // through the same write. Copies of the closure share it; another call of this method starts a
    // separate one.
    auto write = std::make_shared<BusinessWrite>();
    return [write, api = ProjectsApi(*_client), projectId = _projectId](Json form) {
        const JsonValues chosen(form);
        Json body = Json::object();
        body["template_key"] = chosen.textUtf8("template_key");
        body["parent_id"] = tab_rules::parentValue(chosen.text("parent_id"));
        return sendTabWrite(write, api, tab_rules::documentsPath(projectId), QStringLiteral("POST"), std::move(body));
    };
}

ProjectWorkspaceTabLoader::Submit ProjectWorkspaceTabLoader::moveDocumentSubmit(int64_t documentId) const {
    auto write = std::make_shared<BusinessWrite>();
    return [write, api = ProjectsApi(*_client), projectId = _projectId, documentId](Json form) {
        Json body = Json::object();
        body["parent_id"] = tab_rules::parentValue(JsonValues(form).text("parent_id"));
        // The form asks for no position, so the field is sent as an explicit null.
        body["sort_order"] = nullptr;
        return sendTabWrite(write, api, tab_rules::documentPath(projectId, documentId, QStringLiteral("/move")), QStringLiteral("POST"),
                            std::move(body));
    };
}

// Both ids are fixed when the form is opened; a task id among the form's values is overwritten by
// this one.
ProjectWorkspaceTabLoader::Submit ProjectWorkspaceTabLoader::timeEntrySubmit(int64_t entryId, int64_t taskId) const {
    auto write = std::make_shared<BusinessWrite>();
    return [write, api = ProjectsApi(*_client), projectId = _projectId, entryId, taskId](Json form) {
        return sendTimeEntry(write, api, projectId, entryId, taskId, std::move(form));
    };
}

ProjectWorkspaceTabLoader::Search ProjectWorkspaceTabLoader::taskSearch() const {
    return [api = ProjectsApi(*_client), projectId = _projectId](QString text) mutable { return api.searchTasks(projectId, std::move(text), 0); };
}
