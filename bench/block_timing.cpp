/*
 * Times callbacks with a steady clock and keeps the minimum over repetitions. The caller measures
 * the timer's overhead first and passes it to the timing functions, which subtract it from what
 * they read. The resulting per-block times can then be condensed into total, min, mean and max.
 */
#include "block_timing.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace levelhawk_bench {

namespace {

using Clock = std::chrono::steady_clock;

double Nanoseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::nano>(to - from).count();
}

}  // namespace

double TimerOverheadNs() {
  // The mean over a long run of readings, so that a clock coarser than one
  // reading (100 ns under Wine) still gives the right figure.
  constexpr int kReadings = 100000;
  double best = std::numeric_limits<double>::infinity();
  for (int trial = 0; trial < 5; ++trial) {
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    for (int k = 0; k < kReadings; ++k) last = Clock::now();
    // The last reading minus the start spans all kReadings calls, so 2,500,000 ns gives 25 ns per
    // reading.
    best = std::min(best, Nanoseconds(start, last) / kReadings);
  }
  return best;
}

BlockTimes TimeBlocks(int blocks, int repetitions, const std::function<void()>& prepare,
                      const std::function<void(int)>& block, double overhead_ns, bool whole_runs) {
  BlockTimes times;
  times.fastest_block_ns.assign(static_cast<size_t>(blocks),
                                std::numeric_limits<double>::infinity());
  // Infinity lets the first repetition win the minimum; with no repetitions it stays in the
  // result.
  times.fastest_total_ns = std::numeric_limits<double>::infinity();
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    prepare();
    const Clock::time_point start = Clock::now();
    Clock::time_point previous = start;
    for (int k = 0; k < blocks; ++k) {
      block(k);
      const Clock::time_point now = Clock::now();
      double& fastest = times.fastest_block_ns[static_cast<size_t>(k)];
      // With an overhead of 25 ns, a 20 ns interval counts as 0, not -5.
      fastest = std::min(fastest, std::max(0.0, Nanoseconds(previous, now) - overhead_ns));
      // One reading ends this block and starts the next, so each block carries a single overhead.
      previous = now;
    }
    if (!whole_runs) {
      // The span holds one reading per block: 1000 ns over 8 blocks at 25 ns each leaves 800.
      const double total = Nanoseconds(start, previous) - overhead_ns * blocks;
      times.fastest_total_ns = std::min(times.fastest_total_ns, std::max(0.0, total));
    }
  }
  for (int repetition = 0; whole_runs && repetition < repetitions; ++repetition) {
    prepare();
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < blocks; ++k) block(k);
    // No readings fall between the blocks here, so the overhead comes off once.
    const double total = Nanoseconds(start, Clock::now()) - overhead_ns;
    times.fastest_total_ns = std::min(times.fastest_total_ns, std::max(0.0, total));
  }
  return times;
}

double FastestCallNs(int repetitions, const std::function<void()>& prepare,
                     const std::function<void()>& work, double overhead_ns) {
  double best = std::numeric_limits<double>::infinity();
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    prepare();
    const Clock::time_point start = Clock::now();
    work();
    const Clock::time_point end = Clock::now();
    best = std::min(best, std::max(0.0, Nanoseconds(start, end) - overhead_ns));
  }
  return best;
}

BlockStats Summarize(const std::vector<double>& block_ns) {
  BlockStats stats;
  if (block_ns.empty()) return stats;
  // Seeded from the first block, since a minimum starting at the default 0 would stay there for
  // positive times.
  stats.min_ns = block_ns.front();
  stats.max_ns = block_ns.front();
  for (double ns : block_ns) {
    stats.total_ns += ns;
    stats.min_ns = std::min(stats.min_ns, ns);
    stats.max_ns = std::max(stats.max_ns, ns);
  }
  stats.mean_ns = stats.total_ns / static_cast<double>(block_ns.size());
  return stats;
}

}  // namespace levelhawk_bench
