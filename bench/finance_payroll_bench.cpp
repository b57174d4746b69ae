// The payroll batch page with 1,000 selected employees, signed in as demo to a fake workspace on
// the loopback interface, in a 1280 × 820 window:
//  - SelectedFirstShow / BareFirstShow: the Selected tab's cards (one model, a delegate, one real
//    card for the current row) made, shown and painted once, against a bare QListView over the same
//    names in the same window;
//  - SelectedScroll / BareScroll: one page down per frame, until painted;
//  - AmountKeystroke: one character typed into the current card's amount, until the batch, the
//    cards, the summary and the repaint are done (first, worst and mean ms);
//  - SelectThisPage: "Select this page" on a page of 100 employees, one edit;
//  - SelectAllMatching: "Select all matching" of 1,000 employees, from the click until the cards
//    show them;
//  - RestoreDraft: a page opened over a stored batch of 1,000 rows, until it is ready, the stored
//    rows checked against the server and the page painted.
// The last three count this thread's processor time (the server's replies are waited for, not
// counted); the target is under 50 ms each. Measure in a release build.

#include "thread_time.h"
#include "bench_runs.h"
#include "core/account/session.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/finance_draft/finance_draft.h"
#include "core/finance_payroll/payroll_batch.h"
#include "features/finance_payroll/finance_payroll_employees.h"
#include "features/finance_payroll/finance_payroll_page.h"
#include "features/finance_widgets/finance_widgets.h"
#include "signed_in.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"
#include "widget_bench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <ctime>

