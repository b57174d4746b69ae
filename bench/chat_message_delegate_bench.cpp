// Message rows with the full tile: what one row of each kind costs to lay out and to paint (the
// list lays a row out once per width and revision, then paints it on every frame), and the frame
// time of scrolling 10,000 messages in the chat's anchored list with the tile beside the same
// scroll with the plain-text rows.
//
// Times are wall-clock per iteration (manual time): microseconds per row for layout and paint,
// milliseconds per frame for the scroll (one frame: a 300 px scroll and the paint it causes).

#include "bench_runs.h"
#include "widget_bench.h"
#include "core/chat/message_model.h"
#include "features/chat/chat_message_delegate.h"
#include "features/chat/plain_message_rows.h"
#include "ui/stable_message_list.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

// The start is 08:00 local time, converted to UTC, so the text depends on the machine's time zone.
// Minute 10 is 08:10 local; minute 10,000, the last of the long history, falls almost seven days
// later.
QString isoAt(int minute) {
    return QDateTime(QDate(2026, 12, 1), QTime(8, 0)).addSecs(qint64(minute) * 60).toUTC().toString(Qt::ISODate);
}

// Ids start at 1, because the name is picked by (id - 1) % 4: id 4 is Lina Park and id 5 is Demo
// User again.
Json person(int64_t id) {
    static const char *names[] = {"Demo User", "Sam Rivera", "Alex Chen", "Lina Park"};
    return {{"id", id}, {"name", names[(id - 1) % 4]}, {"avatar_url", ""}};
}

// One message of a kind, by name; the kinds of the per-row benchmarks.
Json kindMessage(const std::string &kind, int64_t id) {
    // The author is person 2 or 3, never person 1, who is the reader in benchContext(). The
    // per-row benchmarks pass id 10, which gives 2 + 0, Sam Rivera. A kind that no branch below
    // knows keeps just these three fields.
    Json m = {{"id", id}, {"author", person(2 + id % 2)}, {"created_at", isoAt(int(id)).toStdString()}};
    if (kind == "text") {
        m["body"] = "Short message with a [link](https://team.example/x) and **bold** words.";
    } else if (kind == "markdown") {
        m["body"] = "## Plan\n\n- first item\n- second with `code`\n\n> a quote\n\n| a | b |\n|---|---|\n| 1 | 2 |";
    } else if (kind == "code") {
        m["body"] = "```python\ndef f(x):\n    return x * 2\n\nprint(f(21))\n```";
    } else if (kind == "long_text") {
        // Forty sentences joined without a line break make one paragraph of about 2,300
        // characters, so the cost is that of wrapping and not of many blocks.
        QString body;
        for (int i = 0; i < 40; ++i) body += QStringLiteral("A longer paragraph line %1 that wraps on a narrow column. ").arg(i);
        m["body"] = body.toStdString();
    } else if (kind == "system") {
        m["type"] = "system";
        m["body"] = "Sam Rivera added Lina Park";
    } else if (kind == "call") {
        m["type"] = "call";
        m["call"] = {{"answered", true}, {"duration_seconds", 125}};
    } else if (kind == "sticker") {
        m["sticker"] = {{"url", "/stickers/wave.png"}};
    } else if (kind == "poll") {
        m["poll"] = {{"id", 1}, {"question", "Lunch?"},
                     {"options", Json::array({{{"id", 1}, {"body", "Pizza"}, {"vote_count", 3}}, {{"id", 2}, {"body", "Salad"}}})}};
    } else if (kind == "attachments") {
        m["attachments"] = Json::array({{{"original_name", "Report.pdf"}, {"size", 120000}}, {{"original_name", "Sheet.xlsx"}, {"size", 5400}}});
    } else if (kind == "quote") {
        m["body"] = "Agreed.";
        m["quoted"] = {{"author", person(1)}, {"body", "Shall we ship on Friday?"}};
    } else if (kind == "link_preview") {
        m["body"] = "https://news.example/a";
        m["link_preview"] = {{"url", "https://news.example/a"}, {"site_name", "News"}, {"title", "A story"}, {"description", "What happened."}};
    } else if (kind == "must_read") {
        m["body"] = "Please read";
        m["is_urgent"] = true;
    } else if (kind == "deleted") {
        m["deleted"] = true;
    }
    return m;
}

