// A task's discussion of 1,000 comments, 200 threads nested five deep, on the task screen signed
// in to a fake workspace:
//
//  - first show: the screen is made, loads the task and shows it until the discussion's list has
//    painted; longest_stall_ms is the longest single event the user-interface thread handled
//    meanwhile (the reply read, the details built, a paint): what the user feels as a stall;
//  - keystroke: one typed character in the composer of that screen, handled along with what it
//    posts; ms_per_key is the mean, max_ms the slowest of 40; chars tells the keys arrived.
//
// Times are wall-clock per iteration (manual time).

#include "bench_runs.h"
#include "timing_application.h"
#include "core/account/session.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "features/projects/project_comment_list.h"
#include "features/projects/project_discussion.h"
#include "features/projects/project_task_screen.h"
#include "core/projects/project_comment_model.h"
#include "memory_store.h"
#include "ui/mention_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A fake server answers with one generated task, and Account holds the session and window that a
// task screen needs. Account::open() mounts the screen and runs the event loop until the
// discussion is there. FirstShow times that call and has the timing application record the longest
// event during it. Keystroke opens the screen untimed, then sends key events straight to the
// composer's editor. Each iteration of either benchmark uses a new Account, so nothing loaded or
// typed carries over.
constexpr int kThreads = 200;
constexpr int kDepth = 5;

// Counts paints from outside through an event filter, without owning the widget. Qt drops the
// filter when this object is destroyed, so a counter on the stack stops counting at the end of its
// scope.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget; true would swallow the paint.
        return false;
    }
};

// Built from the deepest reply outwards, each new comment taking the previous one as its only
// reply. With first = 6 the ids are made in the order 10, 9, 8, 7, 6, and comment 6 is returned as
// the root.
Json thread(int first) {
    Json comment;
    for (int level = kDepth - 1; level >= 0; --level) {
        const int id = first + level;
        // The remainders vary the rows: comment 20 has a quote, is edited and editable, has no
        // file, and its reaction count is 0.
        Json next = {{"id", id},
                     {"author", {{"id", 1 + id % 3}, {"name", id % 2 ? "Sam Rivera" : "Ada Park"}}},
                     {"created_at", "2026-03-07T09:15:00Z"},
                     {"quoted", id % 4 == 0 ? Json{{"author_name", "Demo User"}, {"excerpt", "An earlier remark"}} : Json::object()},
                     {"body", "Comment " + std::to_string(id) + ": **agreed**, see [the plan](https://example.com/plan) and @Sam Rivera's notes."},
                     {"edited", id % 5 == 0},
                     {"files", id % 7 == 0 ? Json::array({{{"name", "notes.txt"}, {"url", "/api/v1/f/1"}}}) : Json::array()},
                     {"reactions", Json::array({{{"emoji", "👍"}, {"count", id % 4}}})},
                     {"replies", Json::array()},
                     {"can_edit", id % 2 == 0},
                     {"can_delete", true}};
        // Null only on the first pass, so the deepest comment keeps an empty replies array.
        if (!comment.is_null()) next["replies"].push_back(std::move(comment));
        comment = std::move(next);
    }
    return comment;
}

Json task() {
    Json conversation = Json::array();
    // Threads start at 1, 6, 11 and so on up to 996, whose deepest reply is 1000. A step smaller
    // than kDepth would give two comments the same id.
    for (int t = 0; t < kThreads; ++t) conversation.push_back(thread(1 + t * kDepth));
    return {{"task",
             {{"id", 1},
              {"title", "Bench task"},
              {"project_id", 3},
              {"can_comment", true},
              {"members", Json::array({{{"id", 1}, {"name", "Demo User"}}, {{"id", 2}, {"name", "Sam Rivera"}}})},
              {"conversation", conversation}}}};
}

// Declaration order matters: members are destroyed in reverse, so the session goes before the
// clock it points to and the server it talks to.
struct Account {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::unique_ptr<Session> session;
    QWidget window;

    Account() {
        server.route("GET", QStringLiteral("/api/v1/projects/tasks/1"), FakeReply::json(task()));
        Json me = {{"user", {{"id", 1}, {"name", "Demo User"}}}};
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), std::make_shared<MemoryStore>(), SessionOptions{.clock = &clock});
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1100, 900);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    ~Account() {
        // Screens hold a reference to the session, so they go first. Only direct children are
        // listed, because each deletes its own descendants; a recursive list would delete those
        // twice.
        qDeleteAll(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        bool done = false;
        // The lambda captures nothing and gets everything as parameters, which live in the
        // coroutine's frame. Captures would belong to the temporary lambda, which is gone before
        // the coroutine resumes.
        auto waiter = [](QCoro::Task<> task, bool &finished) -> QCoro::Task<> {
            co_await std::move(task);
            finished = true;
        }(session->close(), done);
        spin([&] { return done; }, 5000);
    }

    // Opens the task and returns once the discussion has painted its rows.
    ProjectTaskScreen *open() {
        auto *screen = new ProjectTaskScreen(*session, 1, {}, &window);
        PaintCounter painted(screen->discussion()->list()->viewport());
        // The window is already visible, so the layout shows the added screen by itself once
        // events run.
        window.layout()->addWidget(screen);
        // Replies count as rows too: 200 threads of 5 make the 1,000 awaited here.
        spin([&] { return screen->discussion()->model()->rowCount() == kThreads * kDepth && painted.paints > 0; });
        return screen;
    }
};

void FirstShow(benchmark::State &state) {
    double longest = 0;
    for (auto _ : state) {
        Account account;
        // Handles what showing the empty window left pending, so that it does not count towards
        // the longest event.
        QCoreApplication::processEvents();
        timingApp()->longestNs = 0;
        timingApp()->measuring = true;
        QElapsedTimer timer;
        timer.start();
        account.open();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        timingApp()->measuring = false;
        // Keeps the worst event over all iterations, whereas the iteration time is averaged.
        longest = std::max(longest, double(timingApp()->longestNs) / 1e6);
    }
    state.counters["comments"] = kThreads * kDepth;
    state.counters["longest_stall_ms"] = longest;
}

void Keystroke(benchmark::State &state) {
    for (auto _ : state) {
        Account account;
        ProjectTaskScreen *screen = account.open();
        QWidget *editor = screen->discussion()->field()->editor();
        editor->setFocus();
        // Lets the effects of the focus change finish before the first key is timed.
        QCoreApplication::processEvents();
        const int keys = 40;
        double total = 0;
        double slowest = 0;
        for (int key = 0; key < keys; ++key) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            // sendEvent() delivers synchronously and does not take ownership, so the event can
            // live on the stack.
            QApplication::sendEvent(editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(editor, &release);
            // What the key posted (the field's repaint, the mention lookup's start) runs too.
            QCoreApplication::processEvents();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            total += ms;
            slowest = std::max(slowest, ms);
        }
        // One iteration is all 40 keys together: at 2 ms each, total is 80, the reported time is
        // 80 ms and ms_per_key is 2.
        state.SetIterationTime(total / 1000);
        // These counters are overwritten in each iteration, so the report shows the last one's
        // values.
        state.counters["ms_per_key"] = total / keys;
        state.counters["max_ms"] = slowest;
        state.counters["chars"] = double(screen->discussion()->field()->text().size());
    }
}

} // namespace

BENCHMARK(FirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));
BENCHMARK(Keystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));

int main(int argc, char **argv) { return runTimedBenchmarks(argc, argv); }
