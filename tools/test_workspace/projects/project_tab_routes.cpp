// The workspace tabs of every project: its pages ("documents": made from a template under a parent,
// moved and deleted), its files (the project's own and its tasks' attachments; uploads above the
// workspace's "max_upload_mb" are refused), its time (the tasks' entries by person and one by one,
// logged, edited and deleted) and its activity (newest first, 40 to a page unless "limit" says
// otherwise). Managers and members change things; viewers read. A page never moves under itself
// or a page below it. Every write repeated under the same "Idempotency-Key" is answered as the
// first was and changes nothing more.

#include "project_tab_seed.h"
#include "projects_routes.h"

#include "core/base/api.h"
#include "core/projects/projects_api.h"
#include "test_workspace.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace projects_routes {

namespace {

using project_tab_seed::ProjectFile;
using project_tab_seed::TabStore;

constexpr int kTabPageSize = 40;
// Time entries have no id of their own in the store: the task's id and the entry's place name them.
constexpr int64_t kEntriesPerTask = 1000;

// Splitting starts with an empty part before the first slash, so in
// "/api/v1/projects/3/documents/301/move" index 4 is the project (3) and index 6 the page (301). A
// path that is too short, or a part that is not a number, gives 0, which the code here treats as
// no id.
int64_t tabSegment(const QString &path, int index) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() > index ? parts[index].toLongLong() : 0;
}

// UTC to the second, the same form the seeded times have, so old and new times read alike in one
// list.
QString tabNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// The file part of a multipart body: its file name and bytes.
std::pair<QString, QByteArray> uploadedPart(const QByteArray &body) {
    // The search text is ten characters long, hence the 10 added below to reach the first
    // character of the name.
    const qsizetype at = body.indexOf("filename=\"");
    if (at < 0) return {};
    const qsizetype end = body.indexOf('"', at + 10);
    const QString name = QString::fromUtf8(body.mid(at + 10, end - at - 10));
    // The first line of a multipart body is its delimiter. The line break put in front of it keeps
    // the break that precedes the closing delimiter out of the file's bytes.
    const QByteArray boundary = "\r\n" + body.left(body.indexOf("\r\n"));
    // A blank line ends the part's headers; the content starts four bytes later, after both line
    // breaks.
    const qsizetype start = body.indexOf("\r\n\r\n", end);
    const qsizetype stop = start < 0 ? -1 : body.indexOf(boundary, start + 4);
    // A part without its blank line or closing delimiter still gives its name, with no bytes.
    if (start < 0 || stop < 0) return {name, {}};
    return {name, body.mid(start + 4, stop - start - 4)};
}

// Goes by the ending alone, in any letter case, and does not look at the bytes: "PLAN.PDF" is a
// PDF, while an uploaded "Sitemap.xlsx" becomes application/octet-stream.
QString mimeOf(const QString &name) {
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".pdf"))) return QStringLiteral("application/pdf");
    if (lower.endsWith(QLatin1String(".png"))) return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"))) return QStringLiteral("image/jpeg");
    if (lower.endsWith(QLatin1String(".txt"))) return QStringLiteral("text/plain");
    return QStringLiteral("application/octet-stream");
}

// The pages in the order the tab lists them: each page followed by the pages below it.
std::vector<const Document *> pageOrder(const Project &project) {
    // The pointers lead into project.documents, so the result holds only until that vector
    // changes.
    std::vector<const Document *> ordered;
    // Each page is listed once even if the parent links form a loop; without this set the
    // recursion below would not end on one.
    QSet<int64_t> placed;
    // A std::function because the lambda calls itself by name. Siblings keep their order in the
    // vector, so with 301 on top, 302 and 304 under it and 303 under 302, the order is 301, 302,
    // 303, 304.
    std::function<void(int64_t)> below = [&](int64_t parent) {
        for (const Document &document : project.documents) {
            if (document.parentId != parent || placed.contains(document.id)) continue;
            placed.insert(document.id);
            ordered.push_back(&document);
            below(document.id);
        }
    };
    // Parent 0 stands for the top level.
    below(0);
    // Pages whose parent is gone show at the top level rather than vanish.
    for (const Document &document : project.documents) {
        if (!placed.contains(document.id)) {
            placed.insert(document.id);
            ordered.push_back(&document);
            // The pages under such a page still follow it.
            below(document.id);
        }
    }
    return ordered;
}

