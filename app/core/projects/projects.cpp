/*
 * Checks, labels, flattens and filters the JSON of projects and tasks, turns HTML descriptions
 * into plain text and carries out one guarded move of a task. The validators stop at the first
 * fault and return its sentence, which ProjectsApi turns into a failed call for task bodies. A
 * search is normalised once, then each task is tested through taskMatches. The move reads the
 * board first, asks isClosed, picks the write, and checks permission, task and column against that
 * same board before it sends. No state stays between calls apart from the two compiled patterns.
 */
#include "core/projects/projects.h"

#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/richtext/html_fragment.h"
#include "core/business_common/business.h"
#include "core/net/business_write.h"
#include "core/projects/project_board.h"
#include "core/projects/projects_api.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

namespace projects {

namespace {

constexpr auto kTaskTitleMissing = "Enter a task title.";
constexpr auto kTaskTitleTooLong = "Keep the title within 255 characters.";
constexpr auto kTaskPriority = "Select a task priority.";
constexpr auto kTaskDueDate = "Enter a valid due date in YYYY-MM-DD format.";
constexpr auto kProjectCodeAndName = "Enter a project code and name.";
constexpr auto kProjectDates = "Enter valid dates in YYYY-MM-DD format.";
constexpr auto kProjectDateOrder = "End date must be on or after the start date.";
constexpr auto kProjectBudget = "Enter a budget of zero or greater.";
constexpr auto kMoveOtherProject = "Tasks can only move within their project.";
constexpr auto kMoveClosed = "This workspace is closed.";
constexpr auto kMoveNotAllowed = "You no longer have permission to move tasks in this project.";
constexpr auto kMoveGone = "This task or column is no longer available. Refresh the board.";

// Compared with QString::size, which counts UTF-16 code units, so a character outside the basic
// plane, such as most emoji, counts as two.
constexpr int kMaxTitleLength = 255;

QString textOf(const Json &value) { return json::toQString(json::textForm(value)); }

// A form value as text; absent and null are empty.
QString valueText(const Json &values, const char *key) { return JsonValues(values).text(key); }

// Exactly four, two and two digits joined by "-", naming a day that exists.
bool strictDate(const QString &text) {
    // In this pattern "$" also matches just before a final line break, so the shape alone does not
    // settle the length of the text.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!shape.match(text).hasMatch()) return false;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // Writing the date back must give the same text. "2024-02-30" already fails as invalid, and a
    // text with a line break after the day fails here because it is longer than the ten characters
    // written back.
    return date.isValid() && date.toString(Qt::ISODate).startsWith(text);
}

// ---------------------------------------------------------------- description

bool holdsTag(const QString &text) {
    // A letter must follow "<", so "a < b" and "<3" are not tags and such texts skip the HTML
    // parser. A closing tag alone does not count either.
    static const QRegularExpression tag(QStringLiteral("<[A-Za-z][^>]*>"));
    return tag.match(text).hasMatch();
}

// The walk in projectDescription skips these elements before it reaches their children, so no text
// inside them gets out. Elements not named here or in wrapped lose their tag but keep their
// content.
bool droppedWithContent(const std::string &name) {
    return name == "script" || name == "style" || name == "iframe" || name == "object";
}

// Puts the marks of one element around content, the finished text of its children. "br" and "img"
// ignore content: the first gives a line break, the second its "alt" text. Items of "ol" get the
// same "- " as those of "ul", so numbers are not kept, and "h1" to "h3" all become "### ".
QString wrapped(const HtmlFragment &fragment, int index, const QString &content) {
    const HtmlFragment::Node &node = fragment.node(index);
    const std::string &name = node.name;
    if (name == "br") return QStringLiteral("\n");
    if (name == "p" || name == "div") return content + QStringLiteral("\n\n");
    if (name == "strong" || name == "b") return QStringLiteral("**") + content + QStringLiteral("**");
    if (name == "em" || name == "i") return QLatin1Char('*') + content + QLatin1Char('*');
    if (name == "li") return QStringLiteral("- ") + content + QLatin1Char('\n');
    if (name == "ul" || name == "ol") return QLatin1Char('\n') + content + QLatin1Char('\n');
    if (name == "h1" || name == "h2" || name == "h3") return QStringLiteral("### ") + content + QStringLiteral("\n\n");
    if (name == "blockquote") return QStringLiteral("> ") + content + QStringLiteral("\n\n");
    if (name == "img") return fragment.attribute(index, "alt");
    return content;
}

} // namespace

std::vector<QString> projectStatuses() {
    return {QStringLiteral("draft"), QStringLiteral("active"), QStringLiteral("on_hold"), QStringLiteral("completed"),
            QStringLiteral("cancelled")};
}

// validateProjectTask accepts exactly this list, so a priority added here is also allowed in task
// bodies.
std::vector<QString> taskPriorities() {
    return {QStringLiteral("none"), QStringLiteral("urgent"), QStringLiteral("high"), QStringLiteral("medium"),
            QStringLiteral("low")};
}

QString projectLabel(const QString &code) {
    if (code.isEmpty()) return QStringLiteral("—");
    QStringList words = code.split(QLatin1Char('_'));
    for (QString &word : words) {
        // Two underscores in a row, or one at either end, give an empty word, and word[0] needs at
        // least one character. The empty word still takes part in the join, so "a__b" becomes "A
        // B" with two spaces.
        if (!word.isEmpty()) word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

// Null is skipped before the text form is made, and an empty text after it, so callers can pass
// optional filters as they are. With "tab" as "open" and "q" as "" the result is "?tab=open". A
// key given twice stays twice.
QString projectQuery(const QueryValues &values) {
    query::Pairs kept;
    for (const auto &[key, value] : values) {
        if (value.is_null()) continue;
        const QString text = textOf(value);
        if (text.isEmpty()) continue;
        kept.emplace_back(key, text);
    }
    if (kept.empty()) return {};
    return QLatin1Char('?') + query::form(kept);
}

std::optional<QString> validateProjectTask(const Json &task) {
    const JsonValues values(task);
    const QString title = values.text("title");
    if (title.trimmed().isEmpty()) return QString::fromUtf8(kTaskTitleMissing);
    // The length is that of the title as typed, spaces included: 255 letters and a trailing space
    // make 256 and are refused, though the check above trims.
    if (title.size() > kMaxTitleLength) return QString::fromUtf8(kTaskTitleTooLong);
    // A body without a priority counts as "none" and passes, while a code outside the list is
    // refused.
    const QString priority = values.text("priority", QStringLiteral("none"));
    const std::vector<QString> priorities = taskPriorities();
    if (std::find(priorities.begin(), priorities.end(), priority) == priorities.end()) return QString::fromUtf8(kTaskPriority);
    const QString due = values.text("due_date");
    if (!due.isEmpty() && !business::validBusinessDate(due)) return QString::fromUtf8(kTaskDueDate);
    return std::nullopt;
}

std::optional<QString> validateProject(const Json &values) {
    if (valueText(values, "code").trimmed().isEmpty() || valueText(values, "name").trimmed().isEmpty()) {
        return QString::fromUtf8(kProjectCodeAndName);
    }
    const QString start = valueText(values, "start_date");
    const QString end = valueText(values, "end_date");
    for (const QString &date : {start, end}) {
        if (!date.isEmpty() && !strictDate(date)) return QString::fromUtf8(kProjectDates);
    }
    // Comparing the texts is enough because both have passed strictDate: with fixed widths and the
    // year first, text order is date order. "2024-09-30" sorts before "2024-10-01". Equal dates
    // pass, and one date without the other is allowed.
    if (!start.isEmpty() && !end.isEmpty() && end < start) return QString::fromUtf8(kProjectDateOrder);
    const std::optional<decimal_text::Decimal> budget =
        decimal_text::parse(JsonValues(values).text("budget_amount", QStringLiteral("0")));
    // A missing budget is read as "0" and passes. Text that does not parse as a decimal is refused
    // with the same sentence as a negative amount.
    if (!budget || budget->negative) return QString::fromUtf8(kProjectBudget);
    return std::nullopt;
}

Json projectTasks(const Json &board) {
    Json tasks = Json::array();
    for (const Json &column : JsonValues(board).list("columns")) {
        const JsonValues columnValues(column);
        for (const Json &task : columnValues.list("tasks")) {
            // The board itself stays unchanged. Any "column_id" the task already had is replaced
            // by that of the column holding it, which moveInitiativeProjectTask relies on to tell
            // where the task is now.
            Json copy = task;
            copy["column_id"] = columnValues.value("id");
            copy["column_name"] = columnValues.value("name");
            copy["column_color"] = columnValues.value("color");
            copy["is_done"] = columnValues.value("is_done");
            tasks.push_back(std::move(copy));
        }
    }
    return tasks;
}

// The parts are joined by spaces and searched as one text. Task 42 "Fix login" of project "Web"
// gives "fix login web 42", so "login web" and "42" both find it, and so does "4".
QString taskSearchText(const Json &task) {
    const JsonValues values(task);
    return (values.text("title") + QLatin1Char(' ') + values.text("project_name") + QLatin1Char(' ') +
            QString::number(values.number("id")))
        .toLower();
}

// Cheap refusals come first and the assignee last. Without an assignee the task passes at that
// point; otherwise one match among its "assignees" is enough, and a task with nobody assigned
// fails.
bool taskMatches(const Json &task, const QString &loweredSearch, std::optional<int64_t> assignee,
                 const QString &priority) {
    const JsonValues values(task);
    if (!loweredSearch.isEmpty() && !taskSearchText(task).contains(loweredSearch)) return false;
    if (!priority.isEmpty() && values.text("priority") != priority) return false;
    if (!assignee) return true;
    for (const Json &person : values.list("assignees")) {
        if (JsonValues(person).number("id") == *assignee) return true;
    }
    return false;
}

Json filterProjectTasks(const Json &tasks, const QString &search, std::optional<int64_t> assignee,
                        const QString &priority) {
    // Done once for the whole list, and needed: taskMatches compares with lower-cased text and
    // does not lower the search itself, so "Login" would find nothing.
    const QString lowered = search.trimmed().toLower();
    Json kept = Json::array();
    for (const Json &task : api::rows(tasks)) {
        if (taskMatches(task, lowered, assignee, priority)) kept.push_back(task);
    }
    return kept;
}

// An element is visited twice: first to queue its children, then to join their texts. For "<p>Hi
// <b>you</b></p>", "b" gives "**you**", "p" gives "Hi **you**" and two line breaks, and the final
// trim removes those. Text without a tag returns before parsing, so entities in it stay as
// written.
QString projectDescription(const QString &text) {
    if (!holdsTag(text)) return text;
    const HtmlFragment fragment = HtmlFragment::parse(text);
    // Post-order without recursion: descriptions come from other people, and a deeply nested one
    // must not exhaust the stack. Each element's text is made once all its children have theirs.
    std::vector<QString> made(fragment.nodes().size());
    struct Visit {
        int node;
        bool childrenDone;
    };
    std::vector<Visit> stack{{0, false}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const HtmlFragment::Node &node = fragment.node(visit.node);
        if (node.kind == HtmlFragment::Kind::Text) {
            made[size_t(visit.node)] = QString::fromStdString(node.text);
            continue;
        }
        if (node.kind == HtmlFragment::Kind::Comment) continue;
        // Skipping leaves this node's entry in made empty, so the parent adds nothing for it, and
        // its children are never queued.
        if (node.kind == HtmlFragment::Kind::Element && droppedWithContent(node.name)) continue;
        if (!visit.childrenDone) {
            // The node goes back below its children on the stack, so it comes up again only after
            // all of them, and everything under them, are finished.
            stack.push_back({visit.node, true});
            for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) stack.push_back({*child, false});
            continue;
        }
        QString content;
        // The order of the text comes from this loop over the children, not from the order in
        // which the stack visited them.
        for (const int child : node.children) content += made[size_t(child)];
        made[size_t(visit.node)] = node.kind == HtmlFragment::Kind::Root ? content : wrapped(fragment, visit.node, content);
        // The children's texts are folded into this one and never read again.
        for (const int child : node.children) made[size_t(child)].clear();
    }
    return made[0].trimmed();
}

QCoro::Task<Json> moveInitiativeProjectTask(ProjectsApi api, Json task, int64_t projectId, int64_t columnId,
                                            BusinessWrite &write, std::function<bool()> isClosed) {
    // Ignores the board and gives the caller's write each time. It holds a reference, so the write
    // must live until the move ends.
    MoveWriteFor always = [&write](const Json &) -> BusinessWrite & { return write; };
    co_return co_await moveInitiativeProjectTask(std::move(api), std::move(task), projectId, columnId, std::move(always),
                                                 std::move(isClosed));
}

QCoro::Task<Json> moveInitiativeProjectTask(ProjectsApi api, Json task, int64_t projectId, int64_t columnId,
                                            MoveWriteFor writeFor, std::function<bool()> isClosed) {
    const JsonValues taskValues(task);
    // Checked before any request, so a task of another project costs no read of a board.
    if (taskValues.number("project_id") != projectId) throw FormatException(QString::fromUtf8(kMoveOtherProject));
    const Json board = co_await api.board(projectId);
    if (isClosed && isClosed()) throw FormatException(QString::fromUtf8(kMoveClosed));
    // Must come after isClosed, as the write may belong to a view that is gone by then. It also
    // comes before the refusals below, so being asked for a write does not mean that one will be
    // sent.
    BusinessWrite &write = writeFor(board);
    const JsonValues boardValues(board);
    // The value must be a JSON boolean as well as true, so a number or a text in "can_move" is
    // refused whatever flag makes of it.
    if (!boardValues.flag("can_move") || !boardValues.value("can_move").is_boolean()) {
        throw FormatException(QString::fromUtf8(kMoveNotAllowed));
    }
    const int64_t taskId = taskValues.number("id");
    std::optional<Json> found;
    for (const Json &candidate : projectTasks(board)) {
        if (JsonValues(candidate).number("id") == taskId) {
            found = candidate;
            break;
        }
    }
    // The screen may show older data, so both the task and the target column must be on the board
    // just read.
    if (!found || !project_board::columnOf(board, columnId)) throw FormatException(QString::fromUtf8(kMoveGone));
    // The task is already there, perhaps moved by someone else: the caller gets the board just
    // read and nothing is sent.
    if (JsonValues(*found).number("column_id") == columnId) co_return board;
    Json ordered = project_board::orderedIdsForMove(board, taskId, columnId);
    co_return co_await api.move(taskId, columnId, write, std::move(ordered));
}

} // namespace projects
