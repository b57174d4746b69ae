// A task's details and every write of the task screen: edit, delete, follow, mute, assign, move,
// tags, properties, relations, time, and attachments (uploaded as multipart and served back).

#include "projects_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace projects_routes {

namespace {

// Registers handlers on the fake server that read and change tasks held in memory by the shared
// ProjectStore. A request under tasks/ goes through find, which turns the path into user, project,
// task and role; a write then passes the checks in write and runs its change inside store->once.
// Handlers validate first and assign last, so a refused request leaves the task as it was. The
// pointers in Found lead into the store's own vectors, so a change that erases or reorders tasks
// must finish with the task beforehand. Routes under attachments/ have no task id in their path
// and search the store through attachmentOf instead.
bool contains(const std::vector<int64_t> &ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Counts from the leading slash, which makes part 0 empty: in /api/v1/projects/tasks/12 part 5 is
// 12. A path that is too short and a part that is not a number both give 0, so callers cannot tell
// the two apart.
int64_t segment(const QString &path, int index) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() > index ? parts[index].toLongLong() : 0;
}

QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// The pattern fixes the shape and QDate then checks the calendar: 2023-02-29 matches the pattern
// but is no real day, so it fails. An empty text fails too, so callers that allow a missing date
// must test for that first.
bool validDate(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return form.match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid();
}

// Looks through the whole store, not one project. An empty title stands for a task that is gone,
// which details relies on for relations.
QString taskTitle(ProjectStore &store, int64_t taskId) {
    const auto [project, task] = store.findTask(taskId);
    return task ? task->title : QString();
}

// Builds the whole reply for one task. Ids kept on the task are resolved here against the project
// and the store, so a renamed tag or column shows its new name where it is looked up by id. The
// role decides the can_ flags, which mirror the checks that write makes; a viewer gets false for
// them.
Json details(ProjectStore &store, const Project &project, const Task &task, int64_t user, const QString &role) {
    const bool canWork = role == QLatin1String("manager") || role == QLatin1String("member");
    Json columns = Json::array();
    int64_t columnId = 0;
    for (const Column &column : project.columns) {
        columns.push_back({{"id", column.id}, {"name", column.name.toStdString()}});
        // A task keeps the name of its column, not its id, so the id is found by comparing names.
        // It stays 0 when no column has that name.
        if (column.name == task.column) columnId = column.id;
    }
    Json assignees = Json::array();
    for (const int64_t id : task.assignees) assignees.push_back(store.person(id));
    Json members = Json::array();
    for (const int64_t id : project.members) members.push_back(store.person(id));
    Json tags = Json::array();
    // Tags come out in the task's order, and an id that the project has no tag for is dropped
    // without an error.
    for (const int64_t id : task.tags) {
        for (const Tag &tag : project.tags) {
            if (tag.id == id) tags.push_back({{"id", tag.id}, {"name", tag.name.toStdString()}});
        }
    }
    Json subtasks = Json::array();
    for (const Task &other : project.tasks) {
        // Children are not listed on the parent: they are found by their parentId, and just within
        // this project.
        if (other.parentId == task.id) subtasks.push_back({{"id", other.id}, {"title", other.title.toStdString()}, {"is_done", other.done}});
    }
    // Stays an empty object, not null, for a task without a parent.
    Json parent = Json::object();
    if (task.parentId != 0) parent = {{"id", task.parentId}, {"title", taskTitle(store, task.parentId).toStdString()}};
    Json relations = Json::array();
    for (const Relation &relation : task.relations) {
        const QString title = taskTitle(store, relation.otherTaskId);
        // Deleting a task leaves the relations that other tasks hold to it, so the far end may be
        // missing. Such a relation still gets a row with a null task id, and its own id lets the
        // user remove it.
        const Json other = title.isEmpty() ? Json{{"id", nullptr}, {"title", "A removed task"}}
                                           : Json{{"id", relation.otherTaskId}, {"title", title.toStdString()}};
        relations.push_back({{"id", relation.id}, {"bucket", relation.bucket.toStdString()}, {"task", other}});
    }
    Json fields = Json::array();
    // Goes by the project's definitions, not by the task's values, so a property that was not
    // filled in still appears, with a null value.
    for (const FieldDefinition &definition : project.fields) {
        Json options = Json::array();
        for (const QString &option : definition.options) options.push_back(option.toStdString());
        fields.push_back({{"definition_id", definition.id},
                          {"label", definition.label.toStdString()},
                          {"type", definition.type.toStdString()},
                          {"value", task.fields.value(definition.id, Json(nullptr))},
                          {"options", options},
                          {"required", definition.required}});
    }
    Json attachments = Json::array();
    for (const Attachment &attachment : task.attachments) {
        attachments.push_back({{"id", attachment.id},
                               {"original_name", attachment.name.toStdString()},
                               {"size", attachment.bytes.size()},
                               {"url", "/api/v1/projects/attachments/" + std::to_string(attachment.id) + "/download"}});
    }
    Json time = Json::array();
    double total = 0;
    for (const TimeEntry &entry : task.time) {
        time.push_back({{"hours", entry.hours},
                        {"work_date", entry.workDate.toStdString()},
                        {"user", {{"name", store.personName(entry.userId).toStdString()}}},
                        {"notes", entry.notes.toStdString()}});
        // Hours are kept as the JSON value that was sent, and get<double> throws on a value that
        // is not a number. The test keeps such an entry in the list but out of the total.
        if (entry.hours.is_number()) total += entry.hours.get<double>();
    }
    Json events = Json::array();
    // Events are appended as they happen, so walking backwards puts the newest first.
    for (auto event = task.events.rbegin(); event != task.events.rend(); ++event) {
        events.push_back({{"text", event->text.toStdString()},
                          {"actor", {{"name", store.personName(event->actorId).toStdString()}}},
                          {"created_at", event->createdAt.toStdString()}});
    }
    // Dates in YYYY-MM-DD form sort as text in calendar order, so no parsing is needed: 2024-09-30
    // is less than 2024-10-01. A task due today is not overdue yet. The test for an empty date
    // matters because an empty text sorts before every date.
    const bool overdue = !task.done && !task.dueDate.isEmpty() && task.dueDate < QDate::currentDate().toString(Qt::ISODate);
    Json reply = {{"id", task.id},
                  {"title", task.title.toStdString()},
                  {"project_id", project.id},
                  {"project_name", project.name.toStdString()},
                  {"priority", task.priority.toStdString()},
                  {"is_overdue", overdue},
                  {"can_edit", canWork},
                  {"can_delete", role == QLatin1String("manager")},
                  {"can_move", canWork},
                  {"can_comment", canWork},
                  {"can_log_time", canWork},
                  {"columns", columns},
                  {"column_id", columnId},
                  {"watch", {{"watching", task.watchers.contains(user)}, {"muted", task.muters.contains(user)}}},
                  {"total_hours", total},
                  {"assignees", assignees},
                  {"members", members},
                  {"description", task.description.toStdString()},
                  {"tags", tags},
                  {"subtasks", subtasks},
                  {"parent", parent},
                  {"relations", relations},
                  {"fields", fields},
                  {"attachments", attachments},
                  {"time_entries", time},
                  {"conversation", conversationOf(store, task, user, role)},
                  {"events", events}};
    // An unset date leaves its key out of the reply instead of sending an empty text.
    if (!task.dueDate.isEmpty()) reply["due_date"] = task.dueDate.toStdString();
    if (!task.startDate.isEmpty()) reply["start_date"] = task.startDate.toStdString();
    return {{"task", reply}};
}

// The file part of a multipart body: its file name and bytes.
std::pair<QString, QByteArray> filePart(const QByteArray &body) {
    // The marker is 10 characters long, so the name starts at at + 10 and runs to the next quote.
    // Without the marker both results are empty, which the upload route reports as no file chosen.
    const qsizetype at = body.indexOf("filename=\"");
    if (at < 0) return {};
    const qsizetype end = body.indexOf('"', at + 10);
    const QString name = QString::fromUtf8(body.mid(at + 10, end - at - 10));
    // The body's first line is the delimiter itself, so the request's Content-Type header is not
    // needed. The line break put in front belongs to the delimiter and not to the file, so
    // searching with it keeps two stray bytes off the end of the file.
    const QByteArray boundary = "\r\n" + body.left(body.indexOf("\r\n"));
    // A blank line ends the headers of the part, and the content starts 4 bytes after its
    // beginning. With start at 100 and stop at 117 the file is the 13 bytes from 104 to 116.
    const qsizetype start = body.indexOf("\r\n\r\n", end);
    const qsizetype stop = start < 0 ? -1 : body.indexOf(boundary, start + 4);
    // When the blank line or the closing delimiter is missing the name is still returned with no
    // bytes, so the upload then stores an empty file under that name.
    if (start < 0 || stop < 0) return {name, {}};
    return {name, body.mid(start + 4, stop - start - 4)};
}

} // namespace

