// The mail composer's cost of one keystroke on the user-interface thread, autosave included (the
// body's delta and its e-mail HTML, the draft map's parts compared with the last ones, the merge
// into the draft, and what follows on that thread: the saved draft's redraw, the HTML made on a
// worker taken back; the device write is made on a worker):
//  - Keystroke/Large: a body of 2,000 paragraphs under a quoted message of 1 MB (target 16 ms);
//  - Keystroke/OfflineFiles: a short body with 10 MB of attachments kept on the device.
// Counter ms_per_key: the user-interface thread's processor time over the keystrokes of one run
// and everything they set off, per keystroke (waiting for the workers is not counted); max_ms the
// slowest keystroke itself, from the key to the editor's return.
// Memory/FiveWindows: resident memory added by five composers open at once, each with the large
// body (rss_mb). Measure in a release build; the sanitizer build's figures mean nothing.

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/account/session.h"
#include "core/account/session_components.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_module.h"
#include "core/net/api_client.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "features/mail/mail_compose.h"
#include "memory_store.h"
#include "ui/rich_text_editor.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <memory>

namespace {

long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

// This thread's processor time, in milliseconds: time spent blocked waiting is left out.
double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Blocks until the drafts' writes queued so far are done, handling events meanwhile.
void flushed(Session &session) {
    bool done = false;
    auto waiter = [](Session &session, bool &done) -> QCoro::Task<> {
        co_await MailDraftStore::of(session).flush();
        done = true;
    }(session, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Lets the work the keystrokes set off end: the writes, a worker's result and the writes it makes.
void settle(Session &session) {
    flushed(session);
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    flushed(session);
}

void spin(const std::function<bool()> &done, int limitMs = 20'000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

Json mailboxes() {
    return Json::array({{{"id", 1}, {"address", "demo@orvel.test"}, {"can_send", true}, {"is_primary", true}}});
}

// A draft of 2,000 paragraphs under a quoted message of about 1 MB.
Json largeDraft() {
    Json ops = Json::array();
    for (int i = 0; i < 2000; ++i) {
        ops.push_back({{"insert", "Paragraph " + std::to_string(i) + " of a long message, with a few words to type past.\n"}});
    }
    std::string quoteHtml = "<hr>";
    std::string quoteText;
    while (quoteHtml.size() < 1'000'000) {
        quoteHtml += "<p>An earlier line of the quoted conversation, kept as it came.</p>";
        quoteText += "An earlier line of the quoted conversation, kept as it came.\n";
    }
    return Json{{"mailbox_id", 1}, {"to", "ann@example.org"}, {"subject", "Long"}, {"editor_delta", ops},
                {"quote_html", quoteHtml}, {"quote_text", quoteText}};
}

Json offlineFilesDraft() {
    Json attachments = Json::array();
    for (int i = 0; i < 10; ++i) {
        attachments.push_back({{"filename", "part-" + std::to_string(i) + ".bin"}, {"size", 1'048'576},
                               {"local_bytes", QByteArray(1'048'576, char('a' + i)).toBase64().toStdString()},
                               {"mailbox_id", 1}});
    }
    return Json{{"mailbox_id", 1}, {"to", "ann@example.org"}, {"subject", "Files"},
                {"editor_delta", Json::array({{{"insert", "See the files.\n"}}})}, {"attachments", attachments}};
}

struct Account {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::unique_ptr<Session> session;
    QWidget window;

    Account() {
        static const bool plugged = [] {
            for (SessionPlug plug : mail::stores()) session::plugByDefault(std::move(plug));
            return true;
        }();
        (void)plugged;
        Json me = {{"user", {{"id", 1}, {"name", "Demo"}}}};
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), std::make_shared<MemoryStore>(),
                                            SessionOptions{.clock = &clock});
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(800, 900);
        window.show();
    }
    ~Account() {
        qDeleteAll(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        auto closing = session->close();
        bool done = false;
        auto waiter = [](QCoro::Task<> task, bool &done) -> QCoro::Task<> {
            co_await std::move(task);
            done = true;
        }(std::move(closing), done);
        spin([&] { return done; }, 5000);
    }

    MailCompose *open(Json draft) {
        auto *composer = new MailCompose(*session, {.mailboxes = mailboxes(), .initial = std::move(draft)}, &window);
        composer->setGeometry(0, 0, 760, 880);
        composer->show();
        spin([composer] { return !composer->loading(); });
        return composer;
    }
};

void keystrokes(benchmark::State &state, Json draft) {
    for (auto _ : state) {
        Account account;
        MailCompose *composer = account.open(draft);
        RichTextEditor *editor = composer->editor();
        settle(*account.session);
        const int keys = 40;
        double slowest = 0;
        const double start = threadMs();
        for (int key = 0; key < keys; ++key) {
            const int at = std::max(0, int(editor->document()->characterCount()) / 2);
            QElapsedTimer timer;
            timer.start();
            editor->insertText(at, QStringLiteral("x"));
            slowest = std::max(slowest, double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        settle(*account.session);
        const double total = threadMs() - start;
        state.SetIterationTime(total / 1000);
        state.counters["ms_per_key"] = total / keys;
        state.counters["max_ms"] = slowest;
    }
}

void largeBody(benchmark::State &state) { keystrokes(state, largeDraft()); }
void offlineFiles(benchmark::State &state) { keystrokes(state, offlineFilesDraft()); }

void fiveWindows(benchmark::State &state) {
    for (auto _ : state) {
        Account account;
        const long before = residentKb();
        for (int i = 0; i < 5; ++i) account.open(largeDraft());
        QCoreApplication::processEvents();
        state.counters["rss_mb"] = double(residentKb() - before) / 1024;
    }
}

} // namespace

BENCHMARK(largeBody)->Name("Keystroke/Large")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(offlineFiles)->Name("Keystroke/OfflineFiles")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(3));
BENCHMARK(fiveWindows)->Name("Memory/FiveWindows")->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(1));
