/*
 * Works out the values a workspace tab needs around its requests: the paths, the choices of the
 * document forms, the bodies and limits, and the wording of titles and rows. The functions keep no
 * state and send nothing; they read a reply or a form and return a new value. Paths grow from
 * projectRoot(), moveParents() depends on descendantsOf(), and oversized() expects the limit that
 * uploadLimit() gave.
 */
#include "core/projects/project_workspace_tab_rules.h"

#include "core/base/api.h"
#include "core/base/file_upload_progress.h"
#include "core/base/local_time.h"
#include "core/projects/project_task_rules.h"
#include "core/projects/projects.h"
#include "core/projects/projects_api.h"

#include <QHash>
#include <QLocale>

namespace project_workspace_tab {

namespace {

constexpr int64_t kTabMebibyte = 1024 * 1024;

QString projectRoot(int64_t projectId) { return QLatin1String(projects_api::kProjectsPath) + QLatin1Char('/') + QString::number(projectId); }

QString pieces(const QString &first, const QString &second) { return first + QStringLiteral(" · ") + second; }

} // namespace

QString documentsPath(int64_t projectId) { return projectRoot(projectId) + QStringLiteral("/documents"); }
// The rest is added as it stands and must bring its own slash: project 3, document 9 and "/move"
// end in "/3/documents/9/move".
QString documentPath(int64_t projectId, int64_t documentId, const QString &rest) {
    return documentsPath(projectId) + QLatin1Char('/') + QString::number(documentId) + rest;
}
QString filesPath(int64_t projectId) { return projectRoot(projectId) + QStringLiteral("/files"); }
QString timePath(int64_t projectId) { return projectRoot(projectId) + QStringLiteral("/time"); }
QString timeEntryPath(int64_t projectId, int64_t entryId) { return timePath(projectId) + QLatin1Char('/') + QString::number(entryId); }

std::optional<int64_t> parentOf(const Json &document) {
    const int64_t parent = JsonValues(document).number("parent_id");
    // Ids start at 1, so anything lower counts as top level.
    if (parent < 1) return std::nullopt;
    return parent;
}

// Collects everything below a document, at any depth and without the document itself. If 2 lies
// under 1 and 3 under 2, the answer for 1 is {2, 3}, whatever order the list has them in.
std::set<int64_t> descendantsOf(const Json &documents, int64_t documentId) {
    // Built in one pass, so the walk looks children up instead of scanning the list again for each
    // document.
    QHash<int64_t, QList<int64_t>> children;
    for (const Json &document : api::rows(documents)) {
        if (const auto parent = parentOf(document)) children[*parent].append(JsonValues(document).number("id"));
    }
    std::set<int64_t> below;
    QList<int64_t> open{documentId};
    while (!open.isEmpty()) {
        // Taking from the end goes depth first; the order does not show, since the result is a
        // set.
        const int64_t current = open.takeLast();
        for (const int64_t child : children.value(current)) {
            // A reply that already holds a cycle must not keep the walk going round it.
            if (child == documentId || !below.insert(child).second) continue;
            open.append(child);
        }
    }
    return below;
}

Choices newPageParents(const Json &documents) {
    // The empty value stands for no parent, and parentValue() turns it into null when the form is
    // sent.
    Choices choices{{QString(), QStringLiteral("Top level")}};
    for (const Json &document : api::rows(documents)) {
        const JsonValues values(document);
        choices.emplace_back(QString::number(values.number("id")), values.text("title"));
    }
    return choices;
}

Choices moveParents(const Json &documents, int64_t documentId) {
    const std::set<int64_t> below = descendantsOf(documents, documentId);
    Choices choices{{QString(), QStringLiteral("Top level")}};
    for (const Json &document : api::rows(documents)) {
        const JsonValues values(document);
        const int64_t id = values.number("id");
        // Putting a document under itself or one of its descendants would close a cycle. With 2
        // under 1 and 3 under 2, moving 2 offers only the top level and 1.
        if (id == documentId || below.count(id)) continue;
        choices.emplace_back(QString::number(id), values.text("title"));
    }
    return choices;
}

Choices templateChoices(const Json &templates) {
    Choices choices;
    for (const Json &item : api::rows(templates)) {
        const JsonValues values(item);
        choices.emplace_back(values.text("key"), values.text("name"));
    }
    // An empty list would leave the form nothing to choose, so one blank template is offered.
    if (choices.empty()) choices.emplace_back(QStringLiteral("blank"), QStringLiteral("Blank"));
    return choices;
}

// "12" gives 12. Empty text gives null, and so does text that is not an integer: it means top
// level here, not an error.
Json parentValue(const QString &text) {
    const std::optional<int64_t> parent = api::tryParseInteger(text.trimmed().toStdString());
    if (!parent) return nullptr;
    return *parent;
}

// Reads the limit from the top of the tab's own reply, not from the nested settings of the account
// record. A value of 10 gives 10485760 bytes.
std::optional<int64_t> uploadLimit(const Json &reply) {
    const int64_t megabytes = JsonValues(reply).number("max_upload_mb");
    if (megabytes <= 0) return std::nullopt;
    return megabytes * kTabMebibyte;
}

std::optional<QString> oversized(const QString &name, int64_t size, const std::optional<int64_t> &limit) {
    // A file of exactly the limit passes: with 10485760 bytes allowed, 10485761 is the first size
    // refused.
    if (!limit || size <= *limit) return std::nullopt;
    // Dividing undoes the multiplication in uploadLimit() exactly, so the sentence shows the
    // configured number.
    return name + QStringLiteral(" exceeds the ") + QString::number(*limit / kTabMebibyte) + QStringLiteral(" MB upload limit.");
}

// A FormatException from the check passes straight through to the caller.
Json timeBody(const Json &values, int64_t taskId) {
    // The hours are read by the strict decimal reader: a NaN or an infinity would travel as null.
    const Json checked = project_task_rules::timeEntryBody(values);
    // Starts from the form's own values, so fields the check does not return are kept. Hours and
    // the billable flag are then replaced by their typed forms: "7.5" becomes the number 7.5 and
    // "true" a boolean. The task id is written last over any the form held.
    Json body = api::object(values);
    body["task_id"] = taskId;
    body["hours"] = checked["hours"];
    body["is_billable"] = checked["is_billable"];
    return body;
}

QString headerTitle(const QString &tab, const Json &reply) {
    const JsonValues values(reply);
    if (tab == QLatin1String(kTime)) {
        // A null total reads as "0 hours logged" instead of leaving a gap before the words.
        const QString logged = values.value("total_logged").is_null() ? QStringLiteral("0") : values.text("total_logged");
        return logged + QStringLiteral(" hours logged");
    }
    if (tab == QLatin1String(kFiles)) {
        return QString::number(values.list("files").size()) + QStringLiteral(" files · ") +
               file_upload_progress::uploadBytes(values.number("total_size"));
    }
    return projects::projectLabel(tab);
}

QString activityTime(const QString &createdAt) {
    const std::optional<QDateTime> moment = api::isoTime(createdAt);
    // Text that is not a readable time is shown unchanged, so the row still says something.
    if (!moment) return createdAt;
    // The locale is fixed to English whatever the system uses, and AP switches to the 12-hour
    // clock: 15:05 local time reads 3:05 PM.
    return QLocale(QLocale::English).toString(local_time::of(*moment), QStringLiteral("d MMM yyyy · h:mm AP"));
}

QString activityAuthor(const Json &item) {
    const QString name = JsonValues(JsonValues(item).obj("user")).text("name");
    // An item that names no user gets a fixed author in place of a blank.
    return name.isEmpty() ? QStringLiteral("Orvel") : name;
}

QString documentSubtitle(const Json &document) {
    const JsonValues values(document);
    return pieces(values.text("updated_by", QStringLiteral("—")), activityTime(values.text("updated_at")));
}

QString fileSubtitle(const Json &file) {
    const JsonValues values(file);
    const int64_t size = values.number("size");
    // A negative size is shown as zero. The line break splits the subtitle in two, and
    // ProjectTabRowsModel turns it into a comma for its accessible text.
    return pieces(file_upload_progress::uploadBytes(size < 0 ? 0 : size), values.text("uploaded_by", QStringLiteral("—"))) + QLatin1Char('\n') +
           values.text("attached_to_label", QStringLiteral("Project"));
}

QString entryTitle(const Json &entry) {
    const JsonValues values(entry);
    // Hours are joined as text, giving for instance "Draft plan · 1.5 h".
    return pieces(JsonValues(values.obj("task")).text("title"), values.text("hours") + QStringLiteral(" h"));
}

QString entrySubtitle(const Json &entry) {
    const JsonValues values(entry);
    QString text = pieces(JsonValues(values.obj("user")).text("name"), values.text("work_date")) + QLatin1Char('\n') + values.text("notes");
    // The mark lands on the second line, after the notes.
    if (values.flag("is_billable")) text += QStringLiteral(" · Billable");
    return text;
}

// For 4 and 6.5 this reads "This week 4 h · Last week 6.5 h"; the figures are not added up or
// rounded here.
QString pivotSubtitle(const Json &person) {
    const JsonValues values(person);
    return QStringLiteral("This week ") + values.text("this_week") + QStringLiteral(" h · Last week ") + values.text("last_week") +
           QStringLiteral(" h");
}

} // namespace project_workspace_tab
