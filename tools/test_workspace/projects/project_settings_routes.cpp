// A project's settings: its workflow columns and task tags, each read and written as one whole
// list, and the custom properties of its tasks and of the project itself, one at a time. Managers
// may change them ("can_edit", "can_manage"); everyone else who sees the project reads them. A
// whole list that leaves out a column still holding tasks is refused, and so is one naming an
// entry that is gone. A renamed column keeps its tasks; a removed tag or task property leaves
// every task. Every write repeated under the same "Idempotency-Key" is answered as the first was.

#include "projects_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

namespace projects_routes {

namespace {

// Serves the reading and changing of a project's columns, tags and custom properties. Each handler
// first goes through a shared access check, which finds the user, the project and the user's role;
// writes pass a second gate that demands a manager and hands the work to the store's once-per-key
// call. Column and tag writes parse the entire list, settle all refusals and only then replace the
// old list and adjust the tasks. Property writes touch a single definition, found by id in either
// the task or the project list. The type names below both limit what a write accepts and are
// reported to readers.
const QStringList &propertyTypes() {
    static const QStringList types{QStringLiteral("text"),   QStringLiteral("long_text"), QStringLiteral("number"),
                                   QStringLiteral("date"),   QStringLiteral("checkbox"),  QStringLiteral("select"),
                                   QStringLiteral("multi_select")};
    return types;
}

// The number in the path's segment ("/api/v1/projects/3/properties/51": 4 is 3, 6 is 51).
int64_t settingsSegment(const QString &path, int index) {
    const QStringList parts = path.split(QLatin1Char('/'));
    // A segment that is missing or not a number gives 0, and the caller's lookup has to deal with
    // it.
    return parts.size() > index ? parts[index].toLongLong() : 0;
}

int taskCount(const Project &project, const Column &column) {
    // Tasks refer to their column by name, not by id, so the match is exact text. This is why a
    // rename has to rewrite tasks as well.
    return int(std::count_if(project.tasks.begin(), project.tasks.end(), [&](const Task &task) { return task.column == column.name; }));
}

int taskCount(const Project &project, const Tag &tag) {
    // Tags are referred to by id, so renaming one needs no change in the tasks. A task counts
    // once, even if it listed the same tag twice.
    return int(std::count_if(project.tasks.begin(), project.tasks.end(), [&](const Task &task) {
        return std::find(task.tags.begin(), task.tags.end(), tag.id) != task.tags.end();
    }));
}

Json columnsReply(const Project &project, bool canEdit) {
    Json columns = Json::array();
    for (const Column &column : project.columns) {
        columns.push_back({{"id", column.id},
                           {"name", column.name.toStdString()},
                           {"color", column.color.toStdString()},
                           {"is_done", column.done},
                           {"task_count", taskCount(project, column)}});
    }
    return {{"columns", columns}, {"can_edit", canEdit}};
}

Json tagsReply(const Project &project, bool canEdit) {
    Json tags = Json::array();
    for (const Tag &tag : project.tags) {
        tags.push_back({{"id", tag.id}, {"name", tag.name.toStdString()}, {"color", tag.color.toStdString()}, {"task_count", taskCount(project, tag)}});
    }
    return {{"tags", tags}, {"can_edit", canEdit}};
}

Json propertyRow(const FieldDefinition &field) {
    Json options = Json::array();
    for (const QString &option : field.options) options.push_back(option.toStdString());
    return {{"id", field.id},
            {"label", field.label.toStdString()},
            {"type", field.type.toStdString()},
            {"required", field.required},
            {"options", options}};
}

// One entry of a whole list as sent: its id (0 for a new one) and name; a refusal when unusable.
struct Sent {
    int64_t id = 0;
    QString name;
    QString color;
    // Used for columns only; the tag handler ignores it.
    bool done = false;
};

// Reads a whole list against the entries it replaces; gives the refusal's reply when it is not
// one the project can take.
template <typename Entry>
std::optional<FakeReply> readList(const Json &body, const char *key, const std::vector<Entry> &current, const QString &noun,
                                  std::vector<Sent> &sent) {
    const Json list = JsonValues(body).value(key);
    if (!list.is_array()) return refused(QStringLiteral("Send the whole list of %1s.").arg(noun), key);
    // Both sets cover the entries read so far, to catch a name or an id that appears twice within
    // the list itself.
    QSet<QString> names;
    QSet<int64_t> ids;
    for (const Json &element : list) {
        const JsonValues values(element);
        // A missing or null id becomes 0 and marks a new entry, as does a literal 0. Names are
        // trimmed here, before the checks for blank and repeated ones.
        Sent entry{.id = values.value("id").is_null() ? 0 : values.number("id"),
                   .name = values.text("name").trimmed(),
                   .color = values.text("color", QStringLiteral("default")),
                   .done = values.flag("is_done")};
        if (entry.name.isEmpty()) return refused(QStringLiteral("Enter a %1 name.").arg(noun), key);
        // Names differing only in case count as the same: " Done" followed by "done" is refused at
        // the second.
        if (names.contains(entry.name.toLower())) return refused(QStringLiteral("Give each %1 a different name.").arg(noun), key);
        names.insert(entry.name.toLower());
        if (entry.id != 0) {
            const bool known = std::any_of(current.begin(), current.end(), [&](const Entry &old) { return old.id == entry.id; });
            // With current ids 31 and 32, sending 33 is refused as unknown, and sending 31 twice
            // is refused at the second, since one old entry cannot become two.
            if (!known || ids.contains(entry.id)) return refused(QStringLiteral("This %1 no longer exists.").arg(noun), key);
            ids.insert(entry.id);
        }
        // Entries keep the order they were sent in. After a refusal "sent" may be partly filled,
        // so callers must use it only when nothing is returned. An empty array is accepted here.
        sent.push_back(entry);
    }
    return std::nullopt;
}

FieldDefinition *findProperty(std::vector<FieldDefinition> &fields, int64_t id) {
    const auto found = std::find_if(fields.begin(), fields.end(), [id](const FieldDefinition &field) { return field.id == id; });
    // The pointer leads into the vector and is good only until that vector grows or shrinks.
    return found == fields.end() ? nullptr : &*found;
}

// A property's label, type, flag and choices from a POST or PUT body; a refusal when unusable.
std::optional<FakeReply> readProperty(const Json &body, FieldDefinition &field) {
    const JsonValues values(body);
    const QString label = values.text("label").trimmed();
    const QString type = values.text("type");
    // Both refusals come before the first write to "field", so a refused body leaves it as it was.
    // The id is never read from the body; it stays with the caller.
    if (label.isEmpty()) return refused(QStringLiteral("Enter a label."), "label");
    if (!propertyTypes().contains(type)) return refused(QStringLiteral("Choose a property type."), "type");
    field.label = label;
    field.type = type;
    field.required = values.flag("required");
    // The sent choices replace the old ones, so a body without "options" ends with none. Anything
    // but an array counts as empty, and choices that are blank after trimming are skipped.
    field.options.clear();
    const Json &given = values.value("options");
    for (const Json &option : given.is_array() ? given : Json::array()) {
        const QString text = QString::fromStdString(json::textForm(option)).trimmed();
        if (!text.isEmpty()) field.options << text;
    }
    return std::nullopt;
}

} // namespace

void installSettings(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    // The handlers hold this plain pointer for as long as the routes exist, so the workspace must
    // outlive them. The store is shared and stays alive with them.
    TestWorkspace *owner = &workspace;
    // The project of the path if the user sees it, and whether they manage it; an error reply else.
    struct Access {
        // Set only when "error" is empty, so handlers must look at "error" before they follow this
        // pointer.
        Project *project = nullptr;
        bool manager = false;
        std::optional<FakeReply> error;
    };
    const auto access = [owner, store](const FakeRequest &request) {
        Access result;
        const int64_t user = owner->userIdOf(request);
        if (user == 0) {
            result.error = TestWorkspace::unauthenticated();
            return result;
        }
        Project *project = store->findProject(settingsSegment(request.path, 4));
        const QString role = project ? store->roleOf(*project, user) : QString();
        // A missing project and a private one the user has no role in get the same reply. In a
        // public project a user without a role passes, but as a reader, since only the role
        // "manager" sets the flag.
        if (!project || (role.isEmpty() && !project->isPublic)) {
            result.error = notFound();
            return result;
        }
        result.project = project;
        result.manager = role == QLatin1String("manager");
        return result;
    };
    // A change: only managers, and once per "Idempotency-Key".
    const auto change = [owner, store, access](const FakeRequest &request, const std::function<FakeReply(Project &)> &apply) {
        Access found = access(request);
        // Access errors come before the manager test, so a hidden project answers as not found
        // instead of forbidden.
        if (found.error) return *found.error;
        if (!found.manager) return forbidden();
        // Rights are checked on each request before the key is considered, so a repeat by someone
        // who is no longer a manager is refused. The lambda refers to locals of this call and must
        // not be kept beyond it.
        return store->once(request, *owner, [&] { return apply(*found.project); });
    };

    server.route("GET", QStringLiteral("/api/v1/projects/*/columns"), [access](const FakeRequest &request) {
        const Access found = access(request);
        return found.error ? *found.error : FakeReply::json(columnsReply(*found.project, found.manager));
    });
    server.route("GET", QStringLiteral("/api/v1/projects/*/tags"), [access](const FakeRequest &request) {
        const Access found = access(request);
        return found.error ? *found.error : FakeReply::json(tagsReply(*found.project, found.manager));
    });

    server.route("PUT", QStringLiteral("/api/v1/projects/*/columns"), [change, store](const FakeRequest &request) {
        return change(request, [&](Project &project) {
            std::vector<Sent> sent;
            if (auto refusal = readList(request.json, "columns", project.columns, QStringLiteral("column"), sent)) return *refusal;
            // All refusals are settled in this loop and in readList, before anything in the
            // project changes, so a refused list leaves columns and tasks untouched.
            for (const Column &column : project.columns) {
                // Columns are matched by id, so a new name does not count as a removal. An empty
                // column may be left out; one with a single task in it may not.
                const bool kept = std::any_of(sent.begin(), sent.end(), [&](const Sent &entry) { return entry.id == column.id; });
                if (!kept && taskCount(project, column) > 0) {
                    return refused(QStringLiteral("“%1” still holds tasks. Move its tasks first.").arg(column.name), "columns");
                }
            }
            std::vector<Column> columns;
            for (const Sent &entry : sent) {
                Column column{.id = entry.id == 0 ? store->nextId() : entry.id, .name = entry.name, .done = entry.done, .color = entry.color};
                if (const Column *old = store->columnWithId(project, entry.id)) {
                    // Tasks name their column: a renamed one takes its tasks along.
                    for (Task &task : project.tasks) {
                        // This runs for kept columns even when the name is unchanged, so switching
                        // only "is_done" also switches the flag of the tasks in that column.
                        if (task.column == old->name) {
                            task.column = column.name;
                            task.done = column.done;
                        }
                    }
                }
                columns.push_back(column);
            }
            // Replaced only after the loop, because the loop still looks up old names in the
            // project's list. The sent order becomes the board order, which the Gantt rows follow
            // too.
            project.columns = std::move(columns);
            return FakeReply::json(columnsReply(project, true));
        });
    });

    server.route("PUT", QStringLiteral("/api/v1/projects/*/tags"), [change, store](const FakeRequest &request) {
        return change(request, [&](Project &project) {
            std::vector<Sent> sent;
            if (auto refusal = readList(request.json, "tags", project.tags, QStringLiteral("tag"), sent)) return *refusal;
            std::vector<Tag> tags;
            QSet<int64_t> kept;
            for (const Sent &entry : sent) {
                tags.push_back({.id = entry.id == 0 ? store->nextId() : entry.id, .name = entry.name, .color = entry.color});
                // New tags get their id first, so the set holds the ids of the final list, not the
                // zeros that were sent.
                kept.insert(tags.back().id);
            }
            for (Task &task : project.tasks) {
                // Unlike a column, a tag in use can be removed. If tags 7 and 8 exist and only 8
                // is sent, a task with both keeps just 8.
                task.tags.erase(std::remove_if(task.tags.begin(), task.tags.end(), [&](int64_t id) { return !kept.contains(id); }), task.tags.end());
            }
            project.tags = std::move(tags);
            return FakeReply::json(tagsReply(project, true));
        });
    });

    // Any scope other than "project", a missing one included, means the task properties. The
    // return type is spelled out as a reference because a deduced one would copy the list, and the
    // POST handler would then add to the copy.
    const auto scoped = [](Project &project, const QString &scope) -> std::vector<FieldDefinition> & {
        return scope == QLatin1String("project") ? project.projectFields : project.fields;
    };
    server.route("GET", QStringLiteral("/api/v1/projects/*/properties"), [access, scoped](const FakeRequest &request) {
        const Access found = access(request);
        if (found.error) return *found.error;
        Json properties = Json::array();
        // The scope comes from the query here, but from the body when a property is created.
        for (const FieldDefinition &field : scoped(*found.project, request.queryItem(QStringLiteral("scope")))) properties.push_back(propertyRow(field));
        Json types = Json::array();
        for (const QString &type : propertyTypes()) types.push_back({{"value", type.toStdString()}});
        return FakeReply::json({{"properties", properties}, {"can_manage", found.manager}, {"types", types}});
    });
    server.route("POST", QStringLiteral("/api/v1/projects/*/properties"), [change, store, scoped](const FakeRequest &request) {
        return change(request, [&](Project &project) {
            FieldDefinition field;
            if (auto refusal = readProperty(request.json, field)) return *refusal;
            // The id is drawn after the body is accepted, so a refused request uses none up.
            field.id = store->nextId();
            scoped(project, JsonValues(request.json).text("scope")).push_back(field);
            return FakeReply::json({{"property", propertyRow(field)}}, 201);
        });
    });
    server.route("PUT", QStringLiteral("/api/v1/projects/*/properties/*"), [change](const FakeRequest &request) {
        return change(request, [&](Project &project) {
            const int64_t id = settingsSegment(request.path, 6);
            // The path carries no scope, so both lists are searched by id, the task properties
            // first. The property stays in the list where it was found.
            FieldDefinition *field = findProperty(project.fields, id);
            if (!field) field = findProperty(project.projectFields, id);
            if (!field) return notFound();
            // The copy carries the id over, since readProperty fills in everything else.
            FieldDefinition changed = *field;
            if (auto refusal = readProperty(request.json, changed)) return *refusal;
            *field = changed;
            return FakeReply::json({{"property", propertyRow(changed)}});
        });
    });
    server.route("DELETE", QStringLiteral("/api/v1/projects/*/properties/*"), [change](const FakeRequest &request) {
        return change(request, [&](Project &project) {
            const int64_t id = settingsSegment(request.path, 6);
            for (std::vector<FieldDefinition> *fields : {&project.fields, &project.projectFields}) {
                const auto found = std::find_if(fields->begin(), fields->end(), [id](const FieldDefinition &field) { return field.id == id; });
                if (found == fields->end()) continue;
                // Erasing invalidates "found" and what follows it, so the handler returns from
                // inside the loop instead of searching on.
                fields->erase(found);
                // Tasks key their values by property id; removing an id a task has no value for
                // does nothing.
                for (Task &task : project.tasks) task.fields.remove(id);
                return FakeReply::json({{"ok", true}});
            }
            return notFound();
        });
    });
}

} // namespace projects_routes
