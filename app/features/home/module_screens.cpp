/*
 * Describes seven modules whose pages are all ModulePlaceholder widgets, so their applications can
 * be listed, opened and reached from notifications. Each function returns a ShellModule by value,
 * and module_registry::add then takes its catalogue entries and lookups. Most applications share
 * one root builder, and record openers hand back a builder that the main window runs later. Two
 * paths differ: a profile change request is looked up before its page is made, and the people
 * applications use openers instead of a root. Code that waits holds the window and session through
 * QPointer.
 */
#include "features/home/module_screens.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/business/profile_requests.h"
#include "core/chat/chat_module.h"
#include "features/home/home_screen.h"
#include "features/home/module_placeholder.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <QLayout>
#include <any>

using Crumbs = ShellModule::Crumbs;
using PageBuilder = ShellModule::PageBuilder;

namespace {

QWidget *root(const QString &appId, Crumbs crumbs = {}) {
    // tabRoot keeps its default of true here, which is what sets this page apart from a record
    // page.
    return new ModulePlaceholder(appId, {.breadcrumbs = std::move(crumbs)});
}

QWidget *record(const QString &appId, const QString &label, Crumbs crumbs = {}) {
    // The label becomes the bar's heading, while the application id still decides the icon and the
    // message below it: "bonuses" with "Request 12" shows that heading over the Bonuses message.
    return new ModulePlaceholder(appId, {.record = label, .breadcrumbs = std::move(crumbs), .tabRoot = false});
}

// The id is written in plain decimal without digit grouping, so "Request" and 1200 give "Request
// 1200".
QString numbered(const char *kind, int64_t id) { return QString::fromUtf8(kind) + QLatin1Char(' ') + QString::number(id); }

// The root page of a placeholder module: every application of it shows its own placeholder.
QWidget *placeholderRoot(Session &, const QString &appId, Crumbs crumbs) { return root(appId, std::move(crumbs)); }

// A window that is gone gives a null session pointer, so a caller can test the result alone. Both
// pointers clear themselves when their object is destroyed, which is why they must be tested again
// after a wait.
QPointer<Session> sessionOf(const QPointer<HomeScreen> &home) {
    return home ? QPointer<Session>(&home->session()) : QPointer<Session>();
}

// ---------------------------------------------------------------- requests

const QString kProfileRequests = QStringLiteral("info-changes");
// This list is both the module's applications and the loop that gives them record openers, so an
// id added here gets a "Request" page too. Its catalogue entry is separate and has to be added in
// requestsModule. kProfileRequests must stay above it, because objects at this level are
// initialised in the order they are written.
const QStringList kRequesterApps{QStringLiteral("increments"), QStringLiteral("bonuses"), QStringLiteral("manpower"),
                                 kProfileRequests};
constexpr auto kRequestGoneMessage = "This request is no longer available.";

// A profile change request opens on the workspace's current copy; one no longer listed fails.
QCoro::Task<PageBuilder> profileRequestPage(QPointer<HomeScreen> home, NotificationTarget target) {
    // Both parameters are taken by value, so the coroutine keeps its own copies for as long as the
    // lookup takes.
    const QPointer<Session> owner = sessionOf(home);
    // With no window or session left there is nothing to look up, and the empty builder means no
    // page is pushed.
    if (!owner) co_return PageBuilder();
    auto finding = profile_requests::find(*owner, target.recordId().value_or(0));
    const std::optional<Json> request = co_await std::move(finding);
    // Throwing, rather than returning an empty builder, is what gets the user an error message; an
    // empty builder would leave the application at its root without a word.
    if (!request) throw FormatException(QString::fromUtf8(kRequestGoneMessage));
    // The number comes from the request that was found, not from the target. It is captured by
    // value because the builder runs after this coroutine and its locals have finished.
    co_return [id = JsonValues(*request).number("id")] { return record(kProfileRequests, numbered("Request", id)); };
}

// ---------------------------------------------------------------- employee records

const QString kAttendance = QStringLiteral("attendance");
const QString kAgreements = QStringLiteral("agreements");
const QString kAppraisals = QStringLiteral("appraisals");
const QString kLeave = QStringLiteral("leave");
// Seven of the module's ten applications; employeeModule adds attendance, agreements and leave.
// Together they must match the ten catalogue entries there, since forApp searches this list and
// not the entries.
const QStringList kEmployeeAreas{QStringLiteral("payslips"), QStringLiteral("benefits"), QStringLiteral("warnings"),
                                 QStringLiteral("learning"), QStringLiteral("shifts"),   QStringLiteral("contracts"),
                                 kAppraisals};

// ---------------------------------------------------------------- business registers, finance

const QString kFinance = QStringLiteral("finance");
const QString kSales = QStringLiteral("sales");
const QString kProcurement = QStringLiteral("procurement");
const QString kExpenses = QStringLiteral("expenses");

// ---------------------------------------------------------------- collaboration

const QString kMoments = QStringLiteral("moments");
const QString kDiscussions = QStringLiteral("discussions");

// ---------------------------------------------------------------- people

const QString kContacts = QStringLiteral("contacts");
const QString kProfile = QStringLiteral("profile");

// The directory; closes with a conversation map when the user starts a conversation, which then
// opens. A modal on the desktop, a page over the current one on the phone.
QCoro::Task<> openPeople(QPointer<HomeScreen> home) {
    if (!home) co_return;
    const QPointer<Session> owner = sessionOf(home);
    std::any result;
    if (theme::desktopLayout(home)) {
        // The modal's page has no breadcrumbs, whereas the pushed page below gets the home
        // breadcrumb. Both branches leave their closing value in the same result, so the code
        // after them serves either layout.
        auto sheet = navigation::showOrvelModalAny(home, [] { return root(kContacts); }, {.width = 920, .height = 660});
        result = co_await std::move(sheet);
    } else {
        const Crumbs crumbs{home->homeBreadcrumb()};
        auto pushed = home->pushWithin([crumbs] { return root(kContacts, crumbs); });
        result = co_await std::move(pushed);
    }
    // The pointer form of any_cast gives null instead of throwing when the result is empty or
    // holds another type, so closing the directory without a conversation simply ends at the next
    // check.
    const Json *conversation = std::any_cast<Json>(&result);
    // The directory may stay open for a long time, so the window and the session are checked again
    // here before either is used.
    if (!home || !owner || !conversation || !conversation->is_object()) co_return;
    // The inbox reload is started but not awaited, so opening the chat does not depend on its
    // finishing.
    async::spawn(chat::inbox(*owner).reload());
    home->openChat(*conversation);
}

} // namespace

