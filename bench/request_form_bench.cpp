// The request form's fields, signed in as demo to the local test workspace on the loopback
// interface, in a 1280 × 820 window with the form in a scrolling body as the form screen shows it:
//
//  - open (500 recipients, 5,000 payments): a bonus request of 500 recipients with 10 payments
//    each, from the draft's load (two replies of the workspace) until the editing form is built and
//    painted, its some 16,500 inputs included;
//  - amount keystroke: one character typed into a recipient's award amount, until the store, the
//    device write's share on this thread and the redraw (its card's totals line) are done and
//    painted; the counters give the first, the worst and the mean keystroke (milliseconds);
//  - person picker (10,000 people): first show until the rows are listed and painted, then
//    scrolling one page per frame, against a bare QListView holding the same names.
//
// Times are wall-clock per iteration (manual time), in milliseconds; measure in a release build.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/account/session.h"
#include "core/requester/request_file_upload.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_form_fields.h"
#include "features/requester/request_person_picker.h"
#include "features/root/modules.h"
#include "signed_in.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using widget_bench::PaintCounter;
using widget_bench::settle;

constexpr int kRecipients = 500;
constexpr int kPayments = 10;
constexpr int kPeople = 10'000;
const QString kBonus = QStringLiteral("/api/v1/me/requests/bonus");

Json bonus() {
    static const char *const currencies[] = {"MYR", "JPY", "KWD"};
    Json items = Json::array();
    for (int i = 0; i < kRecipients; ++i) {
        Json payments = Json::array();
        for (int j = 0; j < kPayments; ++j) {
            payments.push_back({{"scheduled_date", "2026-0" + std::to_string(1 + j % 9) + "-15"},
                                {"amount", "100.25"},
                                {"descriptor", "Instalment " + std::to_string(j + 1)}});
        }
        items.push_back({{"user_id", 1000 + i},
                         {"name", "Recipient " + std::to_string(i + 1)},
                         {"currency", currencies[i % 3]},
                         {"amount", "1002.50"},
                         {"notes", ""},
                         {"expense_account_id", nullptr},
                         {"disbursements", std::move(payments)}});
    }
    return {{"id", 42},       {"number", "BON-42"}, {"title", "Annual award"}, {"status", "draft"},
            {"revision", "r1"}, {"can_edit", true}, {"data", {{"notes", "Year end"}, {"items", std::move(items)}}},
            {"preparation", {{"fields", Json::array()}, {"values", Json::object()}}}};
}

Json people() {
    Json list = Json::array();
    for (int i = 0; i < kPeople; ++i) {
        list.push_back({{"id", 5000 + i},
                        {"name", "Employee " + std::to_string(i + 1)},
                        {"email", "employee" + std::to_string(i + 1) + "@example.test"},
                        {"currency", "MYR"}});
    }
    return list;
}

struct SignedInDemo {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;

    SignedInDemo() {
        modules::registerAll();
        workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this](const FakeRequest &request) {
            const Json user = workspace.routes.userOf(request);
            if (user.is_null()) return TestWorkspace::unauthenticated();
            Json me = user["me"];
            me["gates"] = Json::array({"view-bonus-requests-self"});
            return FakeReply::json(me);
        });
        workspace.server.route("GET", kBonus + QStringLiteral("/42"), FakeReply::json({{"item", bonus()}}));
        const Json everyone = people();
        workspace.server.route("GET", kBonus + QStringLiteral("/options"), [everyone](const FakeRequest &request) {
            if (request.query.startsWith(QLatin1String("search="))) return FakeReply::json({{"people", everyone}});
            return FakeReply::json({{"can_create", true},
                                    {"accounts", Json::array({{{"id", 7}, {"name", "Payroll"}}})},
                                    {"types", Json::array({{{"id", 2}, {"name", "Annual award"}}})}});
        });
        session = &signedIn.signIn(workspace);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1280, 820);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
        settle();
    }
};

// One opened form: its draft, its upload and the fields in a scrolling body.
struct Form {
    std::unique_ptr<RequesterDraft> draft;
    std::unique_ptr<RequestFileUpload> upload;
    QScrollArea *body = nullptr;
    RequestFormFields *fields = nullptr;

