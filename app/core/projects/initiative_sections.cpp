/*
 * Turns section names into request paths and the replies into captions, tiles and values for
 * display. The request at the end of the file and the member path helpers all build on the same
 * initiative path, so reads and member writes share one root. The other functions are pure readers
 * of a reply: they keep no state and replace many absent values with a dash, a zero or a default
 * word.
 */
#include "core/projects/initiative_sections.h"

#include "core/base/api.h"
#include "core/net/api_client.h"
#include "core/projects/project_portfolio_api.h"
#include "core/projects/projects.h"

namespace initiative_sections {

namespace {

// The value's text, or the fallback when it is missing, null or empty.
QString textOr(const JsonValues &values, std::string_view key, const QString &fallback) {
    const QString text = values.text(key);
    return text.isEmpty() ? fallback : text;
}

} // namespace

const QStringList &names() {
    // Built once on the first call, so the returned reference stays valid for later callers; the
    // list's order is the order callers see.
    static const QStringList all{QString::fromLatin1(kOverview), QString::fromLatin1(kProjects), QString::fromLatin1(kTasks),
                                 QString::fromLatin1(kDocuments), QString::fromLatin1(kFiles),    QString::fromLatin1(kTime),
                                 QString::fromLatin1(kMembers)};
    return all;
}

QString sectionPath(int64_t initiativeId, const QString &section) {
    if (section == QLatin1String(kOverview)) return project_portfolio::initiativePath(initiativeId);
    // The name itself, lower-cased, becomes the path's last part: "Files" adds "/files". The
    // overview has no part of its own and is read from the initiative's path. The name is not
    // checked against names().
    return project_portfolio::initiativePath(initiativeId, QLatin1Char('/') + section.toLower());
}

QString membersPath(int64_t initiativeId) { return project_portfolio::initiativePath(initiativeId, QStringLiteral("/members")); }

QString memberPath(int64_t initiativeId, int64_t memberId) { return membersPath(initiativeId) + QLatin1Char('/') + QString::number(memberId); }

QString title(const Json &overview) {
    const Json initiative = JsonValues(overview).obj("initiative");
    return textOr(JsonValues(initiative), "name", QStringLiteral("Initiative"));
}

std::vector<Item> details(const Json &overview) {
    const Json initiative = JsonValues(overview).obj("initiative");
    const JsonValues values(initiative);
    const QString dash = QStringLiteral("—");
    // Status needs no dash fallback here because projectLabel supplies one for an empty status.
    // Visibility reads "Members only" whenever the flag is not read as true.
    return {{QStringLiteral("Status"), projects::projectLabel(values.text("status"))},
            {QStringLiteral("Lead"), textOr(JsonValues(values.obj("lead")), "name", dash)},
            {QStringLiteral("Start"), textOr(values, "start_date", dash)},
            {QStringLiteral("Target"), textOr(values, "target_date", dash)},
            {QStringLiteral("Visibility"), values.flag("is_public") ? QStringLiteral("Workspace-wide") : QStringLiteral("Members only")},
            {QStringLiteral("Description"), textOr(values, "description", dash), true}};
}

std::vector<Item> stats(const Json &overview) {
    const Json figures = JsonValues(overview).obj("stats");
    const JsonValues values(figures);
    std::vector<Item> items;
    // Each key serves twice, as the field to read and, through projectLabel, as the caption, so
    // renaming one changes both. The array's order is the display order.
    for (const char *key : {"projects", "total", "done", "open", "overdue", "percent"}) {
        items.push_back({projects::projectLabel(QString::fromLatin1(key)), values.text(key, QStringLiteral("0"))});
    }
    return items;
}

ProjectTabRowsModel::Texts projectTile(const Json &project) {
    const JsonValues values(project);
    return {values.text("name"),
            projects::projectLabel(values.text("status")) + QStringLiteral(" · ") + QString::number(values.number("open_count")) +
                QStringLiteral(" open tasks · ") + QString::number(values.number("member_count")) + QStringLiteral(" members"),
            {}};
}

ProjectTabRowsModel::Texts documentTile(const Json &document) {
    const JsonValues values(document);
    return {values.text("title"), values.text("project_name"), {}};
}

ProjectTabRowsModel::Texts fileTile(const Json &file) {
    const JsonValues values(file);
    return {values.text("original_name"), values.text("project_name"), {}};
}

ProjectTabRowsModel::Texts timeTile(const Json &entry) {
    const JsonValues values(entry);
    const Json task = values.obj("task");
    const Json user = values.obj("user");
    // The hours are taken as text and not reformatted: title "Draft" with hours "1.5" gives "Draft
    // · 1.5 h".
    return {JsonValues(task).text("title") + QStringLiteral(" · ") + values.text("hours") + QStringLiteral(" h"),
            JsonValues(user).text("name") + QStringLiteral(" · ") + values.text("work_date"),
            {}};
}

ProjectTabRowsModel::Texts memberTile(const Json &member) {
    const JsonValues values(member);
    const Json &name = values.value("name");
    // Only a null name becomes "Unknown"; an empty string is shown as it is.
    return {name.is_null() ? QStringLiteral("Unknown") : values.text("name"), projects::projectLabel(values.text("role")), {}};
}

QString totalLogged(const Json &reply) { return JsonValues(reply).text("total_logged", QStringLiteral("0")) + QStringLiteral(" total hours"); }

std::optional<int64_t> timeTask(const Json &entry) {
    const Json task = JsonValues(entry).obj("task");
    const int64_t id = JsonValues(task).number("id");
    // A task without a usable id reads as 0, so 0 and negative numbers mean there is no task to
    // open, while 12 is returned as it is.
    if (id < 1) return std::nullopt;
    return id;
}

QStringList roles(const Json &reply) {
    const Json &listed = JsonValues(reply).value("roles");
    // The default roles apply only when the reply has no array. An empty array is respected and
    // yields an empty list.
    if (!listed.is_array()) return {QStringLiteral("manager"), QStringLiteral("member"), QStringLiteral("viewer")};
    QStringList codes;
    for (const Json &code : listed) codes << json::toQString(json::textForm(code));
    return codes;
}

} // namespace initiative_sections

QCoro::Task<Json> InitiativeApi::section(int64_t initiativeId, QString section) const {
    // Not a coroutine: the path is built during the call and the client's own task is handed back.
    return _client->request(initiative_sections::sectionPath(initiativeId, section));
}