// Whether `candidate` is the page or lies below it.
bool withinPage(const Project &project, int64_t pageId, int64_t candidate) {
    // Climbs from the candidate through its parents until it meets the page or the top. For page
    // 301 and candidate 303 the walk is 303, 302, 301: true. For page 303 and candidate 301 it is
    // 301, 0: false. The set ends the walk if the parent links loop.
    QSet<int64_t> seen;
    for (int64_t current = candidate; current != 0 && !seen.contains(current);) {
        if (current == pageId) return true;
        seen.insert(current);
        const auto found = std::find_if(project.documents.begin(), project.documents.end(),
                                        [current](const Document &document) { return document.id == current; });
        // A parent that no longer exists ends the walk just as the top level does.
        current = found == project.documents.end() ? 0 : found->parentId;
    }
    return false;
}

Json hoursJson(double hours) {
    if (std::floor(hours) == hours) return Json(int64_t(hours));
    return Json(std::round(hours * 100) / 100);
}

// Stored hours are JSON and may be a number or text, so "1.5" counts as 1.5. Text that is no
// number, and other kinds of value, count as 0 in the sums.
double hoursOf(const Json &value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return QString::fromStdString(value.get<std::string>()).toDouble();
    return 0;
}

} // namespace

// The handlers run long after this function returns, so they capture the helper lambdas and both
// stores by value. The shared pointers keep the stores alive with the routes; the workspace is
// held by plain pointer and must outlive them.
void installTabs(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    TestWorkspace *owner = &workspace;
    auto tabs = std::make_shared<TabStore>();
    // Filled before the first route is registered, so no request meets half-seeded tabs.
    project_tab_seed::seed(*store, *tabs);

    // What a request may do. Either error is set and project is null, or error is empty and
    // project is not null; handlers must test error before they touch project.
    struct Access {
        Project *project = nullptr;
        int64_t user = 0;
        bool canChange = false;
        bool manager = false;
        std::optional<FakeReply> error;
    };
    // The gate of the routes that carry a project id: first who is asking, then whether they may
    // see the project, then what their role allows.
    const auto access = [owner, store](const FakeRequest &request) {
        Access result;
        result.user = owner->userIdOf(request);
        if (result.user == 0) {
            result.error = TestWorkspace::unauthenticated();
            return result;
        }
        Project *project = store->findProject(tabSegment(request.path, 4));
        const QString role = project ? store->roleOf(*project, result.user) : QString();
        // A private project the user has no role in gets the same answer as one that does not
        // exist, so the reply does not tell them apart. A public project lets a user without a
        // role through as a reader, because canChange stays false.
        if (!project || (role.isEmpty() && !project->isPublic)) {
            result.error = notFound();
            return result;
        }
        result.project = project;
        result.manager = role == QLatin1String("manager");
        result.canChange = result.manager || role == QLatin1String("member");
        return result;
    };
    // A change: managers and members only, once per "Idempotency-Key".
    const auto change = [owner, store, access](const FakeRequest &request, const std::function<FakeReply(Access &)> &apply) {
        // Rights are checked ahead of the repeat handling, so a repeated request also has to pass
        // them; a user who has since become a viewer is refused even with a key used before.
        Access found = access(request);
        if (found.error) return *found.error;
        if (!found.canChange) return forbidden();
        // Work in `apply` belongs inside this call: anything a handler did before it would happen
        // again on each repeat.
        return store->once(request, *owner, [&] { return apply(found); });
    };
    // Needs an Access whose project is set. The text continues the person's name, as in "Ada moved
    // the page …", so callers pass it without a subject.
    const auto noteActivity = [tabs, store](const Access &found, const QString &text) {
        Json item = {{"id", tabs->nextId()},
                     {"user", store->person(found.user)},
                     {"created_at", tabNow().toStdString()},
                     {"text", (store->personName(found.user) + QLatin1Char(' ') + text).toStdString()}};
        auto &history = tabs->activity[found.project->id];
        // Goes in at the front: the activity route cuts its pages straight from this vector and
        // does no sorting.
        history.insert(history.begin(), std::move(item));
    };

    // ---------------------------------------------------------------- documents

    server.route("GET", QStringLiteral("/api/v1/projects/*/documents"), [access, store](const FakeRequest &request) {
        const Access found = access(request);
        if (found.error) return *found.error;
        Json documents = Json::array();
        for (const Document *document : pageOrder(*found.project)) {
            // The list carries no page body, and a top-level page shows its parent as null rather
            // than 0.
            documents.push_back({{"id", document->id},
                                 {"title", document->title.toStdString()},
                                 {"parent_id", document->parentId == 0 ? Json(nullptr) : Json(document->parentId)},
                                 {"updated_by", store->personName(document->updatedBy).toStdString()},
                                 {"updated_at", document->updatedAt.toStdString()}});
        }
        return FakeReply::json({{"documents", documents}, {"templates", project_tab_seed::templates()}, {"can_edit", found.canChange}});
    });

    server.route("POST", QStringLiteral("/api/v1/projects/*/documents"), [change, store, noteActivity](const FakeRequest &request) {
        return change(request, [&](Access &found) {
            const JsonValues body(request.json);
            const Json &parent = body.value("parent_id");
            int64_t parentId = 0;
            // Null means a top-level page. Anything else must be the id of a page in this same
            // project, or the new page would hang under a parent the project does not have.
            if (!parent.is_null()) {
                parentId = api::numberOf(parent);
                const bool known = std::any_of(found.project->documents.begin(), found.project->documents.end(),
                                               [parentId](const Document &document) { return document.id == parentId; });
                if (!known) return refused(QStringLiteral("Choose a parent page of this project."), "parent_id");
            }
            // A key that matches no template is not refused: the page is then called "Untitled
            // page" and starts with an empty paragraph.
            const QString key = body.text("template_key", QStringLiteral("blank"));
            Document document;
            // Page ids come from the project store's counter, not from the tab store's, which
            // numbers files and activity.
            document.id = store->nextId();
            document.parentId = parentId;
            document.title = project_tab_seed::templateName(key);
            document.html = project_tab_seed::templateBody(key);
            document.updatedAt = tabNow();
            document.updatedBy = found.user;
            // At the end of the vector, which makes it the last of its siblings in pageOrder.
            found.project->documents.push_back(document);
            noteActivity(found, QStringLiteral("created the page “") + document.title + QStringLiteral("”"));
            return FakeReply::json({{"document", {{"id", document.id}, {"title", document.title.toStdString()}}}}, 201);
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/*/documents/*/move"), [change, noteActivity](const FakeRequest &request) {
        return change(request, [&](Access &found) {
            const int64_t id = tabSegment(request.path, 6);
            auto &pages = found.project->documents;
            const auto page = std::find_if(pages.begin(), pages.end(), [id](const Document &document) { return document.id == id; });
            if (page == pages.end()) return notFound();
            const Json &parent = JsonValues(request.json).value("parent_id");
            const int64_t parentId = parent.is_null() ? 0 : api::numberOf(parent);
            // The top level needs no check, since it cannot lie below the page being moved.
            if (parentId != 0) {
                const bool known = std::any_of(pages.begin(), pages.end(), [parentId](const Document &document) { return document.id == parentId; });
                if (!known) return refused(QStringLiteral("Choose a parent page of this project."), "parent_id");
                // With 303 under 302 under 301, moving 301 under 303 would close a loop that no
                // longer hangs from the top level. The page itself counts as within itself, so it
                // is refused as its own parent too.
                if (withinPage(*found.project, id, parentId)) {
                    return refused(QStringLiteral("A page cannot move under itself or a page below it."), "parent_id");
                }
            }
            // Copied before the erase, which invalidates `page`. Only the parent changes; the time
            // and author of the last update stay as they were.
            Document moved = *page;
            moved.parentId = parentId;
            pages.erase(page);
            // Last among its new siblings.
            pages.push_back(moved);
            noteActivity(found, QStringLiteral("moved the page “") + moved.title + QStringLiteral("”"));
            return FakeReply::json({{"ok", true}});
        });
    });

    server.route("DELETE", QStringLiteral("/api/v1/projects/*/documents/*"), [change, noteActivity](const FakeRequest &request) {
        return change(request, [&](Access &found) {
            const int64_t id = tabSegment(request.path, 6);
            auto &pages = found.project->documents;
            const auto page = std::find_if(pages.begin(), pages.end(), [id](const Document &document) { return document.id == id; });
            if (page == pages.end()) return notFound();
            // Copied now because `page` no longer points at a live document once the vector is
            // replaced, and the activity text needs the title.
            const QString title = page->title;
            // The pages below it go with it.
            const Project &project = *found.project;
            // The survivors are gathered in a second vector because withinPage climbs through the
            // full list: taking pages out on the way would cut a deeper page off from the one
            // being deleted. Deleting 302 takes 303 with it and leaves 301 and 304.
            std::vector<Document> kept;
            for (const Document &document : pages) {
                if (!withinPage(project, id, document.id)) kept.push_back(document);
            }
            pages = std::move(kept);
            noteActivity(found, QStringLiteral("deleted the page “") + title + QStringLiteral("”"));
            return FakeReply::json({{"ok", true}});
        });
    });

    // ---------------------------------------------------------------- files

    server.route("GET", QStringLiteral("/api/v1/projects/*/files"), [access, store, tabs](const FakeRequest &request) {
        const Access found = access(request);
        if (found.error) return *found.error;
        Json files = Json::array();
        int64_t total = 0;
        // value() gives an empty list for a project without files and adds nothing to the hash,
        // unlike operator[].
        for (const ProjectFile &file : tabs->files.value(found.project->id)) {
            files.push_back({{"id", file.id},
                             {"original_name", file.name.toStdString()},
                             {"mime", file.mime.toStdString()},
                             {"size", file.bytes.size()},
                             {"uploaded_by", store->personName(file.uploadedBy).toStdString()},
                             {"attached_to_label", "Project"},
                             {"can_delete", found.canChange},
                             {"url", projects_api::attachmentPath(file.id).toStdString() + "/download"}});
            // The total covers both kinds of file, so the loop over task attachments below adds to
            // the same sum.
            total += file.bytes.size();
        }
        // Task attachments join the same list under their task's title. Their type is worked out
        // from the name, and the uploader is sent as null.
        for (const Task &task : found.project->tasks) {
            for (const Attachment &attachment : task.attachments) {
                files.push_back({{"id", attachment.id},
                                 {"original_name", attachment.name.toStdString()},
                                 {"mime", mimeOf(attachment.name).toStdString()},
                                 {"size", attachment.bytes.size()},
                                 {"uploaded_by", nullptr},
                                 {"attached_to_label", task.title.toStdString()},
                                 {"can_delete", found.canChange},
                                 {"url", projects_api::attachmentPath(attachment.id).toStdString() + "/download"}});
                total += attachment.bytes.size();
            }
        }
        // The limit goes out as text, "5" rather than 5, while total_size is a number.
        return FakeReply::json({{"files", files},
                                {"total_size", total},
                                {"can_upload", found.canChange},
                                {"max_upload_mb", std::to_string(tabs->maxUploadMb)}});
    });

    server.route("POST", QStringLiteral("/api/v1/projects/*/files"), [access, tabs, noteActivity](const FakeRequest &request) {
        Access found = access(request);
        if (found.error) return *found.error;
        if (!found.canChange) return forbidden();
        const auto [name, bytes] = uploadedPart(request.body);
        // uploadedPart gives an empty name when the body has no file name, so this also catches a
        // body that is not multipart.
        if (name.isEmpty()) return refused(QStringLiteral("Choose a file."), "file");
        // Worked out in 64 bits. A limit of 5 is 5,242,880 bytes: a file of exactly that size is
        // taken, one byte more is refused.
        if (bytes.size() > int64_t(tabs->maxUploadMb) * 1024 * 1024) {
            return refused(name + QStringLiteral(" exceeds the %1 MB upload limit.").arg(tabs->maxUploadMb), "file");
        }
        const ProjectFile file{tabs->nextId(), name, mimeOf(name), bytes, found.user};
        // operator[] starts the project's list on its first upload.
        tabs->files[found.project->id].push_back(file);
        noteActivity(found, QStringLiteral("uploaded ") + name);
        return FakeReply::json({{"file", {{"id", file.id}, {"original_name", name.toStdString()}, {"size", bytes.size()}}}}, 201);
    });

    // The project's own files by id; task attachments pass on to the task routes.
    const auto projectFile = [tabs](int64_t id) -> std::pair<int64_t, ProjectFile *> {
        // Searches every project, because attachment paths carry no project id; the key found here
        // tells the caller whose file it is. The pointer leads into the stored vector and holds
        // until that vector or the hash changes.
        for (auto entry = tabs->files.begin(); entry != tabs->files.end(); ++entry) {
            for (ProjectFile &file : entry.value()) {
                if (file.id == id) return {entry.key(), &file};
            }
        }
        return {0, nullptr};
    };
    server.route("DELETE", QStringLiteral("/api/v1/projects/attachments/*"), [owner, store, tabs, projectFile](const FakeRequest &request) {
        const int64_t id = tabSegment(request.path, 5);
        const auto [projectId, file] = projectFile(id);
        // Tested before the user is, so that an attachment of a task goes on to its own route
        // untouched.
        if (!file) return FakeReply::pass();
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        // A lambda in C++17 cannot capture a structured binding by name, so projectId is copied
        // into a variable of its own.
        return store->once(request, *owner, [&, projectId = projectId] {
            Project *project = store->findProject(projectId);
            const QString role = project ? store->roleOf(*project, user) : QString();
            // The access helper does not fit here, as the path holds no project id, so the role is
            // looked up through the file's project. No role at all is refused just like a viewer.
            if (role.isEmpty() || role == QLatin1String("viewer")) return forbidden();
            auto &files = tabs->files[projectId];
            files.erase(std::remove_if(files.begin(), files.end(), [id](const ProjectFile &f) { return f.id == id; }), files.end());
            return FakeReply::json({{"ok", true}});
        });
    });
    server.route("GET", QStringLiteral("/api/v1/projects/attachments/*/download"), [projectFile](const FakeRequest &request) {
        const auto [projectId, file] = projectFile(tabSegment(request.path, 5));
        Q_UNUSED(projectId)
        if (!file) return FakeReply::pass();
        return FakeReply::text(file->bytes, 200, file->mime.toUtf8())
            .withHeader("Content-Disposition", "attachment; filename=\"" + file->name.toUtf8() + "\"");
    });

    // ---------------------------------------------------------------- time

    server.route("GET", QStringLiteral("/api/v1/projects/*/time"), [access, store](const FakeRequest &request) {
        const Access found = access(request);
        if (found.error) return *found.error;
        const QDate today = QDate::currentDate();
        // Weeks start on Monday, which dayOfWeek() counts as 1: on a Wednesday (3) this goes back
        // two days, on a Sunday (7) six.
        const QDate weekStart = today.addDays(1 - today.dayOfWeek());
        struct Sums {
            double thisWeek = 0, lastWeek = 0, total = 0;
        };
        // Sorted by user id, which gives the table by person a steady order. A person appears with
        // zero sums at their first entry.
        QMap<int64_t, Sums> byPerson;
        std::vector<std::pair<QString, Json>> entries;
        double logged = 0;
        for (const Task &task : found.project->tasks) {
            for (size_t i = 0; i < task.time.size(); ++i) {
                const TimeEntry &entry = task.time[i];
                const double hours = hoursOf(entry.hours);
                const QDate day = QDate::fromString(entry.workDate, Qt::ISODate);
                Sums &sums = byPerson[entry.userId];
                sums.total += hours;
                // If today is Wednesday the 15th, this week starts on the 13th and last week runs
                // from the 6th to the 12th. Older entries count in the total alone.
                if (day >= weekStart) sums.thisWeek += hours;
                else if (day >= weekStart.addDays(-7)) sums.lastWeek += hours;
                logged += hours;
                // The second entry of task 12 (i = 1) gets 12 * 1000 + 2 = 12002, which findEntry
                // takes apart again. Places count from 1 and must stay below 1000 for the two to
                // agree.
                const int64_t id = task.id * kEntriesPerTask + int64_t(i) + 1;
                entries.emplace_back(entry.workDate, Json{{"id", id},
                                                          {"task", {{"id", task.id}, {"title", task.title.toStdString()}}},
                                                          {"hours", entry.hours},
                                                          {"user", {{"id", entry.userId}, {"name", store->personName(entry.userId).toStdString()}}},
                                                          {"work_date", entry.workDate.toStdString()},
                                                          {"notes", entry.notes.toStdString()},
                                                          {"is_billable", entry.billable},
                                                          {"can_edit", found.manager || entry.userId == found.user}});
            }
        }
        // ISO dates sort correctly as text, so this puts the newest first. The stable sort keeps
        // entries of one day in task order and, within a task, in the order they are stored.
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        Json list = Json::array();
        for (auto &entry : entries) list.push_back(std::move(entry.second));
        Json pivot = Json::array();
        for (auto person = byPerson.begin(); person != byPerson.end(); ++person) {
            pivot.push_back({{"user", store->person(person.key())},
                             {"this_week", hoursJson(person->thisWeek)},
                             {"last_week", hoursJson(person->lastWeek)},
                             {"total", hoursJson(person->total)}});
        }
        return FakeReply::json({{"total_logged", hoursJson(logged)}, {"can_log", found.canChange}, {"pivot", pivot}, {"entries", list}});
    });

    // The entry a time body describes, checked; a refusal when it is not one the project takes.
    const auto readEntry = [](const Project &project, const Json &json, TimeEntry &entry, int64_t &taskId) -> std::optional<FakeReply> {
        const JsonValues body(json);
        taskId = body.number("task_id");
        // Callers rely on this check: once it passes they use the result of taskTitled without
        // testing it for null.
        const bool known = std::any_of(project.tasks.begin(), project.tasks.end(), [taskId](const Task &task) { return task.id == taskId; });
        if (!known) return refused(QStringLiteral("Choose a task of this project."), "task_id");
        const Json &hours = body.value("hours");
        // The strict form guarantees padded months and days, which the text sort of the entries
        // list depends on.
        const QDate day = QDate::fromString(body.text("work_date"), QStringLiteral("yyyy-MM-dd"));
        // Hours must be a JSON number here, although hoursOf also reads text. Writing !(x > 0)
        // rather than x <= 0 turns away NaN as well as zero and negatives, and isfinite turns away
        // infinity.
        if (!hours.is_number() || !(hours.get<double>() > 0) || !std::isfinite(hours.get<double>()) || !day.isValid()) {
            return refused(QStringLiteral("Enter a valid date and positive hours."), "hours");
        }
        // The entry is filled only after every check has passed. Its userId is left to the caller,
        // because logging and editing choose it differently.
        entry.hours = hours;
        entry.workDate = body.text("work_date");
        entry.notes = body.text("notes");
        entry.billable = body.flag("is_billable");
        return std::nullopt;
    };
    // The task and place of an entry id.
    const auto findEntry = [](Project &project, int64_t id) -> std::pair<Task *, size_t> {
        const int64_t taskId = id / kEntriesPerTask;
        // The reverse of the id sum: 12002 gives task 12 and index 1. An id that ends in 000 gives
        // -1, which is why the index is tested before it is cast to an unsigned size.
        const int64_t index = id % kEntriesPerTask - 1;
        for (Task &task : project.tasks) {
            if (task.id == taskId && index >= 0 && size_t(index) < task.time.size()) return {&task, size_t(index)};
        }
        return {nullptr, 0};
    };
    // Finds a task by its id, not its title, and returns null when the project has none.
    const auto taskTitled = [](Project &project, int64_t taskId) -> Task * {
        for (Task &task : project.tasks) {
            if (task.id == taskId) return &task;
        }
        return nullptr;
    };

    server.route("POST", QStringLiteral("/api/v1/projects/*/time"), [change, readEntry, taskTitled, noteActivity](const FakeRequest &request) {
        return change(request, [&](Access &found) {
            TimeEntry entry;
            int64_t taskId = 0;
            if (auto refusal = readEntry(*found.project, request.json, entry, taskId)) return *refusal;
            // Time is logged for whoever sends the request; the body cannot name another person.
            entry.userId = found.user;
            Task *task = taskTitled(*found.project, taskId);
            task->time.push_back(entry);
            noteActivity(found, QStringLiteral("logged %1 h on “%2”").arg(QString::fromStdString(json::textForm(entry.hours)), task->title));
            return FakeReply::json({{"ok", true}}, 201);
        });
    });

    server.route("PUT", QStringLiteral("/api/v1/projects/*/time/*"), [change, readEntry, findEntry, taskTitled](const FakeRequest &request) {
        return change(request, [&](Access &found) {
            const auto [task, index] = findEntry(*found.project, tabSegment(request.path, 6));
            if (!task) return notFound();
            TimeEntry &old = task->time[index];
            // Members change their own entries, managers anyone's. The same rule sets can_edit in
            // the list.
            if (!found.manager && old.userId != found.user) return forbidden();
            TimeEntry entry;
            int64_t taskId = 0;
            if (auto refusal = readEntry(*found.project, request.json, entry, taskId)) return *refusal;
            // The entry stays with the person who logged it, even when a manager edits it.
            entry.userId = old.userId;
            // Within the same task the entry keeps its place and so its id.
            if (taskId == task->id) {
                old = entry;
            } else {
                // Under another task the entry gets a new id from its place there, and the later
                // entries of the old task move down by one. `old` must not be used after this
                // erase; what is needed from it was copied above.
                task->time.erase(task->time.begin() + ptrdiff_t(index));
                taskTitled(*found.project, taskId)->time.push_back(entry);
            }
            return FakeReply::json({{"ok", true}});
        });
    });

    server.route("DELETE", QStringLiteral("/api/v1/projects/*/time/*"), [change, findEntry](const FakeRequest &request) {
        return change(request, [&](Access &found) {
            const auto [task, index] = findEntry(*found.project, tabSegment(request.path, 6));
            if (!task) return notFound();
            if (!found.manager && task->time[index].userId != found.user) return forbidden();
            // Later entries of the task move down one place, and their ids with them: once 12001
            // is gone, the former 12002 is listed as 12001. Clients need to read the list again
            // before the next change.
            task->time.erase(task->time.begin() + ptrdiff_t(index));
            return FakeReply::json({{"ok", true}});
        });
    });

    // ---------------------------------------------------------------- activity

    server.route("GET", QStringLiteral("/api/v1/projects/*/activity"), [access, tabs](const FakeRequest &request) {
        const Access found = access(request);
        if (found.error) return *found.error;
        bool pageOk = false;
        const int page = request.queryItem(QStringLiteral("page")).toInt(&pageOk);
        // The page is required: a missing one fails to parse and is refused like 0 or a negative
        // number.
        if (!pageOk || page < 1) return FakeReply::json({{"code", "invalid_page"}, {"message", "Pages start at 1."}}, 422);
        bool limitOk = false;
        int limit = request.queryItem(QStringLiteral("limit")).toInt(&limitOk);
        // A limit out of range falls back to the default instead of being cut to the nearest
        // bound, so 500 gives 40 items, not 100.
        if (!limitOk || limit < 1 || limit > 100) limit = kTabPageSize;
        const std::vector<Json> &history = tabs->activity[found.project->id];
        Json items = Json::array();
        // Both factors are widened before they are multiplied, so a large page number does not
        // overflow int. Page 3 of 40 starts at index 80.
        const size_t first = size_t(page - 1) * size_t(limit);
        for (size_t i = first; i < history.size() && i < first + size_t(limit); ++i) items.push_back(history[i]);
        // With 130 items, page 3 ends at 120, so more remain; page 4 holds the last 10 and 160 is
        // past the end, so none do. A page beyond the history has no items and is not an error.
        return FakeReply::json({{"activity", items}, {"has_more", first + size_t(limit) < history.size()}, {"page", page}});
    });
}

} // namespace projects_routes