    explicit Form(SignedInDemo &demo) {
        draft = std::make_unique<RequesterDraft>(*demo.session, RequesterArea::Bonuses, 42);
        upload = std::make_unique<RequestFileUpload>(*demo.session, *draft);
        body = new QScrollArea;
        body->setWidgetResizable(true);
        demo.window.layout()->addWidget(body);
        // As the form screen opens a request: the editing fields follow the draft from before its
        // load, and are built once it has loaded.
        fields = new RequestFormFields(*demo.session, *draft, *upload,
                                       {.confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; }});
        fields->setEditing(true);
        body->setWidget(fields);
        const int builds = fields->builds();
        bool loaded = false;
        auto load = [](RequesterDraft &draft, bool &loaded) -> QCoro::Task<> {
            co_await draft.load();
            loaded = true;
        }(*draft, loaded);
        QElapsedTimer guard;
        guard.start();
        while ((!loaded || fields->builds() == builds) && guard.elapsed() < 60'000) QCoreApplication::processEvents();
    }
    ~Form() {
        delete body;
        draft->dispose();
        settle();
    }
};

void formOpen(benchmark::State &state) {
    SignedInDemo demo;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Form form(demo);
        PaintCounter painted(form.body->viewport());
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["recipients"] = kRecipients;
    state.counters["payments"] = kRecipients * kPayments;
}

void amountKeystroke(benchmark::State &state) {
    SignedInDemo demo;
    Form form(demo);
    settle();
    RequestInput *amount = form.fields->inputAt(QStringLiteral("values/items/250/amount"));
    QLineEdit *line = amount->input()->lineEdit();
    form.body->ensureWidgetVisible(line);
    settle();
    // The field itself repaints with each keystroke (its parents do not).
    PaintCounter painted(line);
    const int buildsBefore = form.fields->builds();
    widget_bench::typeInTurn(state, line, painted, QLatin1Char('5'));
    state.counters["rebuilds"] = form.fields->builds() - buildsBefore;
}

void pickerFirstShow(benchmark::State &state) {
    SignedInDemo demo;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *picker = new RequestPersonPicker(*demo.session, RequesterArea::Bonuses);
        demo.window.layout()->addWidget(picker);
        PaintCounter painted(picker->list()->viewport());
        QElapsedTimer guard;
        guard.start();
        while ((picker->loading() || picker->items().empty()) && guard.elapsed() < 60'000) QCoreApplication::processEvents();
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete picker;
        settle();
    }
    state.counters["people"] = kPeople;
}

void pickerScroll(benchmark::State &state) {
    SignedInDemo demo;
    auto *picker = new RequestPersonPicker(*demo.session, RequesterArea::Bonuses);
    demo.window.layout()->addWidget(picker);
    QElapsedTimer guard;
    guard.start();
    while ((picker->loading() || picker->items().empty()) && guard.elapsed() < 60'000) QCoreApplication::processEvents();
    PaintCounter painted(picker->list()->viewport());
    picker->list()->viewport()->update();
    widget_bench::untilPainted(painted, 0);
    settle();
    widget_bench::scrollPageFrames(state, picker->list(), painted);
    state.counters["people"] = kPeople;
    delete picker;
}

void bareScroll(benchmark::State &state) {
    SignedInDemo demo;
    QStringList names;
    for (int i = 0; i < kPeople; ++i) names << QStringLiteral("Employee %1\nemployee%1@example.test").arg(i + 1);
    auto *model = new QStringListModel(names, &demo.window);
    auto *view = new QListView;
    view->setModel(model);
    demo.window.layout()->addWidget(view);
    PaintCounter painted(view->viewport());
    widget_bench::untilPainted(painted, 0);
    settle();
    widget_bench::scrollPageFrames(state, view, painted);
    state.counters["people"] = kPeople;
    delete view;
}

} // namespace

BENCHMARK(formOpen)
    ->Name("Form open (500 recipients, 5,000 payments)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(3));
BENCHMARK(amountKeystroke)
    ->Name("Amount keystroke (500 recipients, 5,000 payments)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(40));
BENCHMARK(pickerFirstShow)
    ->Name("Person picker first show (10,000 people)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(5));
BENCHMARK(pickerScroll)
    ->Name("Person picker scroll (10,000 people)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(100));
BENCHMARK(bareScroll)
    ->Name("Bare list scroll (10,000 rows)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(100));