const std::vector<std::string> &kinds() {
    static const std::vector<std::string> all{"text", "markdown", "code", "long_text", "system", "call", "sticker", "poll",
                                              "attachments", "quote", "link_preview", "must_read", "deleted"};
    return all;
}

ChatMessageDelegate::Context benchContext(bool compact) {
    ChatMessageDelegate::Context context;
    // Matches person(1), so the messages that history() gives to that person are the reader's own.
    context.userId = 1;
    context.workspace = QStringLiteral("https://team.example");
    context.canPost = true;
    context.member = true;
    context.compact = compact;
    return context;
}

// One row of a kind laid out (every iteration anew, as for a row never seen) and painted.
void rowCost(benchmark::State &state, const std::string &kind, bool compact, bool paint) {
    MessageModel model;
    Json list = Json::array({kindMessage(kind, 10)});
    model.setMessages(list);
    ChatMessageDelegate tile;
    // The tile reads messages through a reference to the model, so the model is declared first and
    // outlives it.
    tile.setMessageSource([&model](int row) { return &model.message(row); });
    tile.setModel(&model);
    tile.setContext(benchContext(compact));
    QWidget view;
    view.resize(720, 600);
    QImage canvas(720, 1200, QImage::Format_ARGB32_Premultiplied);
    const QModelIndex index = model.index(0, 0);
    // 688 is the 720 px view less 16 px on each side, and the paint rectangle below starts at x =
    // 16 to match. This layout is made before the loop: the paint runs reuse it throughout, while
    // the layout runs replace it on each pass.
    auto laid = tile.layout(index, 688, &view);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (paint) {
            // The painter's scope closes before the timer is read, so beginning and ending the
            // painting on the image are part of the measured time.
            QPainter painter(&canvas);
            MessageRowPaintContext context;
            context.index = index;
            context.rect = QRect(16, 0, 688, laid->height());
            context.view = &view;
            laid->paint(painter, context);
        } else {
            laid = tile.layout(index, 688, &view);
            benchmark::DoNotOptimize(laid->height());
        }
        // The benchmarks are registered with UseManualTime(), so this value, in seconds, is what
        // gets reported.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["height"] = laid->height();
}

// 10,000 messages of the usual mix: mostly text, some Markdown, quotes, attachments, code.
Json history(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json m;
        // Of every 20 messages, 15 are plain text and five kinds have one each: in 10,000 messages
        // that is 7,500 texts and 500 of each other kind. Ids are i + 1, so they start at 1.
        switch (i % 20) {
        case 3: m = kindMessage("quote", i + 1); break;
        case 7: m = kindMessage("attachments", i + 1); break;
        case 11: m = kindMessage("markdown", i + 1); break;
        case 13: m = kindMessage("link_preview", i + 1); break;
        case 17: m = kindMessage("code", i + 1); break;
        default:
            m = kindMessage("text", i + 1);
            // Replaces the body with its link and bold words by a numbered plain line, so no two
            // text rows hold the same string.
            m["body"] = QStringLiteral("Message %1: a line of chat that is about this long, sometimes longer.").arg(i + 1).toStdString();
            break;
        }
        // Overrides the author from kindMessage() so that people write in runs of three: i = 0 to
        // 2 is person 1, 3 to 5 is person 2, and 12 to 14 is person 1 again.
        m["author"] = person(1 + (i / 3) % 4);
        list.push_back(std::move(m));
    }
    return list;
}