namespace module_screens {

// Three of the four applications share one kind of record page, and profile changes has its own.
// The core part has no name, so module_registry::add copies the module's name into it.
ShellModule requestsModule() {
    ShellModule module{
        .name = QStringLiteral("requests"),
        .placeholder = true,
        .core = {.apps = {workspace_app::entry(120, "increments", "Salary increments", "Request and track salary reviews", "My work",
                                "my.increments", "view-increment-requests-self", 0xF3B9),
                          workspace_app::entry(130, "bonuses", "Bonuses", "Awards, recipients and payment schedules", "My work",
                                "my.bonuses", "view-bonus-requests-self", 0xF3B9),
                          workspace_app::entry(140, "manpower", "Manpower", "Request new positions and replacements", "My work",
                                "my.manpower", "view-manpower-requests-self", 0xF154),
                          workspace_app::entry(150, "info-changes", "Profile changes", "Ask HR to update your personal details",
                                "My work", "my.info-changes", "view-info-change-requests-self", 0xF12C)}},
        .apps = kRequesterApps,
        .root = placeholderRoot};
    for (const QString &app : kRequesterApps) {
        // Skipped because its opener has to find the request first; it is inserted after the loop.
        if (app == kProfileRequests) continue;
        // The id is captured by copy because the opener outlives the loop variable. No application
        // is passed to recordPage, so the record kind stands for it: a "bonuses" target with
        // record 12 opens Bonuses at "Request 12".
        module.records.insert(app, module_registry::recordPage([app](Session &, int64_t id) {
                                  return record(app, numbered("Request", id));
                              }));
    }
    module.records.insert(kProfileRequests, {.page = profileRequestPage});
    return module;
}

// No application here is listed in railApps, so isRailApp is false for all ten. Only agreements
// and appraisals have record openers; for the other kinds this module offers none.
ShellModule employeeModule() {
    return {
        .name = QStringLiteral("employee"),
        .placeholder = true,
        .core = {.apps = {workspace_app::entry(170, "leave", "Leave", "Balances and requests", "My work", "my.leave", "view-leave-self",
                                0xF365, {.pinnedByDefault = true}),
                          workspace_app::entry(180, "payslips", "Payslips", "Pay history and payslip PDF", "My work", "my.payslips",
                                "view-my-payslips", 0xF3B9, {.pinnedByDefault = true}),
                          workspace_app::entry(190, "attendance", "Attendance", "Check in, check out and shift history", "My work",
                                "my.attendance", "view-attendance-self", 0xF349),
                          workspace_app::entry(200, "agreements", "Agreements", "Review and sign assigned documents", "My work",
                                "my.agreements", nullptr, 0xF29C),
                          workspace_app::entry(210, "benefits", "Benefits", "Your benefits and entitlements", "My work", "my.benefits",
                                "view-benefits-self", 0xF3B9),
                          workspace_app::entry(220, "warnings", "Warnings", "Read and acknowledge records", "My work", "my.warnings",
                                "view-warnings-self", 0xF25F),
                          workspace_app::entry(230, "learning", "Learning", "Required training and certificates", "My work",
                                "my.learning", "view-learning-self", 0xF37C),
                          workspace_app::entry(240, "shifts", "Shifts", "Your schedule and open shifts", "My work", "my.shifts",
                                "view-shifts-self", 0xF365),
                          workspace_app::entry(250, "contracts", "Contracts", "Agreements and signed documents", "My work",
                                "my.contracts", "view-contracts-self", 0xF2BC),
                          workspace_app::entry(260, "appraisals", "Appraisals", "Self-reviews, goals and ratings", "My work",
                                "my.appraisals", "view-appraisals-self", 0xF391)}},
        .apps = kEmployeeAreas + QStringList{kAttendance, kAgreements, kLeave},
        .root = placeholderRoot,
        .records = {{kAgreements, module_registry::recordPage([](Session &, int64_t id) {
                         return record(kAgreements, numbered("Agreement", id));
                     })},
                    {kAppraisals, module_registry::recordPage([](Session &, int64_t id) {
                         return record(kAppraisals, numbered("Appraisal", id));
                     })}},
    };
}

// The one id appears in three places with different effects: the catalogue entry lists it, apps
// lets forApp find this module, and railApps makes isRailApp true.
ShellModule financeModule() {
    return {.name = QStringLiteral("finance"),
            .placeholder = true,
            .core = {.apps = {workspace_app::entry(80, "finance", "Finance", "Accounting, banking, budgets and reports", "My work",
                                    "desktop.finance", nullptr, 0xF3B9, {.desktopOnly = true})}},
            .apps = {kFinance},
            .railApps = {kFinance},
            .root = placeholderRoot};
}

// Expenses is in apps but not in railApps, so it opens like the other two but has no rail entry.
ShellModule businessRegistersModule() {
    return {.name = QStringLiteral("business-registers"),
            .placeholder = true,
            .core = {.apps = {workspace_app::entry(100, "sales", "Sales", "Clients, quotations, orders and invoices", "My work",
                                    "business.sales", nullptr, 0xF154, {.desktopOnly = true}),
                              workspace_app::entry(110, "procurement", "Procurement", "Suppliers, purchasing and settlement", "My work",
                                    "business.procurement", nullptr, 0xF2A1, {.desktopOnly = true}),
                              workspace_app::entry(160, "expenses", "Expenses", "My claims and receipts", "My work", "my.expenses",
                                    "view-expense-claims-self", 0xF3B9, {.pinnedByDefault = true})}},
            .apps = {kSales, kProcurement, kExpenses},
            .railApps = {kSales, kProcurement},
            .root = placeholderRoot};
}

ShellModule momentsModule() {
    return {.name = QStringLiteral("moments"),
            .placeholder = true,
            .core = {.apps = {workspace_app::entry(50, "moments", "Moments", "Updates from your colleagues", "Collaborate", "moments",
                                    "access-moments", 0xF363, {.ownPlace = true})}},
            .apps = {kMoments},
            .railApps = {kMoments},
            .root = placeholderRoot,
            .records = {{kMoments, module_registry::recordPage([](Session &, int64_t id) {
                             // The session is ignored and nothing is looked up, so a page opens
                             // for whatever id the target carries.
                             return record(kMoments, numbered("Moment", id));
                         })}}};
}

ShellModule discussionsModule() {
    return {
        .name = QStringLiteral("discussions"),
        .placeholder = true,
        .core = {.apps = {workspace_app::entry(60, "discussions", "Discussions", "Topics, questions and decisions", "Collaborate",
                                "discussions", "access-discussions", 0xF330, {.ownPlace = true})}},
        .apps = {kDiscussions},
        .railApps = {kDiscussions},
        .root = placeholderRoot,
        // A topic is found by its board; without one the application stays at its root.
        .records = {{kDiscussions,
                     {.page = [](QPointer<HomeScreen>, NotificationTarget target) {
                          // The check must come before the board is read on the next line, since
                          // reading an empty optional is undefined.
                          if (!target.board()) return module_registry::ready({});
                          const QString board = *target.board();
                          const int64_t postId = target.recordId().value_or(0);
                          // Board and id are copied into the builder because the target is gone by
                          // the time it runs. Topic 7 on the board "general" is headed "Topic 7 in
                          // general".
                          return module_registry::ready([board, postId] {
                              return record(kDiscussions, numbered("Topic", postId) + QStringLiteral(" in ") + board);
                          });
                      }}}},
    };
}

// The core part is left empty, so module_registry::add passes nothing to the module descriptors
// and these two ids get no catalogue entry from here. There is no root either: each application
// needs its opener, and an id added to apps alone would have nothing to open.
ShellModule peopleModule() {
    return {
        .name = QStringLiteral("people"),
        .placeholder = true,
        .apps = {kContacts, kProfile},
        .openers = {{kContacts, [](HomeScreen &home, const WorkspaceApp &) { async::spawn(openPeople(&home)); }},
                    {kProfile,
                     [](HomeScreen &home, const WorkspaceApp &) {
                         // The modal's closing value is dropped, unlike the directory's, because
                         // nothing follows from closing the profile. It is a modal in either
                         // layout.
                         async::spawn(navigation::showOrvelModalAny(&home, [] { return root(kProfile); }));
                     }}},
    };
}

} // namespace module_screens
