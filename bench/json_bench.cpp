// Decoding a large chat message-list reply, and reading values out of records with JsonValues:
// the two JSON paths every screen of the client goes through.

#include "core/base/api.h"
#include "core/base/json.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr size_t kReplyBytes = 5 * 1024 * 1024;
// readValues adds ten reads per message, so this must stay a multiple of ten for its item count to
// be exact: 100,000 reads visit 10,000 messages.
constexpr int kValueReads = 100000;

// Plain ASCII, multi-byte UTF-8, and quotes, a line break and a backslash that JSON has to escape,
// so that bodies exercise more than plain copying.
const char *const kWords[] = {"the",    "meeting",    "moved",       "to",       "three",   "o'clock",
                              "please", "review",     "draft",       "budget",   "ok",      "thanks",
                              "see",    "you",        "there",       "Q3",       "réunion", "确认",
                              "👍",      "\"quoted\"", "line\nbreak", "path\\to", "links:",  "ASAP"};

std::string sentence(std::mt19937 &random, int words) {
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i) out += ' ';
        out += kWords[pick(random)];
    }
    return out;
}

// One message as the chat server sends it: sender, reactions, attachments, mentions, reply link.
Json message(std::mt19937 &random, int64_t id) {
    // Every draw comes from the one shared generator, so adding, removing or reordering a draw
    // changes this message and those that follow.
    std::uniform_int_distribution<int> words(3, 60);
    std::uniform_int_distribution<int> small(0, 3);
    std::uniform_int_distribution<int64_t> user(1, 400);
    const int64_t senderId = user(random);

    Json sender = Json::object();
    sender["id"] = senderId;
    sender["name"] = "Person " + std::to_string(senderId);
    sender["username"] = "person" + std::to_string(senderId);
    sender["avatar_url"] = "https://files.example.test/avatars/" + std::to_string(senderId) + ".png";
    sender["is_bot"] = senderId % 50 == 0;

    Json reactions = Json::array();
    // There are 0 to 3 reactions with 1 to 4 users each. With r = 3 the emoji run 👍, 🎉, 👍, so one
    // can appear twice, and so can a user within a reaction; count is the list's length, repeats
    // included.
    for (int r = small(random); r > 0; --r) {
        Json userIds = Json::array();
        for (int u = small(random) + 1; u > 0; --u)
            userIds.push_back(user(random));
        reactions.push_back({{"emoji", r % 2 ? "👍" : "🎉"}, {"count", userIds.size()}, {"user_ids", userIds}});
    }

    Json attachments = Json::array();
    if (id % 7 == 0) {
        attachments.push_back({{"id", id * 10},
                               {"name", "report-" + std::to_string(id) + ".pdf"},
                               {"mime_type", "application/pdf"},
                               {"size", 12345 + id},
                               {"url", "/api/v1/files/" + std::to_string(id * 10) + "/download"},
                               {"width", nullptr},
                               {"height", nullptr}});
    }

    Json out = Json::object();
    out["id"] = id;
    out["conversation_id"] = 42;
    out["type"] = "text";
    out["body"] = sentence(random, words(random));
    out["sender"] = std::move(sender);
    // id % 50 plus 10 stays within 10 to 59, so the minutes have two digits without padding: id 49
    // gives 59, id 50 gives 10.
    out["created_at"] = "2024-05-17T09:" + std::to_string(10 + id % 50) + ":00.000000Z";
    out["updated_at"] = "2024-05-17T09:" + std::to_string(10 + id % 50) + ":00.000000Z";
    out["edited"] = id % 11 == 0;
    // pinned is a number while edited is a boolean, and reply_to_id below is text or null: id 5
    // gives "2". readValues relies on this mix to reach the conversions.
    out["pinned"] = id % 97 == 0 ? Json(1) : Json(0);
    out["reply_to_id"] = id % 5 == 0 ? Json(std::to_string(id - 3)) : Json(nullptr);
    out["mentions"] = id % 9 == 0 ? Json::array({senderId}) : Json::array();
    out["reactions"] = std::move(reactions);
    out["attachments"] = std::move(attachments);
    out["amount"] = id % 13 == 0 ? Json(12.5) : Json(nullptr);
    return out;
}

