/*
 * Connects the settings screens to the reads and writes of one project. Changes made directly on a
 * list and property deletions share the controller's SettingsWrite, while the submit closures each
 * carry a write created with them. An unsettled form therefore does not block the lists, nor the
 * other way round. The closures copy the api and the project id, so they do not depend on the
 * controller staying alive.
 */
#include "core/projects/project_settings_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/business_write.h"
#include "core/projects/projects_controller.h"

namespace ps = project_settings;

namespace {

// A whole-list form's submit: the list is read again and the one entry applied to it by id.
QCoro::Task<Json> saveEntry(std::shared_ptr<SettingsWrite> write, ProjectsApi api, int64_t projectId, QString section, Json entry) {
    std::optional<Json> reply = co_await write->changeList(api, projectId, std::move(section), ps::ListChange::save(std::move(entry)));
    // For a save, applyChange gives a list or throws, so the empty object merely turns the
    // optional into the plain reply a Submit returns.
    co_return reply.value_or(Json::object());
}

QCoro::Task<Json> saveProperty(std::shared_ptr<BusinessWrite> write, ProjectsApi api, QString path, QString method, Json body) {
    co_return co_await api.send(*write, std::move(path), std::move(method), std::move(body));
}

} // namespace

ProjectSettingsController::ProjectSettingsController(Session &session, int64_t projectId, QObject *parent)
    : QObject(parent), _api(session), _projectId(projectId), _state(new ProjectsController(this)), _write(std::make_unique<SettingsWrite>()) {}

ProjectSettingsController::~ProjectSettingsController() { _state->dispose(); }

QCoro::Task<> ProjectSettingsController::load(QString section, QString scope) {
    Json query = section == QLatin1String(ps::kProperties) ? Json{{"scope", scope.toStdString()}} : Json::object();
    return _state->load([api = _api, id = _projectId, section, query] { return ProjectsApi(api).tab(id, section, query); });
}

QCoro::Task<std::optional<Json>> ProjectSettingsController::changeList(QString section, ps::ListChange change) {
    return _write->changeList(_api, _projectId, std::move(section), std::move(change));
}

QCoro::Task<std::optional<Json>> ProjectSettingsController::removeProperty(int64_t propertyId) {
    // The id is part of the key: repeating the deletion of 51 matches "properties:delete:51",
    // while deleting another property is refused until that one is settled.
    return _write->send(_api, QStringLiteral("properties:delete:") + QString::number(propertyId), projects_api::propertyPath(_projectId, propertyId),
                        QStringLiteral("DELETE"));
}

ProjectSettingsController::Submit ProjectSettingsController::entrySubmit(QString section, Json id) const {
    // Created outside the lambda so that pressing submit again meets the same write. One made
    // inside would forget a held request at each press.
    auto write = std::make_shared<SettingsWrite>();
    const bool columns = section == QLatin1String(ps::kColumns);
    return [write, api = _api, projectId = _projectId, section, id, columns](Json form) {
        const JsonValues chosen(form);
        Json made = {{"id", id}, {"name", chosen.textUtf8("name")}, {"color", chosen.textUtf8("color")}};
        // The form gives text, so a value other than "true" counts as false.
        if (columns) made["is_done"] = chosen.text("is_done") == QLatin1String("true");
        return saveEntry(write, api, projectId, section, std::move(made));
    };
}

ProjectSettingsController::Submit ProjectSettingsController::propertySubmit(std::optional<int64_t> propertyId, QString scope) const {
    // A plain BusinessWrite is enough here: a property is sent on its own, with no list to read
    // again first.
    auto write = std::make_shared<BusinessWrite>();
    const QString path = propertyId ? projects_api::propertyPath(_projectId, *propertyId) : projects_api::propertiesPath(_projectId);
    const QString method = propertyId ? QStringLiteral("PUT") : QStringLiteral("POST");
    return [write, api = _api, path, method, scope](Json form) {
        const JsonValues chosen(form);
        Json body = ps::propertyBody(scope, chosen.text("label"), chosen.text("type"), chosen.text("required") == QLatin1String("true"),
                                     chosen.text("options"));
        return saveProperty(write, api, path, method, std::move(body));
    };
}
