// The calendar's due reminders and the review of an imported file, in a 1280 × 800 window:
//
//  - 500 due alerts shown at once in the alerts dialog and the page's reminder list (both views over
//    the poller's one model): a refresh whose reply is unchanged, applied and both views redrawn
//    (target: one frame, 16 ms); and one whose every alert's minutes moved on (every row changed);
//  - the review of a 1 MiB file of 5,000 events: the server's preview taken by the review's model
//    and the list shown and painted the first time; "Select / clear all" and the list's repaint.
//
// Nothing leaves the machine: the poller's client points at a closed port and is never asked.
// Times are wall-clock per iteration (manual time), in milliseconds.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/base/api.h"
#include "core/calendar/calendar_import_model.h"
#include "core/calendar/calendar_reminders.h"
#include "core/net/api_client.h"
#include "features/calendar/calendar_reminder_alerts.h"
#include "features/calendar/calendar_reminder_list.h"
#include "features/calendar/calendar_reminder_view.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QListView>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using widget_bench::PaintCounter;
using widget_bench::settle;
using widget_bench::untilPainted;

constexpr int kAlerts = 500;
constexpr int kEvents = 5000;

Json dueReply(int shift) {
    Json alerts = Json::array();
    for (int i = 0; i < kAlerts; ++i) {
        alerts.push_back({{"id", 1000 + i},
                          {"event_id", 50000 + i},
                          {"title", "Quarterly planning review " + std::to_string(i)},
                          {"starts_at", "2026-03-11T09:00:00Z"},
                          {"occurrence_start", ""},
                          {"minutes_until_start", 5 + i % 90 - shift}});
    }
    return {{"alerts", alerts}};
}

// A preview of 5,000 events, as the server answers for a file of about 1 MiB (its events' text).
Json preview() {
    Json events = Json::array();
    for (int i = 0; i < kEvents; ++i) {
        const QDate day = QDate(2026, 1, 5).addDays(i / 8);
        const bool allDay = i % 7 == 0;
        Json event = {{"key", "event-" + std::to_string(i) + "@example.test"},
                      {"title", "Imported session " + std::to_string(i)},
                      {"all_day", allDay},
                      {"timezone", "Europe/Berlin"},
                      {"duplicate", i % 25 == 0},
                      {"from_series", i % 3 == 0}};
        if (allDay) {
            event["starts_at"] = day.toString(Qt::ISODate).toStdString();
            event["ends_at"] = day.addDays(1).toString(Qt::ISODate).toStdString();
        } else {
            const QDateTime start(day, QTime(8 + i % 9, 0), Qt::UTC);
            event["starts_at"] = start.toString(Qt::ISODate).toStdString();
            event["ends_at"] = start.addSecs(3600).toString(Qt::ISODate).toStdString();
        }
        events.push_back(std::move(event));
    }
    return {{"events", events}, {"review_token", "token"}, {"expires", "2026-03-11T10:00:00Z"}, {"warnings", Json::array()}};
}

struct RemindersWindow {
    QWidget window;
    ApiClient client{QStringLiteral("http://127.0.0.1:9")};
    CalendarReminders reminders{client, [] { return false; }, {.followApplicationState = false}};
    CalendarReminderAlerts *alerts = nullptr;
    CalendarReminderList *list = nullptr;
    std::unique_ptr<PaintCounter> alertsPainted;
    std::unique_ptr<PaintCounter> listPainted;

    RemindersWindow() {
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1280, 800);
        auto *row = new QHBoxLayout(&window);
        list = new CalendarReminderList(reminders, {}, &window);
        row->addWidget(list);
        window.show();
        reminders.applyReply(dueReply(0));
        alerts = new CalendarReminderAlerts(&window, reminders, {});
        alerts->show();
        alertsPainted = std::make_unique<PaintCounter>(alerts->view()->viewport());
        listPainted = std::make_unique<PaintCounter>(list->view()->viewport());
        settle();
    }
    ~RemindersWindow() { reminders.dispose(); }
    void redraw() {
        alerts->view()->viewport()->repaint();
        list->view()->viewport()->repaint();
    }
};

void dueAlertsUnchanged(benchmark::State &run) {
    RemindersWindow page;
    const Json reply = dueReply(0);
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        page.reminders.applyReply(reply);
        page.redraw();
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    run.counters["alerts"] = double(page.reminders.dueCount());
}

void dueAlertsMinutesMoved(benchmark::State &run) {
    RemindersWindow page;
    int shift = 0;
    for (auto _ : run) {
        const Json reply = dueReply(++shift % 2);
        QElapsedTimer timer;
        timer.start();
        page.reminders.applyReply(reply);
        page.redraw();
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

struct ReviewWindow {
    QWidget window;
    CalendarImportModel model;
    QListView *list = nullptr;
    ReviewWindow() {
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1280, 800);
        auto *row = new QHBoxLayout(&window);
        list = new QListView(&window);
        list->setUniformItemSizes(true);
        list->setModel(&model);
        row->addWidget(list);
    }
};

void importReviewFirstShow(benchmark::State &run) {
    const Json reply = preview();
    for (auto _ : run) {
        ReviewWindow page;
        PaintCounter painted(page.list->viewport());
        QElapsedTimer timer;
        timer.start();
        page.model.setEvents(JsonValues(reply).value("events"));
        page.window.show();
        untilPainted(painted, 0);
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    run.counters["events"] = kEvents;
}

void importSelectClearAll(benchmark::State &run) {
    ReviewWindow page;
    page.model.setEvents(JsonValues(preview()).value("events"));
    page.window.show();
    settle();
    for (auto _ : run) {
        QElapsedTimer timer;
        timer.start();
        page.model.toggleAll();
        page.list->viewport()->repaint();
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    run.counters["selected"] = page.model.selectedCount();
}

} // namespace

BENCHMARK(dueAlertsUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(50));
BENCHMARK(dueAlertsMinutesMoved)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(50));
BENCHMARK(importReviewFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(10));
BENCHMARK(importSelectClearAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(50));