namespace {

using bench_support::threadMs;

using widget_bench::PaintCounter;
using widget_bench::settle;

// Divides evenly by kPageSize, so the fake server's paging gives ten full pages; the waits below
// compare the selected count with this number.
constexpr int kEmployees = 1000;
constexpr int kPageSize = 100;
const QString kPayroll = QStringLiteral("/api/v1/desktop/finance/payroll");

using Window = widget_bench::ThemedWindow<1280, 820>;

// The condition is tested before the loop turns, so one that already holds costs no event
// processing. Running out of time returns just as success does, so a caller that must know which
// happened has to test its condition again.
void spin(const std::function<bool()> &done, int limitMs = 60'000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Every value derives from the index, so each run measures the same data. Index 4 gives id 1004,
// "Employee 5", code "E1004", "Unit 0", an empty business unit, USD with currency_id 2, and
// 1004.50 owed. The code and the id both follow i % 3, so MYR is always 1, USD 2 and EUR 3; keep
// the two in step when adding a currency.
Json staff() {
    static const char *const codes[] = {"MYR", "USD", "EUR"};
    Json list = Json::array();
    for (int i = 0; i < kEmployees; ++i) {
        list.push_back({{"id", 1000 + i},
                        {"name", "Employee " + std::to_string(i + 1)},
                        {"code", "E" + std::to_string(1000 + i)},
                        {"reporting_unit", "Unit " + std::to_string(i % 4)},
                        {"business_unit", i % 2 ? "Sales" : ""},
                        {"currency_code", codes[i % 3]},
                        {"currency_id", 1 + i % 3},
                        {"owed_total", std::to_string(1000 + i) + ".50"},
                        {"bank", {{"name", "Maybank"}, {"number", std::to_string(5000 + i)}}}});
    }
    return list;
}

// Builds the batch's rows as an object keyed by the employee's id in decimal text, such as "1004".
// Each row carries the whole employee, and its local amount starts as the full amount owed, with
// the bank amount and the note blank.
Json rowsOf(const Json &employees) {
    Json rows = Json::object();
    for (const Json &employee : employees) {
        rows[std::to_string(employee["id"].get<int>())] = {
            {"employee", employee}, {"local_amount", employee["owed_total"]}, {"bank_amount", ""}, {"note", ""}};
    }
    return rows;
}

QStringList names(const Json &employees) {
    QStringList texts;
    for (const Json &employee : employees) texts << QString::fromStdString(employee["name"].get<std::string>());
    return texts;
}

// The bank account is taken to be in MYR, which staff() numbers 1, so 334 of the 1,000 employees
// (indexes 0, 3, up to 999) share its currency and the others do not. A missing currency_id reads
// as 0 and counts as a different currency.
finance_payroll::CardContext context() {
    return {.editable = true, .bankChosen = true, .bankCode = QStringLiteral("MYR"),
            .sameCurrency = [](const Json &employee) { return employee.value("currency_id", 0) == 1; }};
}

// The list is put in the window before it gets its rows, so the rows are assigned to a list
// already in place.
QAbstractItemView *makeCards(Window &window, const Json &employees, const Json &rows) {
    auto *list = new PayrollEmployeeList(nullptr);
    window.hold(list);
    list->assign(employees, rows, context());
    return list;
}

// Employees and rows are made once, ahead of the helper, so the callback holds only the making and
// filling of the list. It captures them by reference, which works because both outlive the call.
void SelectedFirstShow(benchmark::State &state) {
    const Json employees = staff();
    const Json rows = rowsOf(employees);
    widget_bench::listFirstShow<Window>(state, [&](Window &window) { return makeCards(window, employees, rows); }, kEmployees);
}
void SelectedScroll(benchmark::State &state) {
    const Json employees = staff();
    const Json rows = rowsOf(employees);
    widget_bench::listScroll<Window>(state, [&](Window &window) { return makeCards(window, employees, rows); }, kEmployees);
}
// The bare lists show the names from the same staff(), so row count and text match the cards they
// are compared with.
void BareFirstShow(benchmark::State &state) { widget_bench::bareListFirstShow<Window>(state, names(staff())); }
void BareScroll(benchmark::State &state) { widget_bench::bareListScroll<Window>(state, names(staff())); }

// demo with the payroll gates, and the payroll routes over 1,000 employees owed pay.
struct SignedInPayroll {
    // Members are destroyed in reverse order, so the window goes first, then the sign-in, then the
    // workspace with its server. The route handlers capture this, so the object has to stay where
    // it was built.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    Window window;
    Json employees = staff();
    FinancePayrollPage *page = nullptr;

    // The routes are set before signIn runs, so a request for the account made while signing in
    // already gets the payroll gates.
    SignedInPayroll() {
        workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this](const FakeRequest &request) {
            const Json user = workspace.routes.userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            Json me = user["me"];
            // Replaces the account's whole list of gates and leaves the rest of the stored profile
            // as it was.
            me["gates"] = Json::array({"create-payments", "update-payments"});
            return FakeReply::json(me);
        });
        // The one bank account has currency_id 1, the same number that staff() gives to MYR and
        // that store() writes into the batch.
        workspace.server.route("GET", kPayroll + QStringLiteral("/references"),
                               FakeReply::json({{"bank_accounts", Json::array({{{"id", 1}, {"name", "Maybank"}, {"currency_code", "MYR"},
                                                                                 {"currency_id", 1}, {"is_main", true}}})},
                                                {"reporting_units", Json::array({{{"id", 10}, {"label", "North"}}})},
                                                {"currency", {{"code", "MYR"}}},
                                                {"can_post", true}}));
        // With all=1 the whole staff comes in a single reply; otherwise one page does. A missing
        // or unreadable page number becomes 0 and is raised to 1. Page 3 gives indexes 200 to 299
        // with more to come, page 10 gives 900 to 999 and has_more false, and page 11 would be
        // empty.
        workspace.server.route("GET", kPayroll + QStringLiteral("/employees"), [this](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("all")) == QLatin1String("1"))
                return FakeReply::json({{"employees", employees}, {"total", kEmployees}, {"has_more", false}});
            const int page = std::max(1, request.queryItem(QStringLiteral("page")).toInt());
            Json slice = Json::array();
            for (int i = (page - 1) * kPageSize; i < std::min(kEmployees, page * kPageSize); ++i) slice.push_back(employees[size_t(i)]);
            return FakeReply::json({{"employees", slice}, {"total", kEmployees}, {"has_more", page * kPageSize < kEmployees}});
        });
        session = &signedIn.signIn(workspace);
        window.window.show();
        settle();
    }
    // The page works on the session and sits in the window, so it is deleted here, before any
    // member is destroyed.
    ~SignedInPayroll() { delete page; }

    // Replaces any page already open and returns once the new batch is ready and its first search
    // has ended, so the buttons have employees to act on.
    void open() {
        delete page;
        page = new FinancePayrollPage(*session, {});
        window.hold(page);
        spin([this] { return page->batch()->ready() && !page->batch()->searching(); });
        settle();
    }
    // Puts a batch on the device under the payroll draft's record name, for the next page to
    // restore. It starts from the batch's own defaults, so only the bank account, its currency and
    // the rows differ from a new batch. Call it before making the page.
    void store(const Json &rows) {
        Json values = PayrollBatch::defaults();
        values["bank_account_id"] = 1;
        values["bank_currency_id"] = 1;
        values["rows"] = rows;
        bool done = false;
        // The lambda is a temporary that is gone after this statement, while the coroutine may
        // still be suspended. It therefore captures nothing and takes what it needs as parameters:
        // the record is moved into the coroutine, and session and done are references to objects
        // that live on during the wait below.
        auto writing = [](Session &session, Json record, bool &done) -> QCoro::Task<> {
            co_await DeviceDraftStore::of(session).write(finance_draft::recordName(QString::fromLatin1(PayrollBatch::kDraftId)),
                                                         std::move(record));
            done = true;
        }(*session, {{"values", values}, {"result", Json::object()}}, done);
        spin([&] { return done; });
    }
    // The checks of selected employees' outstanding pay the server answered.
    qsizetype checks() const {
        // The count covers all requests the server has recorded, so it only grows; compare it with
        // an earlier value to see a new check. Page and all=1 requests carry no ids and are left
        // out.
        qsizetype count = 0;
        for (const FakeRequest &request : workspace.server.requests("GET", kPayroll + QStringLiteral("/employees")))
            if (!request.queryItem(QStringLiteral("ids")).isEmpty()) ++count;
        return count;
    }
    QAbstractButton *button(const char *name) const { return page->findChild<QAbstractButton *>(QString::fromLatin1(name)); }
};

