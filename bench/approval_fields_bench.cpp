// Which fields of a server-described form show, recomputed for every field after one answer
// changed (what the approver's preparation does on each keystroke): 300 fields whose conditions
// chain, each on the one before it, mixing every operator and "any" with "all". The budget is one
// frame (16 ms) per keystroke. A field set without conditions is the baseline.

// The field rule is the approvals module's alone.
// Bench links: orvel_module_approvals

#include "core/approvals/approval_preparation.h"
#include "core/base/json.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string keyOf(int index) {
    std::string key = "f";
    key += std::to_string(index);
    return key;
}

// Field i shows under a condition on field i - 1 (and, every third field, also on field i - 2).
Json fields(int count, bool conditions) {
    static const char *const ops[] = {"is_filled", "equals", "not_equals", "greater_than", "less_than", "is_empty"};
    Json made = Json::array();
    for (int i = 0; i < count; ++i) {
        Json field = {{"key", keyOf(i)}, {"type", i % 4 == 0 ? "number" : "text"}, {"editable", true}};
        if (conditions && i > 0) {
            const char *op = ops[i % std::size(ops)];
            Json value = i % 4 == 1 ? Json(std::to_string(i)) : Json(i);
            Json list = Json::array({{{"field_key", keyOf(i - 1)}, {"operator", op}, {"value", value}}});
            if (i > 1 && i % 3 == 0)
                list.push_back({{"field_key", keyOf(i - 2)}, {"operator", "equals"}, {"value", Json::array({"a", "b", i})}});
            field["conditional_logic"] = {{"match", i % 2 ? "any" : "all"}, {"conditions", std::move(list)}};
        }
        made.push_back(std::move(field));
    }
    return made;
}

Json answers(int count) {
    Json made = Json::object();
    for (int i = 0; i < count; ++i) made[keyOf(i)] = i % 4 == 0 ? Json(i * 2) : Json(std::to_string(i * 3));
    return made;
}

void keystroke(benchmark::State &state, bool conditions) {
    const int count = int(state.range(0));
    const Json form = fields(count, conditions);
    Json current = answers(count);
    std::string typed = "1";
    int shown = 0;
    for (auto _ : state) {
        // One more digit in the middle field, then every field's visibility again.
        typed += char('0' + typed.size() % 10);
        current[keyOf(count / 2)] = typed;
        shown = 0;
        for (const Json &field : form) shown += approval_preparation::approvalFieldVisible(field, current) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
        if (typed.size() > 12) typed = "1";
    }
    state.counters["shown"] = shown;
}

void chainedConditions(benchmark::State &state) { keystroke(state, true); }
void withoutConditions(benchmark::State &state) { keystroke(state, false); }

} // namespace

BENCHMARK(chainedConditions)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(withoutConditions)->Arg(300)->Unit(benchmark::kMicrosecond);
