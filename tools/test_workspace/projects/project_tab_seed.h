#pragma once
// What the workspace tabs of the test workspace's projects hold beyond the project records: the
// page templates, the files attached to a project itself, the upload limit and each project's
// activity history (newest first). "Website relaunch" (project 3) gets a three-level page tree,
// two project files and 130 activity items, so "Load earlier activity" pages back three times.

#include "core/base/json.h"
#include "projects_routes.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

namespace project_tab_seed {

struct ProjectFile {
    int64_t id = 0;
    QString name;
    QString mime;
    QByteArray bytes;
    int64_t uploadedBy = 0;
};

struct TabStore {
    // Uploads above this many MiB are refused.
    int maxUploadMb = 5;
    QHash<int64_t, std::vector<ProjectFile>> files;  // by project
    QHash<int64_t, std::vector<Json>> activity;      // by project, newest first
    int64_t lastId = 90'000;
    int64_t nextId() { return ++lastId; }
};

// "key" and "name" of every page template, and the body a new page of that template starts with.
Json templates();
QString templateBody(const QString &key);
QString templateName(const QString &key);

// Seeds the pages of "Website relaunch" (when it has none yet), the project files and activity.
void seed(projects_routes::ProjectStore &projects, TabStore &tabs);

} // namespace project_tab_seed
