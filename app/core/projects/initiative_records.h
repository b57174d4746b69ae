#pragma once
// The texts of one initiative of the portfolio's list, shared by its rows, their accessible names
// and its search: the details line (code, project count, lead) and the target line. Missing or
// malformed keys read as empty text, 0 projects and "No target date".

#include "core/base/json.h"

#include <QObject>
#include <QString>

class ProjectRecordsModel;

namespace initiative_records {

// The "code", " · ", the "projects_count" as a whole number (0 when it is not one), " projects · ",
// the lead's "name".
QString details(const Json &initiative);
// The "target_date", or "No target date".
QString target(const Json &initiative);
// The status label ("—" when empty).
QString statusLabel(const Json &initiative);
// What a row reads aloud: name, status, details and target.
QString accessibleText(const Json &initiative);
// The list's model, keyed by the initiatives' "id".
ProjectRecordsModel *makeModel(QObject *parent);

} // namespace initiative_records
