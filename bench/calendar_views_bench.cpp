// The calendar's month and week views with 2,000 events in the window (overlapping timed events
// every day, some all-day ones), painted in a 1280 × 800 window:
//
//  - first paint: the page's view state takes the loaded events (read and indexed by local day
//    once), the view is made, shown and painted once;
//  - "Next": the next window's 2,000 events replace them and the shown view paints again;
//  - drag frame (week): one pointer move of a dragged block over a day column and that column's
//    repaint; a frame should stay under 16 ms.
//
// Nothing leaves the machine. Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/calendar/calendar_records.h"
#include "core/calendar/calendar_window.h"
#include "features/calendar/calendar_month_view.h"
#include "features/calendar/calendar_time_grid.h"
#include "features/calendar/calendar_view_state.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using widget_bench::PaintCounter;
using widget_bench::settle;
using widget_bench::untilPainted;

constexpr int kEvents = 2000;

std::string utc(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate).toStdString(); }

// 2,000 events over the window's days: timed ones from 07:00 in overlapping runs, every tenth all day.
Json events(const calendar_window::DateWindow &window, int seed) {
    const int days = int(window.first.daysTo(window.end));
    Json list = Json::array();
    for (int i = 0; i < kEvents; ++i) {
        const QDate day = window.first.addDays(i % days);
        const int minute = 7 * 60 + ((i / days) * 35 + seed * 15) % (12 * 60);
        const QDateTime start(day, QTime(minute / 60, minute % 60));
        Json event = {{"id", 1 + i},
                      {"title", "Planning session " + std::to_string(i)},
                      {"starts_at", utc(start)},
                      {"ends_at", utc(start.addSecs(50 * 60))},
                      {"all_day", i % 10 == 0},
                      {"is_owner", true},
                      {"calendar", {{"id", 1 + i % 4}, {"name", "Team"}, {"color", "#2A9D8F"}}}};
        list.push_back(std::move(event));
    }
    return list;
}

struct Page {
    QWidget window;
    CalendarViewState state;
    Page() {
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1280, 800);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        state.today = QDate(2026, 3, 11);
        state.focus = state.today;
        state.canCreate = true;
    }
    // The reply of the focused window (made before the clock starts: the server's part).
    Json reply(CalendarView view, int seed) const { return events(calendar_window::window(view, state.focus), seed); }
    // What the page does with a reply: every event read and indexed by local day, once.
    void load(CalendarView view, const Json &listed) {
        const auto range = calendar_window::window(view, state.focus);
        state.events.reset(listed, range.first, range.end);
    }
};

void monthFirstPaint(benchmark::State &run) {
    for (auto _ : run) {
        Page page;
        const Json listed = page.reply(CalendarView::Month, 0);
        QElapsedTimer timer;
        timer.start();
        page.load(CalendarView::Month, listed);
        auto *month = new CalendarMonthView(page.state);
        page.window.layout()->addWidget(month);
        month->refresh();
        PaintCounter painted(month);
        page.window.show();
        untilPainted(painted, 0);
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    run.counters["events"] = kEvents;
}

void monthNext(benchmark::State &run) {
    Page page;
    page.load(CalendarView::Month, page.reply(CalendarView::Month, 0));
    auto *month = new CalendarMonthView(page.state);
    page.window.layout()->addWidget(month);
    PaintCounter painted(month);
    page.window.show();
    untilPainted(painted, 0);
    settle();
    int step = 0;
    for (auto _ : run) {
        page.state.focus = calendar_window::step(CalendarView::Month, page.state.focus, 1);
        const Json listed = page.reply(CalendarView::Month, ++step);
        QElapsedTimer timer;
        timer.start();
        page.load(CalendarView::Month, listed);
        const int before = painted.paints;
        month->refresh();
        untilPainted(painted, before);
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

CalendarTimeGrid *weekGrid(Page &page, const Json &listed, std::unique_ptr<PaintCounter> &painted) {
    page.load(CalendarView::Week, listed);
    auto *grid = new CalendarTimeGrid(page.state);
    page.window.layout()->addWidget(grid);
    grid->showDays(calendar::weekStart(page.state.focus), 7);
    painted = std::make_unique<PaintCounter>(grid->columns().front()->blocks());
    page.window.show();
    untilPainted(*painted, 0);
    return grid;
}

void weekFirstPaint(benchmark::State &run) {
    for (auto _ : run) {
        Page page;
        const Json listed = page.reply(CalendarView::Week, 0);
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<PaintCounter> painted;
        weekGrid(page, listed, painted);
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    run.counters["events"] = kEvents;
}

void weekNext(benchmark::State &run) {
    Page page;
    std::unique_ptr<PaintCounter> painted;
    CalendarTimeGrid *grid = weekGrid(page, page.reply(CalendarView::Week, 0), painted);
    settle();
    int step = 0;
    for (auto _ : run) {
        page.state.focus = page.state.focus.addDays(7);
        const Json listed = page.reply(CalendarView::Week, ++step);
        QElapsedTimer timer;
        timer.start();
        page.load(CalendarView::Week, listed);
        painted.reset();
        grid->showDays(calendar::weekStart(page.state.focus), 7);
        // The new week's columns are new widgets: counted from their first paint.
        painted = std::make_unique<PaintCounter>(grid->columns().front()->blocks());
        untilPainted(*painted, 0);
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void weekDragFrame(benchmark::State &run) {
    Page page;
    std::unique_ptr<PaintCounter> painted;
    CalendarTimeGrid *grid = weekGrid(page, page.reply(CalendarView::Week, 0), painted);
    settle();
    CalendarDayBlocks *column = grid->columns()[2]->blocks();
    const CalendarEntry &entry = page.state.events.at(page.state.forDay(column->day()).back());
    QMimeData data;
    data.setData(QLatin1String(calendar_time_grid::kMimeType),
                 json::dumpBytes({{"key", entry.key.toStdString()}, {"hold_y", 10}}));
    int frame = 0;
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        const QPointF at(40, 100 + (frame++ % 900));
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(column, &move);
        column->repaint();
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    run.counters["blocks"] = double(column->blocks().size());
}

} // namespace

BENCHMARK(monthFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(20));
BENCHMARK(monthNext)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(20));
BENCHMARK(weekFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(20));
BENCHMARK(weekNext)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(20));
BENCHMARK(weekDragFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(200));
