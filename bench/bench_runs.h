#pragma once
// How many times a benchmark runs. The counts a benchmark registers are set in code, where Google
// Benchmark takes them over its command line; the tests' smoke run (bench/smoke sets
// ORVEL_BENCH_SMOKE) only needs each benchmark to run through once, so there every count is the least.

#include <cstdlib>

namespace bench_runs {

inline bool smoke() {
    static const bool on = std::getenv("ORVEL_BENCH_SMOKE") != nullptr;
    return on;
}
inline int iterations(int count) { return smoke() ? 1 : count; }
inline int repetitions(int count) { return smoke() ? 1 : count; }
inline double minTime(double seconds) { return smoke() ? 0.001 : seconds; }

} // namespace bench_runs
