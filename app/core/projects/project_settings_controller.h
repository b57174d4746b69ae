#pragma once
// What a project's settings load and write, without a widget: one section ("columns", "tags",
// "properties" by scope) into a ProjectsController (newest load wins), the changes of a whole
// list and a property's deletion through the section's SettingsWrite (held while an outcome is
// unknown), and the submits of the entry and property forms, each with a write of its own for as
// long as the form holds it.
//
//     ProjectSettingsController settings(session, 3);
//     co_await settings.load(QStringLiteral("columns"));
//     co_await settings.changeList(QStringLiteral("columns"), project_settings::ListChange::move(31, -1));

#include "core/base/json.h"
#include "core/projects/project_settings.h"
#include "core/projects/projects_api.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ProjectsController;
class Session;

class ProjectSettingsController : public QObject {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<Json>(Json)>;

    ProjectSettingsController(Session &session, int64_t projectId, QObject *parent = nullptr);
    ~ProjectSettingsController() override;

    ProjectsController &state() const { return *_state; }
    SettingsWrite &write() const { return *_write; }

    // The section; the properties of the scope ("task" or "project").
    QCoro::Task<> load(QString section, QString scope = {});
    // Reads the list again, applies the change and sends the whole list.
    QCoro::Task<std::optional<Json>> changeList(QString section, project_settings::ListChange change);
    QCoro::Task<std::optional<Json>> removeProperty(int64_t propertyId);

    // A column's or tag's form ("name", "color", for a column "is_done"): the entry with the id
    // (null for a new one) saved into the whole list.
    Submit entrySubmit(QString section, Json id) const;
    // A property's form ("label", "type", "required", "options"): a new one without an id.
    Submit propertySubmit(std::optional<int64_t> propertyId, QString scope) const;

private:
    ProjectsApi _api;
    int64_t _projectId;
    ProjectsController *_state;
    std::unique_ptr<SettingsWrite> _write;
};
