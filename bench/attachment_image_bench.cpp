// Scrolling a conversation of 500 messages with one picture each (1600 × 1200 JPEGs served by the
// fake workspace over loopback: half are the workspace's token-protected chat attachments, fetched
// as bytes, half public addresses fetched as plain pictures), shown in the chat's message list
// with the message rows on the offscreen platform. The list scrolls from the newest message to the
// oldest in steps of 120 px, one step every 16 ms, while the pictures arrive; then it waits until
// every fetch has ended.
//
// Counters:
//  - longest_stall_ms: the longest single event the UI thread handled (a paint, a decoded picture
//    arriving, a reply read) while scrolling and loading: what the user feels as a stall;
//  - mean_step_ms: the time from a scroll step to its paint;
//  - peak_decoded_mb and bound_mb: the decoded-picture memory at its highest, against its bound;
//  - fetched: pictures fetched (each once per decode width, unless the bound let it go);
//  - layouts: rows laid out (a picture arriving must not lay its row out again).
// Built with the tests (ORVEL_TESTS): it uses their fake workspace server.

#include "bench_runs.h"
#include "timing_application.h"
#include "core/account/session.h"
#include "core/net/api_client.h"
#include "widget_bench.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "features/chat/chat_message_delegate.h"
#include "memory_store.h"
#include "ui/network_image.h"
#include "ui/stable_message_list.h"
#include "ui/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kMessages = 500;

QByteArray photo(int seed) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 200));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 97 + seed * 13) % 1500, (i * 53 + seed * 29) % 1100, 100, 100), QColor::fromHsv(i * 9, 200, 230));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

class CountingTile : public ChatMessageDelegate {
public:
    using ChatMessageDelegate::ChatMessageDelegate;
    std::shared_ptr<const MessageRowLayout> layout(const QModelIndex &index, int width, const QWidget *view) const override {
        ++layouts;
        return ChatMessageDelegate::layout(index, width, view);
    }
    mutable int layouts = 0;
};

struct Conversation {
    FakeWorkspaceServer server;
    FakeClock clock;
    std::unique_ptr<Session> session;
    QStandardItemModel model;
    Json messages = Json::array();
    QWidget window;
    StableMessageList *list = nullptr;
    CountingTile *tile = nullptr;
    int fetched = 0;

    Conversation() {
        QList<QByteArray> photos;
        for (int i = 0; i < 8; ++i) photos.append(photo(i));
        server.route("GET", QStringLiteral("/api/v1/chat/attachments/*"), [this, photos](const FakeRequest &request) {
            ++fetched;
            return FakeReply::text(photos[request.path.section(u'/', -1).toInt() % photos.size()], 200, "image/jpeg");
        });
        server.route("GET", QStringLiteral("/media/public/*"), [this, photos](const FakeRequest &request) {
            ++fetched;
            return FakeReply::text(photos[request.path.section(u'/', -1).section(u'.', 0, 0).toInt() % photos.size()], 200,
                                   "image/jpeg");
        });
        for (int i = 0; i < kMessages; ++i) {
            const int id = i + 1;
            const bool guarded = i % 2 == 0;
            const std::string url = guarded ? "/api/v1/chat/attachments/" + std::to_string(id)
                                            : "/media/public/" + std::to_string(id) + ".jpg";
            messages.push_back({{"id", id},
                                {"author", {{"id", 2 + i % 3}, {"name", "Lina Park"}}},
                                {"created_at", "2026-12-15T09:00:00Z"},
                                {"body", i % 5 == 0 ? "From the site visit" : ""},
                                {"attachments", Json::array({{{"id", guarded ? id : 0},
                                                              {"url", url},
                                                              {"original_name", "photo-" + std::to_string(id) + ".jpg"},
                                                              {"mime_type", "image/jpeg"},
                                                              {"width", 1600},
                                                              {"height", 1200}}})}});
            auto *item = new QStandardItem;
            item->setData(QStringLiteral("m%1").arg(id), AnchoredMessageList::Roles{}.key);
            item->setData(1, AnchoredMessageList::Roles{}.revision);
            model.appendRow(item);
        }
        Json me = {{"user", {{"id", 1}, {"name", "Demo User"}}}};
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        session = std::make_unique<Session>(std::move(client), std::move(me), std::make_shared<MemoryStore>(),
                                            SessionOptions{.clock = &clock});
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(480, 720);
        tile = new CountingTile(&window);
        tile->setMessageSource([this](int row) -> const Json * {
            return row >= 0 && row < int(messages.size()) ? &messages[size_t(row)] : nullptr;
        });
        tile->setModel(&model, AnchoredMessageList::Roles{}.key);
        ChatMessageDelegate::Context context;
        context.userId = 1;
        context.workspace = session->client().base();
        tile->setContext(context);
        tile->setSession(session.get());
        list = new StableMessageList(&window);
        list->setModel(&model);
        list->setDelegate(tile);
        list->setGeometry(0, 0, 480, 720);
        window.show();
    }
    ~Conversation() {
        window.hide();
        delete list;
        if (session) {
            bool done = false;
            auto waiter = [](QCoro::Task<> task, bool &done) -> QCoro::Task<> {
                co_await std::move(task);
                done = true;
            }(session->close(), done);
            spin([&] { return done; }, 5000);
        }
    }
};

void scrollImages(benchmark::State &state) {
    NetworkImageCache &cache = NetworkImageCache::instance();
    double longest = 0;
    double stepTotal = 0;
    int steps = 0;
    double peak = 0;
    int fetched = 0;
    int layouts = 0;
    for (auto _ : state) {
        cache.clear();
        Conversation conversation;
        spin([&] { return conversation.list->hasPosition(); });
        widget_bench::settle();
        // Counting starts with the first screen shown.
        timingApp()->longestNs = 0;
        timingApp()->measuring = true;
        const int layoutsBefore = conversation.tile->layouts;
        widget_bench::PaintCounter painted(conversation.list->viewport());
        QElapsedTimer total;
        total.start();
        while (conversation.list->distanceToTop() > 0 && total.elapsed() < 120'000) {
            QElapsedTimer step;
            step.start();
            const int before = painted.paints;
            conversation.list->jumpTo(conversation.list->position() + 120);
            widget_bench::untilPainted(painted, before);
            stepTotal += double(step.nsecsElapsed()) / 1e6;
            ++steps;
            // The rest of a 60 Hz frame: pictures arrive meanwhile.
            while (step.elapsed() < 16) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        // The fetches still under way end.
        int last = -1;
        spin([&] {
            if (conversation.fetched != last) {
                last = conversation.fetched;
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            return conversation.fetched == last;
        });
        timingApp()->measuring = false;
        longest = std::max(longest, double(timingApp()->longestNs) / 1e6);
        peak = std::max(peak, double(cache.peakBytes()));
        fetched = conversation.fetched;
        layouts = conversation.tile->layouts - layoutsBefore;
        state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["mean_step_ms"] = steps ? stepTotal / steps : 0;
    state.counters["peak_decoded_mb"] = peak / (1024.0 * 1024.0);
    state.counters["bound_mb"] = double(cache.maxBytes()) / (1024.0 * 1024.0);
    state.counters["fetched"] = fetched;
    state.counters["layouts"] = layouts;
    state.counters["messages"] = kMessages;
}
BENCHMARK(scrollImages)->Name("ScrollImages/500")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(2));

} // namespace

int main(int argc, char **argv) { return runTimedBenchmarks(argc, argv); }
