/*
 * Builds the fetches behind the projects home and hands them to one shared loader. Directory,
 * task, recent and starred loads replace the loader's data, while loadMore appends to it and moves
 * the page on after success. Recents and stars take their ids from the preferences first, then ask
 * for those rows. Searches, the form's metadata and creation bypass the loader and give their
 * reply straight to the caller. The lambdas capture copies of the api instead of this, so a
 * running fetch does not reach back into the controller.
 */
#include "core/projects/projects_directory_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "core/base/errors.h"
#include "core/net/business_write.h"
#include "core/projects/project_preferences.h"
#include "core/projects/projects.h"
#include "core/projects/projects_controller.h"

#include <QHash>
#include <QList>
#include <memory>
#include <optional>

namespace {

// Text that is empty, has a fraction or letters ("1.5", "12a"), or exceeds 64 bits gives none,
// which keeps it distinct from a real 0.
std::optional<int64_t> wholeNumber(const QString &text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

Json numberOrNull(const QString &text) {
    const std::optional<int64_t> value = wholeNumber(text);
    return value ? Json(*value) : Json(nullptr);
}

// The parameters are taken by value so that the coroutine's frame owns them: the function object
// that called it may be gone before the reply arrives.
QCoro::Task<Json> submitProject(ProjectsApi api, std::shared_ptr<BusinessWrite> write, Json values) {
    // Invalid values throw here, before the write is used, so they cannot leave it busy or
    // uncertain.
    if (const std::optional<QString> fault = projects::validateProject(values)) throw FormatException(*fault);
    co_return co_await api.createProject(*write, projects_directory_controller::projectBody(values));
}

QCoro::Task<Json> searchPeople(ProjectsApi api, QString text) { co_return co_await api.searchPeople(std::move(text)); }
QCoro::Task<Json> searchClients(ProjectsApi api, QString text) { co_return co_await api.clients(std::move(text)); }

// The rows of a by-ids reply in the order of the recents; ids without a row are skipped.
Json inRecentOrder(const Json &reply, const QList<int64_t> &recents) {
    QHash<int64_t, Json> byId;
    // Should an id appear twice in the reply, the later row wins.
    for (const Json &row : JsonValues(reply).list("projects")) byId.insert(api::parseInteger(json::textForm(JsonValues(row).value("id"))), row);
    Json ordered = Json::array();
    for (const int64_t id : recents) {
        const auto found = byId.constFind(id);
        if (found != byId.constEnd()) ordered.push_back(*found);
    }
    // The reply's other keys are kept and just the list is replaced.
    Json result = api::object(reply);
    result["projects"] = std::move(ordered);
    return result;
}

QCoro::Task<Json> recentOrStarred(ProjectsApi api, QPointer<ProjectPreferences> preferences, bool recent) {
    if (!preferences) co_return Json{{"projects", Json::array()}};
    co_await preferences->load();
    // The preferences can be destroyed while they load, so the pointer is tested again before it
    // is read.
    if (!preferences) co_return Json{{"projects", Json::array()}};
    const QList<int64_t> ids = recent ? preferences->recents() : preferences->starred();
    // With no ids there is nothing to ask for, and the empty list is answered without a request.
    if (ids.isEmpty()) co_return Json{{"projects", Json::array()}};
    const Json reply = co_await api.byIds(std::vector<int64_t>(ids.begin(), ids.end()));
    // Starred projects stay in the order the server returned.
    co_return recent ? inRecentOrder(reply, ids) : reply;
}

} // namespace

namespace projects_directory_controller {

Json projectBody(const Json &values) {
    const JsonValues text(values);
    // Starts from all the form's values, so keys not converted below go out unchanged.
    Json body = api::object(values);
    for (const char *key : {"manager_id", "client_id", "currency_id"}) body[key] = numberOrNull(text.text(key));
    const std::optional<decimal_text::Decimal> budget = decimal_text::parse(text.text("budget_amount", QStringLiteral("0")));
    // A budget that cannot be parsed becomes "0", as a missing one does.
    body["budget_amount"] = budget ? budget->text().toStdString() : std::string("0");
    body["is_public"] = text.text("is_public") == QLatin1String("true");
    body["is_billable"] = text.text("is_billable") == QLatin1String("true");
    for (const char *key : {"start_date", "end_date"}) {
        const QString date = text.text(key);
        body[key] = date.isEmpty() ? Json(nullptr) : Json(date.toStdString());
    }
    // An absent key stays absent, while a present but empty one becomes an empty list. Parts that
    // are not whole numbers are dropped: "3, x,,5" gives [3, 5].
    if (values.contains("reporting_unit_ids")) {
        Json ids = Json::array();
        for (const QString &part : text.text("reporting_unit_ids").split(QLatin1Char(','))) {
            if (const std::optional<int64_t> id = wholeNumber(part.trimmed())) ids.push_back(*id);
        }
        body["reporting_unit_ids"] = std::move(ids);
    }
    return body;
}

} // namespace projects_directory_controller

ProjectsDirectoryController::ProjectsDirectoryController(Session &session, ProjectPreferences *preferences, QObject *parent)
    : QObject(parent), _api(session), _preferences(preferences), _state(new ProjectsController(this)) {}

// The loader is a child, deleted later by the QObject destructor; disposing it here first stops
// pending loads from notifying during the teardown.
ProjectsDirectoryController::~ProjectsDirectoryController() { _state->dispose(); }

QCoro::Task<> ProjectsDirectoryController::load(std::function<QCoro::Task<Json>()> fetch) { return _state->load(std::move(fetch)); }

QCoro::Task<> ProjectsDirectoryController::loadProjects(QString filter) {
    if (filter == QLatin1String("All")) {
        _page = 1;
        return load([api = _api] { return ProjectsApi(api).directory(1); });
    }
    // Any filter other than "All" and "Recent" is treated as starred.
    const bool recent = filter == QLatin1String("Recent");
    return load([api = _api, preferences = _preferences, recent] { return recentOrStarred(api, preferences, recent); });
}

QCoro::Task<> ProjectsDirectoryController::loadMyTasks(QString tab) {
    return load([api = _api, tab] { return ProjectsApi(api).myTasks(tab); });
}

QCoro::Task<> ProjectsDirectoryController::loadMore() {
    // A second press during a load would otherwise ask for the same page again.
    if (_state->loading()) co_return;
    QPointer self(this);
    const int next = _page + 1;
    ProjectsController::Fetch fetch = [api = _api, next] { return ProjectsApi(api).directory(next); };
    QCoro::Task<> loading = _state->load(std::move(fetch), {.append = true, .key = QStringLiteral("projects")});
    // The task has already started on the call above, so this is the number of this very load. If
    // it is 6 and another load raises it to 7 during the wait, the page stays where it was.
    const uint64_t generation = _state->generation();
    co_await std::move(loading);
    // The page counts as loaded only once its rows arrived: a failed press asks for it again.
    if (!self || _state->generation() != generation || _state->error()) co_return;
    _page = next;
}

QCoro::Task<Json> ProjectsDirectoryController::newProjectMeta() const { return ProjectsApi(_api).newProjectMeta(); }

ProjectsDirectoryController::Search ProjectsDirectoryController::peopleSearch() const {
    return [api = _api](QString text) { return searchPeople(api, std::move(text)); };
}

ProjectsDirectoryController::Search ProjectsDirectoryController::clientSearch() const {
    return [api = _api](QString text) { return searchClients(api, std::move(text)); };
}

ProjectsDirectoryController::Submit ProjectsDirectoryController::creation() const {
    // Copies of the returned function share this write, so repeated submits of one form go through
    // it; another call to creation starts a separate one.
    auto write = std::make_shared<BusinessWrite>();
    return [api = _api, write](Json values) { return submitProject(api, write, std::move(values)); };
}
