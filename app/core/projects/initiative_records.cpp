/*
 * Builds the display texts of an initiative from its JSON and wires them into a list model. The
 * accessible text is composed from the other helpers, so a change to the details, status or target
 * wording also changes what is read aloud.
 */
#include "core/projects/initiative_records.h"

#include "core/base/api.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"

namespace initiative_records {

QString details(const Json &initiative) {
    const JsonValues values(initiative);
    const Json lead = values.obj("lead");
    // Code "OPS", 3 projects and lead "Ana" give "OPS · 3 projects · Ana"; the separators stay
    // even when a part is empty.
    return values.text("code") + QStringLiteral(" · ") + QString::number(values.number("projects_count")) + QStringLiteral(" projects · ") +
           JsonValues(lead).text("name");
}

QString target(const Json &initiative) { return JsonValues(initiative).text("target_date", QStringLiteral("No target date")); }

QString statusLabel(const Json &initiative) { return projects::projectLabel(JsonValues(initiative).text("status")); }

QString accessibleText(const Json &initiative) {
    return JsonValues(initiative).text("name") + QStringLiteral(", ") + statusLabel(initiative) + QStringLiteral(", ") + details(initiative) +
           QStringLiteral(", ") + target(initiative);
}

ProjectRecordsModel *makeModel(QObject *parent) {
    // Only the lower-cased name is searchable; code, lead and status are not.
    return new ProjectRecordsModel({.title = [](const Json &initiative) { return JsonValues(initiative).text("name"); },
                                    .accessibleText = &accessibleText,
                                    .searchText = [](const Json &initiative) { return JsonValues(initiative).text("name").toLower(); }},
                                   parent);
}

} // namespace initiative_records