struct ScrollWindow {
    QWidget window;
    // Owned by the window, which becomes its parent when the layout takes it in.
    StableMessageList *list = nullptr;
    MessageModel model;
    std::unique_ptr<MessageRowDelegate> delegate;

    ScrollWindow(bool tiles, bool compact) {
        window.resize(720, 900);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        list = new StableMessageList;
        layout->addWidget(list);
        model.setMessages(history(10'000));
        if (tiles) {
            auto tile = std::make_unique<ChatMessageDelegate>();
            // Captures this, so the struct has to stay at the address where it was built.
            tile->setMessageSource([this](int row) { return &model.message(row); });
            tile->setModel(&model);
            tile->setContext(benchContext(compact));
            delegate = std::move(tile);
        } else {
            delegate = std::make_unique<PlainMessageRows>(PlainMessageRows::Options{.compact = compact}, nullptr);
        }
        list->setModel(&model);
        list->setDelegate(delegate.get());
    }
};

void scrollFrames(benchmark::State &state, bool tiles, bool compact) {
    ScrollWindow window(tiles, compact);
    // Attached before the window is shown, so that the first paint is counted and the wait below
    // can see it.
    widget_bench::PaintCounter painted(window.list->viewport());
    window.window.show();
    widget_bench::untilPainted(painted, 0);
    widget_bench::settle();
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int before = painted.paints;
        // A 300 px step in a 900 px window leaves about two thirds of the previous frame in view.
        // On reaching the far end the scroll starts over from minExtent(), so every iteration
        // still has somewhere to move.
        double next = window.list->position() + 300;
        if (next >= window.list->maxExtent()) next = window.list->minExtent();
        window.list->jumpTo(next);
        // Paints at once instead of waiting for a scheduled update, which puts the frame's
        // painting inside the timed span.
        window.list->viewport()->repaint();
        widget_bench::untilPainted(painted, before);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // The reported time is an average, in which one slow frame would disappear, so the slowest
        // is kept apart.
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
    // Read once after the loop with nothing subtracted, so it isn't a count for the measured
    // frames alone.
    state.counters["layouts"] = window.list->layoutsMade();
}

} // namespace

// The two flags are compact and paint, giving three benchmarks per kind; painting is measured for
// bubbles only. The argument becomes both part of the benchmark's name and the string compared in
// kindMessage(), so a misspelt kind still compiles but measures a message without content.
#define TILE_ROW_BENCH(kind)                                                                                          \
    BENCHMARK_CAPTURE(rowCost, layout_bubbles_##kind, #kind, false, false)->UseManualTime()->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(rowCost, layout_compact_##kind, #kind, true, false)->UseManualTime()->Unit(benchmark::kMicrosecond);  \
    BENCHMARK_CAPTURE(rowCost, paint_bubbles_##kind, #kind, false, true)->UseManualTime()->Unit(benchmark::kMicrosecond);

TILE_ROW_BENCH(text)
TILE_ROW_BENCH(markdown)
TILE_ROW_BENCH(code)
TILE_ROW_BENCH(long_text)
TILE_ROW_BENCH(system)
TILE_ROW_BENCH(call)
TILE_ROW_BENCH(sticker)
TILE_ROW_BENCH(poll)
TILE_ROW_BENCH(attachments)
TILE_ROW_BENCH(quote)
TILE_ROW_BENCH(link_preview)
TILE_ROW_BENCH(must_read)
TILE_ROW_BENCH(deleted)

BENCHMARK_CAPTURE(scrollFrames, plain_rows_10000, false, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(400));
// The flags are tiles and compact. All three scroll benchmarks ask for the same number of
// iterations, because each frame continues from the last position and equal counts keep the number
// of steps comparable.
BENCHMARK_CAPTURE(scrollFrames, tiles_bubbles_10000, true, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(400));
BENCHMARK_CAPTURE(scrollFrames, tiles_compact_10000, true, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_runs::iterations(400));