void installTasks(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    // The handlers outlive this function, so they hold copies of the small lambdas below and of
    // the shared pointer, which keeps the store alive. The workspace is held by a plain pointer
    // and must outlive the server's routes.
    TestWorkspace *owner = &workspace;
    // The task and project pointers are good for the current request, until something adds, erases
    // or moves elements of the vectors behind them. A null task means not found or not visible.
    struct Found {
        int64_t user = 0;
        Project *project = nullptr;
        Task *task = nullptr;
        QString role;
    };
    // The task of the path as the user may see it.
    const auto find = [owner, store](const FakeRequest &request) {
        Found found;
        found.user = owner->userIdOf(request);
        const auto [project, task] = store->findTask(segment(request.path, 5));
        if (!project) return found;
        found.role = store->roleOf(*project, found.user);
        // An empty role means that the user has no part in the project. In a private project the
        // pointers then stay null and the reply is the same as for a task that does not exist, so
        // it does not reveal that there is one.
        if (found.role.isEmpty() && !project->isPublic) return found;
        // Someone from outside a public project reads it as a viewer, which also shuts them out of
        // the writes below.
        if (found.role.isEmpty()) found.role = QStringLiteral("viewer");
        found.project = project;
        found.task = task;
        return found;
    };
    // A write of a task by someone who may work on it, once per request id.
    using Change = std::function<FakeReply(Found &)>;
    // The checks run in a fixed order: login, then visibility, then role, and the change is
    // reached after they pass. They stand outside once, so a repeated request is checked again
    // before once sees it.
    const auto write = [owner, store, find](const FakeRequest &request, bool managersOnly, const Change &change) {
        Found found = find(request);
        if (found.user == 0) return TestWorkspace::unauthenticated();
        if (!found.task) return notFound();
        // Without managersOnly, whoever is not a viewer may write; find has already replaced an
        // empty role, so an outsider cannot slip through as not a viewer.
        const bool allowed = managersOnly ? found.role == QLatin1String("manager") : found.role != QLatin1String("viewer");
        if (!allowed) return forbidden();
        return store->once(request, *owner, [&] { return change(found); });
    };
    const auto ok = [] { return FakeReply::json({{"ok", true}}); };
    // Adds to the history that details shows, with the acting user and the time in UTC. It writes
    // through found.task, so it has to run before a change that may move the task.
    const auto noted = [](Found &found, const QString &text) {
        found.task->events.push_back({text, found.user, now()});
    };

    server.route("GET", QStringLiteral("/api/v1/projects/tasks/*"), [find, store](const FakeRequest &request) {
        const Found found = find(request);
        if (found.user == 0) return TestWorkspace::unauthenticated();
        if (!found.task) return notFound();
        return FakeReply::json(details(*store, *found.project, *found.task, found.user, found.role));
    });

    server.route("PUT", QStringLiteral("/api/v1/projects/tasks/*"), [write, ok, noted](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            const JsonValues body(request.json);
            const QString title = body.text("title").trimmed();
            // The title is trimmed before the test, so one made of spaces is refused and a good
            // one is stored without its outer spaces.
            if (title.isEmpty()) return refused(QStringLiteral("Enter a task title."), "title");
            const QString due = body.text("due_date");
            // An empty due date is let through on purpose of clearing the date; a text that is not
            // empty must be a real day.
            if (!due.isEmpty() && !validDate(due)) return refused(QStringLiteral("Enter a valid due date in YYYY-MM-DD format."), "due_date");
            found.task->title = title;
            found.task->description = body.text("description");
            // A body without a priority resets it to none rather than keeping the old one, since
            // this request replaces the edited fields together.
            found.task->priority = body.text("priority", QStringLiteral("none"));
            found.task->dueDate = due;
            noted(found, QStringLiteral("Edited the task"));
            return ok();
        });
    });

    server.route("DELETE", QStringLiteral("/api/v1/projects/tasks/*"), [write, ok](const FakeRequest &request) {
        return write(request, true, [&](Found &found) {
            // Copied out first because erasing shifts the vector's elements, after which
            // found.task no longer points to this task.
            const int64_t id = found.task->id;
            auto &tasks = found.project->tasks;
            tasks.erase(std::remove_if(tasks.begin(), tasks.end(), [id](const Task &task) { return task.id == id; }), tasks.end());
            // Subtasks outlive their parent and become tasks of their own; a parentId left behind
            // would point to nothing.
            for (Task &task : tasks) {
                if (task.parentId == id) task.parentId = 0;
            }
            return ok();
        });
    });

    // Following and muting: the same request turns them on and off.
    const auto toggle = [write, ok](QSet<int64_t> Task::*set) {
        return [write, ok, set](const FakeRequest &request) {
            return write(request, false, [&](Found &found) {
                QSet<int64_t> &users = found.task->*set;
                if (users.contains(found.user)) users.remove(found.user);
                else users.insert(found.user);
                return ok();
            });
        };
    };
    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/watch"), toggle(&Task::watchers));
    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/mute"), toggle(&Task::muters));

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/assignee"), [write, ok, noted](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            auto &people = found.task->assignees;
            const auto at = std::find(people.begin(), people.end(), found.user);
            // Worked out before the list changes, since erase invalidates the iterator and the
            // event text below still needs the answer. The user comes from the login and not from
            // the body, so people can assign or unassign just themselves here.
            const bool assigned = at != people.end();
            if (assigned) people.erase(at);
            else people.push_back(found.user);
            noted(found, assigned ? QStringLiteral("Unassigned themselves") : QStringLiteral("Assigned themselves"));
            return ok();
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/move"), [write, ok, store, noted](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            const JsonValues body(request.json);
            // The column is looked up within the task's own project, so the id of another
            // project's column is refused.
            const Column *column = store->columnWithId(*found.project, body.number("column_id"));
            if (!column) return refused(QStringLiteral("Choose a status of this project."), "column_id");
            noted(found, QStringLiteral("Moved the task to ") + column->name);
            // The task may move within the vector: nothing of it is touched after this.
            moveTask(*found.project, *found.task, *column, body.value("ordered_ids"));
            return ok();
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/tags"), [write, ok](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            // The new list is gathered apart and replaces the old one at the end, so one unknown
            // id refuses the request without a half-made change. An empty array is valid and
            // clears the tags.
            std::vector<int64_t> ids;
            const Json &listed = JsonValues(request.json).value("tag_ids");
            if (!listed.is_array()) return refused(QStringLiteral("Choose tags of this project."), "tag_ids");
            for (const Json &id : listed) {
                // An id that is not an integer becomes 0 and then has to pass the same lookup as
                // the others.
                const int64_t tagId = id.is_number_integer() ? id.get<int64_t>() : 0;
                const bool known = std::any_of(found.project->tags.begin(), found.project->tags.end(), [&](const Tag &tag) { return tag.id == tagId; });
                if (!known) return refused(QStringLiteral("Choose tags of this project."), "tag_ids");
                // Repeated ids are kept once, at their first place: 4, 7, 4 is stored as 4, 7.
                if (!contains(ids, tagId)) ids.push_back(tagId);
            }
            found.task->tags = ids;
            return ok();
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/field"), [write, ok](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            const JsonValues body(request.json);
            const int64_t definitionId = body.number("definition_id");
            // The value is stored under the definition's id, so that id must belong to this
            // project; details reads the values back by the same key.
            const auto definition = std::find_if(found.project->fields.begin(), found.project->fields.end(),
                                                 [&](const FieldDefinition &field) { return field.id == definitionId; });
            if (definition == found.project->fields.end()) return refused(QStringLiteral("Choose a property of this project."), "definition_id");
            const Json &value = body.value("value");
            // Type checking covers number properties alone; values for other types are stored as
            // sent. Null passes here because it stands for clearing the property, which the next
            // test refuses for a required one.
            if (definition->type == QLatin1String("number") && !value.is_null() && !value.is_number()) {
                return refused(QStringLiteral("Enter a numeric value."), "value");
            }
            if (definition->required && value.is_null()) return refused(QStringLiteral("This property is required."), "value");
            found.task->fields.insert(definitionId, value);
            return ok();
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/relations"), [write, ok, store](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            const JsonValues body(request.json);
            const QString bucket = body.text("bucket");
            const int64_t other = body.number("other_task_id");
            if (!QStringList{QStringLiteral("related"), QStringLiteral("blocks"), QStringLiteral("blocked_by")}.contains(bucket)) {
                return refused(QStringLiteral("Choose a relationship."), "bucket");
            }
            // Rules out a task related to itself and an id that the store does not hold. The other
            // task may be in a different project, since the lookup is not limited to this one.
            if (other == found.task->id || !store->findTask(other).second) return refused(QStringLiteral("Choose another task."), "other_task_id");
            // The relation is recorded on this task alone, and nothing is added to the other one.
            // Its id is what the delete route below takes.
            found.task->relations.push_back({store->nextId(), bucket, other});
            return ok();
        });
    });

    server.route("DELETE", QStringLiteral("/api/v1/projects/tasks/*/relations/*"), [write, ok](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            const int64_t id = segment(request.path, 7);
            auto &relations = found.task->relations;
            // Searches this task's relations alone, so the id of a relation held by another task
            // gives not found even if that relation exists.
            const auto at = std::find_if(relations.begin(), relations.end(), [id](const Relation &relation) { return relation.id == id; });
            if (at == relations.end()) return notFound();
            relations.erase(at);
            return ok();
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/time"), [write, ok, noted](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            const JsonValues body(request.json);
            const Json &hours = body.value("hours");
            const QString date = body.text("work_date");
            // The type is tested first because get<double> throws on a text or null. Hours of 0
            // and -1 are refused and 0.25 is accepted; a bad date gets the same reply, which names
            // the hours field.
            if (!hours.is_number() || hours.get<double>() <= 0 || !validDate(date)) {
                return refused(QStringLiteral("Enter a valid date and positive hours."), "hours");
            }
            found.task->time.push_back({hours, date, found.user, body.text("notes"), body.flag("is_billable")});
            noted(found, QStringLiteral("Logged time"));
            return ok();
        });
    });

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/attachments"), [write, store, noted](const FakeRequest &request) {
        return write(request, false, [&](Found &found) {
            const auto [name, bytes] = filePart(request.body);
            if (name.isEmpty()) return refused(QStringLiteral("Choose a file."), "file");
            // The same counter gives ids to tasks, relations and attachments. Attachment routes
            // search by this id across projects, so it must not repeat between tasks.
            const int64_t id = store->nextId();
            found.task->attachments.push_back({id, name, bytes});
            noted(found, QStringLiteral("Attached ") + name);
            return FakeReply::json({{"attachment", {{"id", id}, {"original_name", name.toStdString()}, {"size", bytes.size()}}}}, 201);
        });
    });

    // Attachments by their own id: deleted by those who may work on the task, and served back.
    const auto attachmentOf = [store](int64_t id) -> std::pair<Project *, Task *> {
        for (Project &project : store->projects()) {
            for (Task &task : project.tasks) {
                for (const Attachment &attachment : task.attachments) {
                    if (attachment.id == id) return {&project, &task};
                }
            }
        }
        return {nullptr, nullptr};
    };
    // Does not use write, which would read part 5 of the path as a task id; here that part is the
    // attachment's id, so the login and role checks are made by hand.
    server.route("DELETE", QStringLiteral("/api/v1/projects/attachments/*"), [owner, store, attachmentOf](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const int64_t id = segment(request.path, 5);
        return store->once(request, *owner, [&] {
            // Looked up inside once, so a repeated request still gets to once after the attachment
            // is gone, instead of ending at not found before it.
            const auto [project, task] = attachmentOf(id);
            if (!task) return notFound();
            const QString role = store->roleOf(*project, user);
            // An empty role is tested by name because roleOf is used directly here, without find
            // turning an outsider into a viewer.
            if (role.isEmpty() || role == QLatin1String("viewer")) return forbidden();
            auto &attachments = task->attachments;
            attachments.erase(std::remove_if(attachments.begin(), attachments.end(), [id](const Attachment &a) { return a.id == id; }),
                              attachments.end());
            return FakeReply::json({{"ok", true}});
        });
    });
    server.route("GET", QStringLiteral("/api/v1/projects/attachments/*/download"), [owner, store, attachmentOf](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        const int64_t id = segment(request.path, 5);
        const auto [project, task] = attachmentOf(id);
        // Opened in the user's browser, which carries no token: served to anyone who has the link.
        Q_UNUSED(user)
        if (!task) return notFound();
        // attachmentOf gives the task but not the attachment, so it is picked out again by id. The
        // binary type and the attachment disposition make a browser save the file under its
        // original name rather than display it.
        for (const Attachment &attachment : task->attachments) {
            if (attachment.id == id) {
                return FakeReply::text(attachment.bytes, 200, "application/octet-stream")
                    .withHeader("Content-Disposition", "attachment; filename=\"" + attachment.name.toUtf8() + "\"");
            }
        }
        return notFound();
    });
}

} // namespace projects_routes
