// The mail module's device stores under load, on real SQLite files in a temporary folder:
//  - the offline copy full (500 entries, 8 MiB): a save that evicts the oldest entry, a read, the
//    saved message list of the offline search with what that call holds at its height
//    (call_peak_mib), and the process's peak memory (rss_peak_mib);
//  - a draft holding 10 MB of attachments added offline, typed into: the user-interface thread's
//    time inside one keystroke's update (ui_ms_per_key) and the bytes written per keystroke
//    (bytes_per_key) when keys come faster than the disk.

#include "bench_drive.h"
#include "bench_runs.h"
#include "bench_support.h"
#include "core/account/session.h"
#include "core/mail/mail_composition.h"
#include "core/mail/mail_module.h"
#include "core/mail/offline_mail_store.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {

using bench_support::drive;

using Steady = std::chrono::steady_clock;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 where the file is not there.
double statusMiB(const QByteArray &field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(field + ':')) continue;
        return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts a new peak at the resident size of now (Linux keeps one per process; writing 5 to
// clear_refs resets it), so the growth of one call can be read as statusMiB("VmHWM") - before.
double startPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
    return statusMiB("VmRSS");
}

// Counts the bytes written through it.
class CountingStore final : public Store {
public:
    explicit CountingStore(std::shared_ptr<Store> inner) : _inner(std::move(inner)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return _inner->read(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override {
        bytes += value.toUtf8().size();
        return _inner->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return _inner->remove(std::move(key)); }
    QCoro::Task<QStringList> keys(QString prefix) override { return _inner->keys(std::move(prefix)); }
    QCoro::Task<> clearScope(QString prefix) override { return _inner->clearScope(std::move(prefix)); }
    int64_t bytes = 0;

private:
    std::shared_ptr<Store> _inner;
};

const QString kPrefix = QStringLiteral("orvel:YmVuY2g:1:");

// A list page of 40 rows, about 16 KiB of entry text: 500 of them fill the budget.
Json listPage(int n) {
    Json rows = Json::array();
    for (int row = 0; row < 40; ++row) {
        const int id = n * 40 + row;
        rows.push_back({{"id", id}, {"mailbox_id", 1}, {"folder_id", 11}, {"subject", "Subject of message " + std::to_string(id)},
                        {"snippet", std::string(250, 'x')}, {"from_email", "a@example.org"},
                        {"date", "2024-05-" + std::to_string(10 + id % 20) + "T10:00:00Z"}});
    }
    return {{"messages", std::move(rows)}, {"page", n}};
}

struct FullStore {
    QTemporaryDir dir;
    std::shared_ptr<CacheStore> cache;
    std::unique_ptr<OfflineMailStore> offline;
    bench_support::FrozenClock clock;

    FullStore() {
        auto preferences = drive(PreferencesStore::open(dir.filePath(QStringLiteral("preferences.sqlite3"))));
        cache = drive(CacheStore::open(dir.filePath(QStringLiteral("cache.sqlite3")), preferences));
        offline = std::make_unique<OfflineMailStore>(cache, kPrefix, clock);
        for (int n = 0; n < 520; ++n) drive(offline->save(QStringLiteral("/api/v1/mail/folders/11/messages?page=") + QString::number(n), listPage(n)));
    }
    ~FullStore() {
        drive(offline->close());
        drive(cache->close());
    }
};

void OfflineSaveWithEviction(benchmark::State &state) {
    FullStore store;
    int n = 1000;
    for (auto _ : state) {
        ++n;
        drive(store.offline->save(QStringLiteral("/api/v1/mail/folders/11/messages?page=") + QString::number(n), listPage(n)));
    }
    state.counters["rss_peak_mib"] = peakMiB();
}
BENCHMARK(OfflineSaveWithEviction)->Unit(benchmark::kMillisecond);

void OfflineRead(benchmark::State &state) {
    FullStore store;
    const QString path = QStringLiteral("/api/v1/mail/folders/11/messages?page=510");
    for (auto _ : state) benchmark::DoNotOptimize(drive(store.offline->read(path)));
    state.counters["rss_peak_mib"] = peakMiB();
}
BENCHMARK(OfflineRead)->Unit(benchmark::kMillisecond);

void OfflineSavedMessages(benchmark::State &state) {
    // The first call of the process is measured: later ones find the memory the first left to the
    // allocator and grow the resident size by little.
    static double firstCallGrowth = -1;
    FullStore store;
    for (auto _ : state) {
        const double before = firstCallGrowth < 0 ? startPeak() : 0;
        const Json messages = drive(store.offline->messages());
        if (firstCallGrowth < 0) firstCallGrowth = statusMiB("VmHWM") - before;
        benchmark::DoNotOptimize(messages.size());
    }
    // What one call holds at its height over what the process held before it (the list it
    // returns, 20,000 rows, included), beside the process's peak since it started.
    state.counters["call_peak_mib"] = firstCallGrowth;
    state.counters["rss_peak_mib"] = peakMiB();
}
BENCHMARK(OfflineSavedMessages)->Unit(benchmark::kMillisecond);

// Keystrokes into a draft with 10 MB of offline attachments, 20 per burst, each burst awaited.
void DraftKeystroke(benchmark::State &state) {
    QTemporaryDir dir;
    auto preferences = drive(PreferencesStore::open(dir.filePath(QStringLiteral("preferences.sqlite3"))));
    auto counting = std::make_shared<CountingStore>(preferences);
    bench_support::FrozenClock clock;
    auto client = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"),
                                              ApiClientOptions{.clock = &clock});
    Session session(std::move(client), Json{{"user", {{"id", 1}}}}, counting,
                    SessionOptions{.clock = &clock, .plugs = mail::stores()});
    Json attachments = Json::array();
    for (int file = 0; file < 4; ++file) {
        attachments.push_back({{"filename", "file" + std::to_string(file) + ".bin"}, {"size", 2'500'000},
                               {"local_bytes", QByteArray(2'500'000, char('a' + file)).toBase64().toStdString()},
                               {"mailbox_id", 1}});
    }
    MailComposition composition(session, Json{{"mailbox_id", 1}, {"attachments", attachments}});
    drive(composition.update(Json::object()));
    counting->bytes = 0;
    std::string body;
    int64_t keys = 0;
    double uiMs = 0;
    for (auto _ : state) {
        std::vector<QCoro::Task<>> burst;
        for (int key = 0; key < 20; ++key) {
            body += 'k';
            const auto start = Steady::now();
            burst.push_back(composition.update({{"body", body}}));
            uiMs += std::chrono::duration<double, std::milli>(Steady::now() - start).count();
            ++keys;
        }
        for (auto &task : burst) drive(std::move(task));
    }
    state.counters["ui_ms_per_key"] = uiMs / static_cast<double>(keys);
    state.counters["bytes_per_key"] = static_cast<double>(counting->bytes) / static_cast<double>(keys);
    state.counters["rss_peak_mib"] = peakMiB();
    drive(session.close());
}
BENCHMARK(DraftKeystroke)->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(5));

} // namespace
