// What a loaded chat message costs in memory, from the allocator's own figures (bytes in use:
// mallinfo2 on one malloc arena, or the address sanitizer's count in a sanitizer build). Signed in
// as "demo" to the local test workspace, its "Product team" conversation (about 2,000 messages)
// paged back until n messages are loaded:
//  - Messages/<n>: the pane's state alone (documents, pages, the merged list, the model), without
//    widgets. Counters bytes_per_message and rows.
//  - Pane/<n>: the pane shown and scrolled from the newest to the oldest loaded message, so that
//    every row was laid out once (the list keeps those layouts). Counters bytes_per_message, rows
//    and layouts.
// Both count from just before the pane is made, so a pane's fixed cost is spread over its rows.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "core/net/api_client.h"
#include "features/chat/chat_pane.h"
#include "features/root/modules.h"
#include "signed_in.h"
#include "ui/anchored_message_list.h"
#include "ui/theme.h"

#include <QApplication>
#include <malloc.h>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the bytes its allocator hands out (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using testing_support::wait;

constexpr int64_t kProductTeam = 103;

size_t bytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Signed in as "demo" with the product team's conversation read, so that the pane opens at its
// latest messages (not around a first unread one) and pages back from there.
struct SignedInDemo {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;

    SignedInDemo() {
        modules::registerAll();
        session = &signedIn.signIn(workspace);
        wait(session->client().request(QStringLiteral("/api/v1/chat/conversations/%1/read").arg(kProductTeam),
                                       {.method = QStringLiteral("POST"), .body = Json::object()}));
        widget_bench::settle();
    }
};

ChatPaneOptions productTeam() {
    return {.conversation = {{"id", kProductTeam}, {"title", "Product team"}}};
}

// Pages back until the model holds at least `messages` rows or nothing earlier is left.
void loadBack(ChatPaneController &controller, int messages) {
    QElapsedTimer guard;
    guard.start();
    while (controller.model()->rowCount() == 0 && guard.elapsed() < 20'000) QCoreApplication::processEvents();
    while (controller.model()->rowCount() < messages && controller.paging().historyHasMore().value_or(true)) {
        const int before = controller.model()->rowCount();
        wait(controller.paging().history());
        if (controller.model()->rowCount() == before && !controller.paging().historyHasMore().value_or(true)) break;
    }
    widget_bench::settle();
}

void messages(benchmark::State &state) {
    const int wanted = static_cast<int>(state.range(0));
    SignedInDemo demo;
    double perMessage = 0;
    int rows = 0;
    for (auto _ : state) {
        const size_t before = bytesInUse();
        auto controller = std::make_unique<ChatPaneController>(*demo.session, productTeam());
        loadBack(*controller, wanted);
        rows = controller->model()->rowCount();
        perMessage = double(bytesInUse()) - double(before);
        perMessage /= std::max(1, rows);
        controller.reset();
        widget_bench::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["bytes_per_message"] = perMessage;
    state.counters["rows"] = rows;
}
BENCHMARK(messages)->Name("Messages")->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(1));

void pane(benchmark::State &state) {
    const int wanted = static_cast<int>(state.range(0));
    SignedInDemo demo;
    QWidget window;
    theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    window.resize(480, 720);
    double perMessage = 0;
    int rows = 0;
    int layouts = 0;
    for (auto _ : state) {
        const size_t before = bytesInUse();
        auto *shown = new ChatPane(*demo.session, {.conversation = productTeam().conversation}, &window);
        shown->setGeometry(0, 0, window.width(), window.height());
        window.show();
        loadBack(*shown->controller(), wanted);
        // From the newest end to the oldest loaded row, a screen at a time, each step painted.
        AnchoredMessageList *list = shown->list();
        widget_bench::PaintCounter painted(list->viewport());
        while (list->maxExtent() - list->position() > 0.5) {
            const int paints = painted.paints;
            list->jumpTo(list->position() + list->viewport()->height());
            widget_bench::untilPainted(painted, paints);
        }
        widget_bench::settle();
        rows = shown->controller()->model()->rowCount();
        layouts = list->cachedLayoutCount();
        perMessage = (double(bytesInUse()) - double(before)) / std::max(1, rows);
        window.hide();
        delete shown;
        widget_bench::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["bytes_per_message"] = perMessage;
    state.counters["rows"] = rows;
    state.counters["layouts"] = layouts;
}
BENCHMARK(pane)->Name("Pane")->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(1));

} // namespace

int main(int argc, char **argv) {
    // Every thread allocates from the one arena whose figures mallinfo2 reports.
    mallopt(M_ARENA_MAX, 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
