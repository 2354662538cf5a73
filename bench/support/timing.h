#pragma once
// The clock the benchmarks time with, and its durations as milliseconds.
#include <chrono>

namespace lumo::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace lumo::bench
