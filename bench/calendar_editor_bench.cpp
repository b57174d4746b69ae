// The event editor, signed in as demo to the local test workspace on the loopback interface:
//
//  - open (300 participants): the editor made on a meeting whose detail lists 300 attendees, shown
//    in a 720 × 740 window until its load (the writable calendars and the detail) has ended and the
//    filled form has been painted; the workspace's two replies are part of it;
//  - attendee search while typing: 20 characters typed steadily into the attendee field at the
//    interval given (milliseconds between keys, on the session's fake clock), then a pause; the
//    counter "requests" is the number of searches sent. The editor waits for a pause of 250 ms, so
//    typing faster than that sends one search at the end and typing slower sends one per pause.
//
// Times are wall-clock per iteration (manual time), in milliseconds; measure in a release build.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/account/session.h"
#include "features/calendar/calendar_event_editor.h"
#include "features/root/modules.h"
#include "signed_in.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using widget_bench::PaintCounter;
using widget_bench::settle;

constexpr int64_t kBigMeeting = 7000;
constexpr int kParticipants = 300;

// A meeting of demo's with 300 attendees, answered at its own detail path.
Json bigMeeting() {
    Json participants = Json::array();
    participants.push_back({{"user_id", 1}, {"name", "Demo User"}, {"role", "host"}, {"response", "accepted"}});
    for (int i = 2; i <= kParticipants; ++i) {
        participants.push_back({{"user_id", 1000 + i}, {"name", "Attendee " + std::to_string(i)}, {"role", "attendee"},
                                {"response", i % 3 ? "accepted" : "needs_action"}});
    }
    return {{"id", kBigMeeting},
            {"title", "All-company town hall"},
            {"description", "Quarterly results and questions."},
            {"location_text", "Main hall"},
            {"starts_at", "2026-03-12T09:00:00Z"},
            {"ends_at", "2026-03-12T10:30:00Z"},
            {"all_day", false},
            {"is_meeting", true},
            {"entry_mode", "waiting_room"},
            {"calendar", {{"id", 2}, {"name", "Product team"}}},
            {"is_recurring", false},
            {"recurrence_kind", ""},
            {"reminder_minutes", 15},
            {"owner", {{"id", 1}, {"name", "Demo User"}}},
            {"is_owner", true},
            {"participants", std::move(participants)}};
}

struct SignedInDemo {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;

    SignedInDemo() {
        modules::registerAll();
        const Json detail = bigMeeting();
        workspace.server.route("GET", QStringLiteral("/api/v1/meetings/%1").arg(kBigMeeting),
                               FakeReply::json({{"event", detail}}));
        session = &signedIn.signIn(workspace);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(720, 740);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
        settle();
    }
    CalendarEventEditor *open(CalendarEventEditor::Options options) {
        auto *editor = new CalendarEventEditor(*session, std::move(options), &window);
        window.layout()->addWidget(editor);
        return editor;
    }
};

void untilLoaded(CalendarEventEditor *editor) {
    QElapsedTimer guard;
    guard.start();
    while (editor->loading() && guard.elapsed() < 20'000) QCoreApplication::processEvents();
}

void openBigMeeting(benchmark::State &state) {
    SignedInDemo demo;
    int chips = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        CalendarEventEditor *editor = demo.open({.event = Json{{"id", kBigMeeting}}, .scope = QStringLiteral("series")});
        PaintCounter painted(editor);
        untilLoaded(editor);
        const int paints = painted.paints;
        editor->update();
        widget_bench::untilPainted(painted, paints);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        chips = editor->attendeeChips()->count();
        delete editor;
        settle();
    }
    state.counters["attendees"] = chips;
}
BENCHMARK(openBigMeeting)
    ->Name("Editor open (300 participants)")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(20));

void typeAttendeeSearch(benchmark::State &state) {
    const auto interval = std::chrono::milliseconds(state.range(0));
    SignedInDemo demo;
    int requests = 0;
    for (auto _ : state) {
        CalendarEventEditor *editor = demo.open({.at = QDateTime(QDate(2026, 3, 12), QTime(10, 0)), .meeting = true});
        untilLoaded(editor);
        QWidget *field = editor->attendeeInput()->field();
        field->setFocus();
        QElapsedTimer clock;
        clock.start();
        const QString typed = QStringLiteral("attendee search text");
        for (const QChar c : typed) {
            QTest::keyClicks(field, QString(c));
            demo.signedIn.clock.advance(interval);
        }
        // The pause after the last key, then the replies of what was sent.
        demo.signedIn.clock.advance(std::chrono::milliseconds(300));
        settle();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        requests = editor->searchRequests();
        delete editor;
        settle();
    }
    state.counters["requests"] = requests;
}
BENCHMARK(typeAttendeeSearch)
    ->Name("Attendee search while typing 20 characters")
    ->ArgName("ms_between_keys")
    ->Arg(120)
    ->Arg(240)
    ->Arg(260)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_runs::iterations(5));

} // namespace