// A {"data": [...], "meta": {...}} reply of about five MB, always the same.
const std::string &messageListReply() {
    // Built on first use and then shared by the benchmarks here. The seed is fixed, but the
    // standard leaves the distributions' algorithm open, so the text can differ between standard
    // libraries.
    static const std::string text = [] {
        std::mt19937 random(7);
        Json data = Json::array();
        size_t bytes = 0;
        for (int64_t id = 1; bytes < kReplyBytes; ++id) {
            Json next = message(random, id);
            // Each message is dumped once just to learn its size, plus one for the comma between
            // array items. The message that passes the limit is kept, so the reply ends a little
            // above 5 MB.
            bytes += json::dump(next).size() + 1;
            data.push_back(std::move(next));
        }
        Json reply = Json::object();
        // data.size() has to be read before data is moved from on the next line.
        reply["meta"] = {{"has_more", true}, {"next_cursor", "c2"}, {"count", data.size()}};
        reply["data"] = std::move(data);
        return json::dump(reply);
    }();
    return text;
}

void decodeMessageList(benchmark::State &state) {
    const std::string &text = messageListReply();
    size_t messages = 0;
    for (auto _ : state) {
        auto reply = json::decode(text);
        // SkipWithError ends the loop but not the current pass, so the lines below still have to
        // cope with an empty reply.
        if (!reply) state.SkipWithError("the reply did not decode");
        messages = reply ? (*reply)["data"].size() : 0;
        benchmark::DoNotOptimize(reply);
        // Freeing the document is measured on its own below.
        state.PauseTiming();
        reply.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["reply_MB"] = double(text.size()) / (1024 * 1024);
    state.counters["messages"] = double(messages);
}
BENCHMARK(decodeMessageList)->Unit(benchmark::kMillisecond);

// What freeing the decoded reply costs, paid wherever the last reference to it goes.
void freeMessageList(benchmark::State &state) {
    const std::string &text = messageListReply();
    for (auto _ : state) {
        state.PauseTiming();
        auto reply = std::make_unique<Json>(json::decode(text).value_or(Json()));
        state.ResumeTiming();
        reply.reset();
    }
}
BENCHMARK(freeMessageList)->Unit(benchmark::kMillisecond);

// The same reply with a few invalid UTF-8 bytes at the start of message bodies, which sends
// decoding through the repair path.
void decodeMessageListWithInvalidUtf8(benchmark::State &state) {
    const std::string_view reply = messageListReply();
    // Matches only while json::dump writes no space around the colon.
    const std::string_view bodyStart = "\"body\":\"";
    std::string text;
    size_t copied = 0;
    for (size_t at = reply.size() / 4; at < reply.size(); at += reply.size() / 4) {
        // Searching from the later of at and copied keeps a match from falling in text already
        // copied, which would make end - copied wrap around.
        const size_t found = reply.find(bodyStart, std::max(at, copied));
        if (found == std::string_view::npos) break;
        const size_t end = found + bodyStart.size();
        // 0xFF occurs nowhere in valid UTF-8. Placed just after the opening quote, it spoils the
        // text but leaves the JSON structure whole.
        text.append(reply.substr(copied, end - copied)).append("\xff");
        copied = end;
    }
    text.append(reply.substr(copied));
    for (auto _ : state) {
        // Here the document is freed at the end of each pass with the clock running, so the figure
        // includes that cost, unlike decodeMessageList.
        auto reply = json::decode(text);
        if (!reply) state.SkipWithError("the repaired reply did not decode");
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(decodeMessageListWithInvalidUtf8)->Unit(benchmark::kMillisecond);

// 100,000 reads spread over the messages of the reply, the way a list view builds its rows:
// texts, numbers (some given as text), flags (some given as 0/1), and a missing key.
void readValues(benchmark::State &state) {
    const Json reply = *json::decode(messageListReply());
    const Json &messages = reply["data"];
    for (auto _ : state) {
        int64_t sum = 0;
        size_t chars = 0;
        int reads = 0;
        for (size_t i = 0; reads < kValueReads; i = (i + 1) % messages.size()) {
            const JsonValues values(messages[i]);
            sum += values.number("id");
            chars += values.text("body").size();
            sum += values.flag("edited");
            chars += values.text("created_at").size();
            sum += values.number("reply_to_id");
            sum += values.flag("pinned");
            chars += values.text("type").size();
            sum += values.number("missing");
            chars += values.text("amount").size();
            const Json &sender = values.value("sender");
            chars += JsonValues(sender).text("name").size();
            // Ten counts the text, number and flag reads, the sender's name among them; fetching
            // the sender object itself is not counted.
            reads += 10;
        }
        // The sums exist so that the compiler can't drop reads whose results nothing else uses.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValueReads);
}
BENCHMARK(readValues)->Unit(benchmark::kMillisecond);

} // namespace
