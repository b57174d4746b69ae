// The portfolio of the local test workspace: the initiatives (10 a page, searched by name or code,
// filtered by status, "has_more"), one initiative's overview with its projects' task figures, and
// the three reports computed from the projects' logged time: project status, client summary and
// time by employee (months from local dates; amounts as decimal text in "main_code").

#include "initiative_seed.h"
#include "initiative_task_routes.h"
#include "projects_routes.h"
#include "test_workspace.h"

#include <QDate>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <cmath>

namespace projects_routes {

namespace {

constexpr int kInitiativePage = 10;
constexpr auto kCurrency = "USD";

// Both totals are integers that start at zero, so a project with no time in the range reports 0
// hours and 0.00.
struct Figures {
    qint64 quarterHours = 0; // hours × 4, so sums stay exact
    qint64 revenueCents = 0;
};

// Whole hours go out as an integer and the rest as a decimal: 8 quarters give 2, 7 give 1.75.
Json hoursJson(qint64 quarterHours) {
    if (quarterHours % 4 == 0) return Json(quarterHours / 4);
    return Json(double(quarterHours) / 4.0);
}

// Pads the cents to two digits, so 1205 becomes "12.05". It expects zero or more, because the
// remainder of a negative amount would carry a sign of its own.
std::string moneyText(qint64 cents) { return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')).toStdString(); }

// No budget counts as 0, as does text that does not parse. The rounding matters: 19.99 * 100 falls
// just below 1999 as a double, and plain truncation would lose a cent.
qint64 budgetCents(const Project &project) {
    if (project.budget.isEmpty()) return 0;
    return qint64(std::llround(project.budget.toDouble() * 100));
}

// Each project bills its own hourly rate.
qint64 rateOf(const Project &project) { return 80 + (project.id % 5) * 10; }

// Hours may be a JSON number or something else, which is read through its text form. The result is
// the nearest quarter, so 1.3 hours become 5.2, then 5 quarters, and are reported as 1.25.
qint64 quartersOf(const Json &hours) {
    const double value = hours.is_number() ? hours.get<double>() : QString::fromStdString(json::textForm(hours)).toDouble();
    return qint64(std::llround(value * 4));
}

// The project's logged time between the dates ("" for no bound), in all and per user and month.
Figures figuresOf(const Project &project, const QString &from, const QString &to,
                  QMap<int64_t, QMap<QString, qint64>> *byUserMonth = nullptr) {
    Figures figures;
    for (const Task &task : project.tasks) {
        for (const TimeEntry &entry : task.time) {
            // Dates are compared as text, which follows the calendar only while both sides are
            // written yyyy-MM-dd. Both bounds are inclusive.
            if ((!from.isEmpty() && entry.workDate < from) || (!to.isEmpty() && entry.workDate > to)) continue;
            const qint64 quarters = quartersOf(entry.hours);
            figures.quarterHours += quarters;
            // The rate is in whole currency units per hour, so a quarter of an hour costs 25 cents
            // for each unit of it. Project 1 bills 90, and its 6 quarters give 6 * 25 * 90 = 13500
            // cents, or 135.00.
            figures.revenueCents += quarters * 25 * rateOf(project);
            // The first seven characters turn "2024-03-15" into "2024-03", the key that the
            // time-by-employee report also gives its month columns. The two must stay in the same
            // form for cells to meet their columns. A user or month seen for the first time starts
            // at 0.
            if (byUserMonth) (*byUserMonth)[entry.userId][entry.workDate.left(7)] += quarters;
        }
    }
    return figures;
}

// Accepts only real days written exactly as yyyy-MM-dd: "2024-02-30" fails to parse, and the
// length check and the trip back to text rule out other spellings. The reports rely on this,
// because they compare their bounds as plain text.
bool validDay(const QString &text) {
    return text.size() == 10 && QDate::fromString(text, Qt::ISODate).isValid() && QDate::fromString(text, Qt::ISODate).toString(Qt::ISODate) == text;
}

FakeReply invalidRange() {
    return FakeReply::json({{"code", "invalid_range"}, {"message", "Enter a valid date range."}}, 422);
}

// Builds the fields that the list and the detail reply share. An empty target date is left out
// rather than sent as blank text.
Json initiativeRow(const ProjectStore &store, const Initiative &initiative) {
    Json row = {{"id", initiative.id},
                {"code", initiative.code.toStdString()},
                {"name", initiative.name.toStdString()},
                {"status", initiative.status.toStdString()},
                {"projects_count", initiative.projectIds.size()},
                {"lead", {{"id", initiative.leadId}, {"name", store.personName(initiative.leadId).toStdString()}}}};
    if (!initiative.targetDate.isEmpty()) row["target_date"] = initiative.targetDate.toStdString();
    return row;
}

} // namespace

// The handlers share one store and one list of initiatives through shared pointers, so a change
// made by the section routes shows here at once. The workspace is held by a plain pointer and must
// outlive the installed routes.
void installPortfolio(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    TestWorkspace *owner = &workspace;
    auto initiatives = std::make_shared<std::vector<Initiative>>(seedInitiatives());
    seedPortfolioTime(*store, *initiatives);
    installInitiativeSections(server, workspace, store, initiatives);

    server.route("GET", QStringLiteral("/api/v1/initiatives"), [owner, store, initiatives](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const QString pageText = request.queryItem(QStringLiteral("page"));
        // Starts as true so that a missing page counts as page 1. Text that is no number, zero and
        // negative numbers are refused below.
        bool ok = true;
        const int page = pageText.isEmpty() ? 1 : pageText.toInt(&ok);
        if (!ok || page < 1) return FakeReply::json({{"code", "invalid_page"}, {"message", "Pages start at 1."}}, 422);
        const QString q = request.queryItem(QStringLiteral("q")).trimmed();
        const QString status = request.queryItem(QStringLiteral("status"));
        // Points into the shared list instead of copying it; the pointers are used within this
        // request only.
        std::vector<const Initiative *> matching;
        for (const Initiative &initiative : *initiatives) {
            if (!initiativeVisibleTo(initiative, user)) continue;
            if (!status.isEmpty() && initiative.status != status) continue;
            // Either the name or the code may contain the text, in any letter case. A search of
            // spaces alone was trimmed to nothing above and so filters nothing.
            if (!q.isEmpty() && !initiative.name.contains(q, Qt::CaseInsensitive) && !initiative.code.contains(q, Qt::CaseInsensitive)) continue;
            matching.push_back(&initiative);
        }
        Json rows = Json::array();
        // Page 2 starts at index 10. With 20 matches it shows the last ten, and "has_more" is
        // false because 10 + 10 is not below 20. A page past the end gives an empty list, not an
        // error.
        const size_t first = size_t(page - 1) * kInitiativePage;
        for (size_t i = first; i < matching.size() && i < first + kInitiativePage; ++i) rows.push_back(initiativeRow(*store, *matching[i]));
        return FakeReply::json({{"initiatives", rows}, {"has_more", first + kInitiativePage < matching.size()}, {"page", page}});
    });

    server.route("GET", QStringLiteral("/api/v1/initiatives/*"), [owner, store, initiatives](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        // The path starts with a slash, so section 0 is empty and the id in
        // "/api/v1/initiatives/7" is section 4. Text that is no number reads as 0.
        const int64_t id = request.path.section(QLatin1Char('/'), 4, 4).toLongLong();
        const auto found = std::find_if(initiatives->begin(), initiatives->end(), [id](const Initiative &i) { return i.id == id; });
        // An initiative the user may not see gets the same answer as one that does not exist, so
        // the reply does not reveal which it was.
        if (found == initiatives->end() || !initiativeVisibleTo(*found, user)) {
            return FakeReply::json({{"code", "not_found"}, {"message", "This initiative is no longer available."}}, 404);
        }
        // The local date in the same text form as the due dates. The comparison below is strict,
        // so a task due today is not overdue yet, and a finished task never counts as overdue.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        int total = 0, done = 0, overdue = 0;
        for (const int64_t projectId : found->projectIds) {
            const Project *project = store->findProject(projectId);
            if (!project) continue;
            for (const Task &task : project->tasks) {
                ++total;
                if (task.done) ++done;
                else if (!task.dueDate.isEmpty() && task.dueDate < today) ++overdue;
            }
        }
        Json initiative = initiativeRow(*store, *found);
        initiative["start_date"] = found->startDate.toStdString();
        initiative["is_public"] = found->isPublic;
        initiative["description"] = found->description.toStdString();
        // The percentage is cut, not rounded: 2 of 3 tasks done give 66. Without any tasks it is
        // 0, which also avoids dividing by zero.
        return FakeReply::json({{"initiative", initiative},
                                {"stats",
                                 {{"projects", found->projectIds.size()},
                                  {"total", total},
                                  {"done", done},
                                  {"open", total - done},
                                  {"overdue", overdue},
                                  {"percent", total > 0 ? done * 100 / total : 0}}},
                                {"can_edit", initiativeEditableBy(*found, user)}});
    });

    installInitiativeTasks(server, workspace, store, initiatives);

    server.route("GET", QStringLiteral("/api/v1/projects/reports/status"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const QString status = request.queryItem(QStringLiteral("status"));
        Json rows = Json::array();
        for (const Project *project : store->visibleTo(user)) {
            // A missing status and "all" both mean no filter.
            if (!status.isEmpty() && status != QLatin1String("all") && project->status != status) continue;
            // Empty bounds take in the project's whole logged time, unlike the two reports below,
            // which require a range.
            const Figures figures = figuresOf(*project, {}, {});
            Json row = {{"project_id", project->id},
                        {"name", project->name.toStdString()},
                        {"manager_name", store->personName(project->managerId).toStdString()},
                        {"status", project->status.toStdString()},
                        {"revenue", moneyText(figures.revenueCents)},
                        {"hours", hoursJson(figures.quarterHours)}};
            if (!project->clientName.isEmpty()) row["client_name"] = project->clientName.toStdString();
            // Passing the budget through cents gives it the same two-decimal form as the revenue,
            // so "5000" goes out as "5000.00".
            if (!project->budget.isEmpty()) row["budget"] = moneyText(budgetCents(*project));
            if (!project->endDate.isEmpty()) row["end_date"] = project->endDate.toStdString();
            rows.push_back(std::move(row));
        }
        return FakeReply::json({{"rows", rows}, {"main_code", kCurrency}});
    });

    server.route("GET", QStringLiteral("/api/v1/projects/reports/client-summary"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const QString from = request.queryItem(QStringLiteral("from"));
        const QString to = request.queryItem(QStringLiteral("to"));
        // The order matters: the text comparison of the bounds is meaningful only after both have
        // passed validDay. Equal bounds are allowed and cover a single day.
        if (!validDay(from) || !validDay(to) || to < from) return invalidRange();
        Json rows = Json::array();
        qint64 budgets = 0, revenue = 0, quarters = 0;
        for (const Project *project : store->visibleTo(user)) {
            const Figures figures = figuresOf(*project, from, to);
            // A project without time in the range gets no row, and its budget stays out of the
            // totals too.
            if (figures.quarterHours == 0) continue;
            Json row = {{"project_id", project->id},
                        {"name", project->name.toStdString()},
                        {"revenue", moneyText(figures.revenueCents)},
                        {"hours", hoursJson(figures.quarterHours)}};
            if (!project->clientName.isEmpty()) row["group"] = project->clientName.toStdString();
            const qint64 budget = budgetCents(*project);
            // Guards the division. The share is rounded and may pass 100: revenue of 135.00 on a
            // budget of 200.00 is 67.5 and goes out as 68.
            if (budget > 0) {
                row["budget"] = moneyText(budget);
                row["used"] = qint64(std::llround(100.0 * double(figures.revenueCents) / double(budget)));
            }
            // The totals add up cents and quarters and are formatted once at the end, so they
            // equal the sum of the rows exactly.
            budgets += budget;
            revenue += figures.revenueCents;
            quarters += figures.quarterHours;
            rows.push_back(std::move(row));
        }
        return FakeReply::json({{"rows", rows},
                                {"main_code", kCurrency},
                                {"total", {{"budget", moneyText(budgets)}, {"revenue", moneyText(revenue)}, {"hours", hoursJson(quarters)}}}});
    });

    server.route("GET", QStringLiteral("/api/v1/projects/reports/time-by-employee"), [owner, store](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        const QString from = request.queryItem(QStringLiteral("from"));
        const QString to = request.queryItem(QStringLiteral("to"));
        if (!validDay(from) || !validDay(to) || to < from) return invalidRange();
        // Every month of the range, at most the last 60.
        QStringList keys;
        Json months = Json::array();
        const QDate last = QDate::fromString(to, Qt::ISODate);
        // Starting from the first of the month keeps each month in the list. From 2024-01-31 to
        // 2024-02-10, stepping from the 31st would land on 29 February, past the end, and lose
        // that month.
        QDate month(QDate::fromString(from, Qt::ISODate).year(), QDate::fromString(from, Qt::ISODate).month(), 1);
        // 59 months back plus the last month itself make 60 columns. A range from January 2015 to
        // December 2024 therefore begins its columns at January 2020.
        if (month.addMonths(59) < QDate(last.year(), last.month(), 1)) month = QDate(last.year(), last.month(), 1).addMonths(-59);
        for (; month <= last; month = month.addMonths(1)) {
            keys << month.toString(QStringLiteral("yyyy-MM"));
            // The C locale keeps the month names in English whatever the machine's settings.
            months.push_back({{"key", keys.last().toStdString()}, {"label", QLocale::c().toString(month, QStringLiteral("MMM yyyy")).toStdString()}});
        }
        QMap<int64_t, QMap<QString, qint64>> byUser;
        // Called for what it adds to byUser; the returned figures are not needed. The same map
        // goes to every project, so a person's hours on several projects add up within a month.
        for (const Project *project : store->visibleTo(user)) figuresOf(*project, from, to, &byUser);
        std::vector<std::pair<QString, int64_t>> people;
        for (auto entry = byUser.constBegin(); entry != byUser.constEnd(); ++entry) people.emplace_back(store->personName(entry.key()), entry.key());
        // Sorts by name and then by id, so people who share a name still come in a fixed order.
        std::sort(people.begin(), people.end());
        Json pivot = Json::array();
        qint64 grand = 0;
        for (const auto &[name, id] : people) {
            Json cells = Json::object();
            qint64 total = 0;
            // Only months with logged time have a cell, so a reader has to take a missing key as
            // no hours.
            for (auto cell = byUser[id].constBegin(); cell != byUser[id].constEnd(); ++cell) {
                cells[cell.key().toStdString()] = hoursJson(cell.value());
                total += cell.value();
            }
            grand += total;
            pivot.push_back({{"user", {{"id", id}, {"name", name.toStdString()}}}, {"cells", cells}, {"total", hoursJson(total)}});
        }
        return FakeReply::json({{"months", months}, {"pivot", pivot}, {"grand_total", hoursJson(grand)}});
    });
}

} // namespace projects_routes