// The batch is stored before the page opens, so the cards come from a restored draft. Row 500 is
// made current first because only the current row has a real card with a field to type in. Paints
// are counted on the list's viewport, not on the field, so a keystroke ends with the cards'
// repaint.
void AmountKeystroke(benchmark::State &state) {
    SignedInPayroll f;
    f.store(rowsOf(f.employees));
    f.open();
    f.page->showSelectedTab(true);
    settle();
    PayrollEmployeeList *list = f.page->employeeList();
    list->setCurrentRow(500);
    settle();
    auto *line = qobject_cast<QLineEdit *>(list->currentCard()->localField()->input()->input()->field());
    PaintCounter painted(list->viewport());
    widget_bench::typeInTurn(state, line, painted, QLatin1Char('5'));
}

void SelectThisPage(benchmark::State &state) {
    SignedInPayroll f;
    f.open();
    double worst = 0;
    for (auto _ : state) {
        const double start = threadMs();
        f.button("payrollSelectPage")->click();
        settle();
        const double ms = threadMs() - start;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
        // Clearing the selection gives the next click an empty batch to fill. It comes after ms is
        // taken, so the reported time leaves it out.
        state.PauseTiming();
        f.page->batch()->clearSelection();
        settle();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
}

void SelectAllMatching(benchmark::State &state) {
    SignedInPayroll f;
    f.open();
    double worst = 0;
    for (auto _ : state) {
        const double start = threadMs();
        f.button("payrollSelectAll")->click();
        // Both conditions are needed: the full count shows that the employees arrived, and
        // selectingAll() turning false shows that the operation itself has finished. The settle
        // after it lets the cards paint within the measured time.
        spin([&] { return f.page->batch()->selected().size() == size_t(kEmployees) && !f.page->batch()->selectingAll(); });
        settle();
        const double ms = threadMs() - start;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
        f.page->batch()->clearSelection();
        settle();
    }
    state.counters["worst_ms"] = worst;
}

void RestoreDraft(benchmark::State &state) {
    SignedInPayroll f;
    const Json rows = rowsOf(f.employees);
    double worst = 0;
    for (auto _ : state) {
        // The previous page is deleted and its remaining events run before the record is written
        // again, so no older page is at work on the draft. The pointer is cleared because it would
        // otherwise dangle until the new page is made.
        delete f.page;
        f.page = nullptr;
        settle();
        f.store(rows);
        // Taken before the page exists, since earlier iterations have left their own checks in the
        // server's record.
        const qsizetype checks = f.checks();
        const double start = threadMs();
        f.page = new FinancePayrollPage(*f.session, {});
        f.window.hold(f.page);
        // A finished search alone would not show that the draft was restored, so the wait also
        // asks for all 1,000 rows to be selected.
        spin([&] {
            return f.page->batch()->ready() && !f.page->batch()->searching() && f.page->batch()->selected().size() == size_t(kEmployees);
        });
        // The check of the stored rows against the server runs after the first page.
        spin([&] { return f.checks() > checks; });
        settle();
        const double ms = threadMs() - start;
        worst = std::max(worst, ms);
        // The benchmark library takes seconds, so 40 ms is passed as 0.04. It reports the mean
        // over the iterations, which is why the slowest one is kept apart in worst_ms.
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = worst;
}

} // namespace

// UseManualTime makes the reported figure the one given to SetIterationTime. Each pair of card and
// bare list asks for the same number of iterations, so that their results compare like with like.
BENCHMARK(SelectedFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(BareFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(SelectedScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(BareScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
BENCHMARK(AmountKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(20));
BENCHMARK(SelectThisPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(SelectAllMatching)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(RestoreDraft)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
