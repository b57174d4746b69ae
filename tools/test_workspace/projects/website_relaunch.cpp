// "Website relaunch" (project 3): the project the workspace, the task screen and the activity
// entry "Task assigned to you" (task 14) are tried on.

#include "projects_routes.h"

#include <QDate>
#include <QDateTime>

namespace projects_routes {

namespace {

// Numeric user ids shared by the members, roles, assignees, watchers, time entries and events
// below. They have to match the ids under which the workspace knows these people.
constexpr int64_t kDemo = 1;
constexpr int64_t kSam = 2;
constexpr int64_t kAda = 3;
constexpr int64_t kNoah = 4;

// Position decides a lot here: a title's place, counted from 1, becomes its task id, and from the
// id follow column, dates, people and tags. The checklist title must stay fourteenth, and the two
// onboarding titles after it fifteenth and sixteenth, because the end of the seeding addresses
// them by index. Add new titles at the end.
const char *const kTitles[] = {
    "Audit the current sitemap",        "Collect analytics baselines",     "Interview the support team",
    "Draft the content inventory",      "Define the page templates",       "Choose the image style",
    "Write the homepage copy",          "Design the navigation",           "Prototype the product pages",
    "Review accessibility contrast",    "Plan the URL redirects",          "Set up the staging site",
    "Migrate the blog posts",           "Prepare the quarterly onboarding checklist",
    "List the onboarding documents",    "Book the onboarding walkthrough", "Translate the pricing page",
    "Build the contact form",           "Connect the newsletter sign-up",  "Fix the mobile menu",
    "Test the checkout flow",           "Compress the hero images",        "Write the cookie notice",
    "Review the legal pages",           "Set up uptime alerts",            "Tune the page speed",
    "Add structured data",              "Check broken links",              "Prepare the launch email",
    "Brief the sales team",             "Record the demo video",           "Update the press kit",
    "Plan the launch day rota",         "Freeze the content",              "Run the final QA pass",
    "Switch the DNS",                   "Monitor the first week",          "Collect launch feedback",
    "Write the retrospective",          "Archive the old site",
};

// Picked by task id modulo 5, so task 5 is urgent, task 1 high and task 4 none.
const char *const kPriorities[] = {"urgent", "high", "medium", "low", "none"};

} // namespace

// Fills the given project in place. Columns and tags are set before the task loop because the loop
// looks both up by index, and the special cases for tasks 14 to 16 come last so that they override
// what the loop produced.
void seedWebsiteRelaunch(Project &project) {
    const QDate today = QDate::currentDate();
    project.name = QStringLiteral("Website relaunch");
    project.code = QStringLiteral("WEB-2025");
    project.status = QStringLiteral("active");
    project.managerId = kDemo;
    project.isPublic = false;
    project.members = {kDemo, kSam, kAda, kNoah};
    project.roles = {{kDemo, QStringLiteral("manager")}, {kSam, QStringLiteral("member")}, {kAda, QStringLiteral("member")},
                     {kNoah, QStringLiteral("viewer")}};
    project.description = QStringLiteral("A new public website: content, design, migration and launch.");
    project.clientName = QStringLiteral("Northwind Traders");
    // Dates are counted from the current day, so whenever the seed runs the project is 40 days in
    // with 50 to go.
    project.startDate = today.addDays(-40).toString(Qt::ISODate);
    project.endDate = today.addDays(50).toString(Qt::ISODate);
    project.budget = QStringLiteral("48000.00");
    project.reportingUnits = {QStringLiteral("HQ"), QStringLiteral("North East")};
    project.properties = Json::array({{{"label", "Sponsor"}, {"value", "Marketing"}}, {{"label", "Risk level"}, {"value", nullptr}}});
    // The order matters: the task loop picks a column by its index from 0 to 4. The flag at the
    // end marks the column whose tasks count as done, here just the last.
    project.columns = {{31, QStringLiteral("Backlog"), false},
                       {32, QStringLiteral("To do"), false},
                       {33, QStringLiteral("In progress"), false},
                       {34, QStringLiteral("In review"), false},
                       {35, QStringLiteral("Done"), true}};
    // The loop takes tags by a remainder of 6, so at least six entries must stay in this list.
    project.tags = {{41, QStringLiteral("frontend")}, {42, QStringLiteral("design")}, {43, QStringLiteral("content")},
                    {44, QStringLiteral("seo")},      {45, QStringLiteral("backend")}, {46, QStringLiteral("launch")}};
    // Tasks store their answers under these ids: the loop writes story points under 56, and the
    // checklist answers 51 to 57.
    project.fields = {{51, QStringLiteral("Owner team"), QStringLiteral("text"), {}, false},
                      {52, QStringLiteral("Acceptance notes"), QStringLiteral("long_text"), {}, false},
                      {53, QStringLiteral("Needs sign-off"), QStringLiteral("checkbox"), {}, false},
                      {54, QStringLiteral("Browser"), QStringLiteral("select"),
                       {QStringLiteral("Chrome"), QStringLiteral("Firefox"), QStringLiteral("Safari")}, false},
                      {55, QStringLiteral("Platforms"), QStringLiteral("multi_select"),
                       {QStringLiteral("Web"), QStringLiteral("iOS"), QStringLiteral("Android")}, false},
                      {56, QStringLiteral("Story points"), QStringLiteral("number"), {}, true},
                      {57, QStringLiteral("Launch date"), QStringLiteral("date"), {}, false}};
    project.projectFields = {{58, QStringLiteral("Sponsor"), QStringLiteral("text"), {}, false},
                             {59, QStringLiteral("Risk level"), QStringLiteral("select"),
                              {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")}, false}};

    // Starting from an empty list keeps index and id in step (index 13 holds task 14), also when
    // the project already had tasks.
    project.tasks.clear();
    const QString created = QDateTime::currentDateTimeUtc().addDays(-30).toString(Qt::ISODate);
    int64_t id = 0;
    for (const char *title : kTitles) {
        Task task;
        task.id = ++id;
        task.title = QString::fromUtf8(title);
        const int i = int(id);
        // Early tasks are done, the middle ones under way, the late ones waiting.
        const int columnIndex = i <= 8 ? 4 : i <= 12 ? 3 : i <= 20 ? 2 : i <= 30 ? 1 : 0;
        task.column = project.columns[size_t(columnIndex)].name;
        // Taken from the same column as the name, so a task's done flag can't disagree with where
        // it stands.
        task.done = project.columns[size_t(columnIndex)].done;
        task.priority = QString::fromLatin1(kPriorities[i % 5]);
        // Every fifth task is undated; some open ones are overdue.
        if (i % 5 != 0) task.dueDate = today.addDays(i * 2 - 30).toString(Qt::ISODate);
        // The start falls before the due date in each case, as the gap is i + 10 days: task 9
        // starts 31 days ago and was due 12 days ago, still in review and so overdue.
        if (i % 3 == 0) task.startDate = today.addDays(i - 40).toString(Qt::ISODate);
        // The three tests are independent, so a task can have several assignees or none: task 28
        // gets Demo, Sam and Ada, task 3 nobody.
        if (i % 2 == 0) task.assignees.push_back(kDemo);
        if (i % 3 == 1) task.assignees.push_back(kSam);
        if (i % 7 == 0) task.assignees.push_back(kAda);
        task.tags.push_back(project.tags[size_t(i % 6)].id);
        // The offset of 2 makes the second tag differ from the first: task 4 has tag 45 from index
        // 4 and tag 41 from index 0.
        if (i % 4 == 0) task.tags.push_back(project.tags[size_t((i + 2) % 6)].id);
        // Field 56 is "Story points". Task 6 gets 7 and task 24 gets 1.
        if (i % 6 == 0) task.fields.insert(56, Json(i % 8 + 1));
        task.events.push_back({QStringLiteral("Created the task"), kDemo, created});
        project.tasks.push_back(std::move(task));
    }

    // Task 14: the one demo's activity points at, with every kind of detail.
    Task &checklist = project.tasks[13];
    // The loop had left task 14 with no start date, priority none, Demo and Ada as assignees and
    // the single tag 43. The lines from here on replace those values, so changing the loop's
    // formulas doesn't disturb this task.
    checklist.column = QStringLiteral("In progress");
    checklist.done = false;
    checklist.priority = QStringLiteral("high");
    checklist.dueDate = today.addDays(-2).toString(Qt::ISODate);
    checklist.startDate = today.addDays(-10).toString(Qt::ISODate);
    checklist.assignees = {kDemo};
    checklist.description = QStringLiteral(
        "<p>Everything a new starter needs on <strong>day one</strong>.</p><ul><li>Accounts and equipment</li>"
        "<li>The first week's meetings</li></ul><p>Raw markup stays text: &lt;img src=x onerror=alert(1)&gt;</p>");
    checklist.tags = {43, 46};
    // One answer for each task field, in the shape its type needs: a boolean for the checkbox, an
    // array for the multi-select, a number for the points and an ISO day for the date. The select
    // answers must be among the options listed with fields 54 and 55.
    checklist.fields = {{51, Json("People team")}, {52, Json("Reviewed by HR and IT.")}, {53, Json(true)}, {54, Json("Firefox")},
                        {55, Json::array({"Web", "iOS"})}, {56, Json(5)}, {57, Json(today.addDays(14).toString(Qt::ISODate).toStdString())}};
    // The last relation carries 0, which is no seeded task's id, since ids begin at 1.
    checklist.relations = {{61, QStringLiteral("blocks"), 17}, {62, QStringLiteral("related"), 5}, {63, QStringLiteral("blocked_by"), 0}};
    checklist.attachments = {{71, QStringLiteral("onboarding-checklist.txt"), QByteArray("1. Laptop\n2. Badge\n3. Accounts\n")}};
    checklist.time = {{Json(1.5), today.addDays(-3).toString(Qt::ISODate), kDemo, QStringLiteral("First draft"), false},
                      {Json(2), today.addDays(-1).toString(Qt::ISODate), kSam, QStringLiteral("Review with HR"), true}};
    checklist.watchers = {kDemo};
    // Appended after the "Created the task" event of 30 days ago, which keeps the events oldest
    // first.
    checklist.events.push_back({QStringLiteral("Assigned Demo User"), kSam, QDateTime::currentDateTimeUtc().addDays(-5).toString(Qt::ISODate)});
    seedDiscussion(checklist);
    // Its subtasks.
    project.tasks[14].parentId = 14;
    // The parent is given by task id while the list is indexed from 0: index 14 is task 15 and
    // index 15 is task 16.
    project.tasks[15].parentId = 14;
    // Column and done flag are changed together to stay consistent. Task 16 stays in progress, so
    // the checklist has one of its two subtasks done.
    project.tasks[14].column = QStringLiteral("Done");
    project.tasks[14].done = true;
}

} // namespace projects_routes
