// The appraisal self-review page, signed in as demo to the local test workspace on the loopback
// interface, in a 1280 × 820 window:
//
//  - open (500 questions): a review of 500 questions in 10 sections (every kind of question, one
//    in five shown only for an answer of another) with 20 goals, from the page's creation until
//    its first record is built and painted;
//  - keystroke (500 questions): one character typed into the 251st question, until the model's
//    answer, the device write's share on this thread, the visibility of every question and the
//    redraw are done and painted; the counters give the first, the worst and the mean keystroke (ms).
//
// Times are wall-clock per iteration (manual time), in milliseconds; measure in a release build.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/account/session.h"
#include "core/employee_review/employee_review.h"
#include "features/employee_review/employee_review_screen.h"
#include "features/employee_review/review_form.h"
#include "features/employee_review/review_question.h"
#include "features/root/modules.h"
#include "signed_in.h"
#include "ui/orvel_input.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using widget_bench::PaintCounter;
using widget_bench::settle;

constexpr int kQuestions = 500;
constexpr int kSections = 10;
constexpr int kGoals = 20;
const QString kPath = QStringLiteral("/api/v1/me/appraisals/7/self-review");

Json review() {
    static const char *const types[] = {"text", "narrative", "checkbox", "select", "multi_select", "rating", "number"};
    const Json options = Json::array({{{"value", "a"}, {"label", "First"}}, {{"value", "b"}, {"label", "Second"}},
                                      {{"value", "c"}, {"label", "Third"}}});
    Json sections = Json::array();
    for (int s = 0; s < kSections; ++s) sections.push_back({{"id", s + 1}, {"name", "Section " + std::to_string(s + 1)}});
    Json fields = Json::array();
    Json answers = Json::object();
    for (int i = 0; i < kQuestions; ++i) {
        // The 251st is a text question shown whatever the answers, typed into below.
        const std::string type = i == 250 ? "text" : types[i % 7];
        Json field = {{"key", "q" + std::to_string(i)},
                      {"type", type},
                      {"label", "Question " + std::to_string(i + 1)},
                      {"section_id", 1 + i % kSections},
                      {"help_text", i % 3 == 0 ? "Think about the whole year." : ""},
                      {"options", options}};
        if (i % 5 == 4) {
            field["conditions"] = {{"conditions", Json::array({{{"field_key", "q" + std::to_string(i - 1)},
                                                                {"operator", "is_filled"}}})}};
        }
        if (type == "text" || type == "narrative") answers["q" + std::to_string(i)] = "Answer " + std::to_string(i);
        fields.push_back(std::move(field));
    }
    Json goals = Json::array();
    for (int g = 0; g < kGoals; ++g) goals.push_back({{"id", g + 1}, {"title", "Goal " + std::to_string(g + 1)}});
    return {{"id", 7},        {"revision", "r1"}, {"can_edit", true},          {"cycle", "2026"},
            {"sections", sections}, {"fields", fields}, {"answers", answers}, {"goals", goals},
            {"goal_statuses", Json::array({"on_track", "done"})}, {"scale", {{"min", 1}, {"max", 5}}}};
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
            me["gates"] = Json::array({EmployeeReview::kPermission});
            return FakeReply::json(me);
        });
        workspace.server.route("GET", kPath, FakeReply::json({{"review", review()}}));
        session = &signedIn.signIn(workspace);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1280, 820);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
        settle();
    }

    EmployeeReviewScreen *open() {
        auto *screen = new EmployeeReviewScreen(*session, 7);
        window.layout()->addWidget(screen);
        QElapsedTimer guard;
        guard.start();
        while ((!screen->form() || screen->review()->loading()) && guard.elapsed() < 60'000) {
            QCoreApplication::processEvents();
        }
        return screen;
    }
};

void reviewOpen(benchmark::State &state) {
    SignedInDemo demo;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        EmployeeReviewScreen *screen = demo.open();
        PaintCounter painted(screen->form());
        widget_bench::untilPainted(painted, 0);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete screen;
        settle();
    }
    state.counters["questions"] = kQuestions;
}

void reviewKeystroke(benchmark::State &state) {
    SignedInDemo demo;
    EmployeeReviewScreen *screen = demo.open();
    settle();
    auto *input = screen->form()->question(QStringLiteral("q250"))->findChild<RequestInput *>();
    QLineEdit *line = input->input()->lineEdit();
    if (auto *scroll = screen->findChild<QScrollArea *>()) scroll->ensureWidgetVisible(line);
    settle();
    PaintCounter painted(line);
    widget_bench::typeInTurn(state, line, painted, QLatin1Char('a'));
    state.counters["questions"] = kQuestions;
    delete screen;
    settle();
}

} // namespace

BENCHMARK(reviewOpen)
    ->Name("Self-review open (500 questions)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(3));
BENCHMARK(reviewKeystroke)
    ->Name("Self-review keystroke (500 questions)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(100));
