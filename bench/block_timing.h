// Self-timed blocks: each block's time is the fastest of several
// repetitions of the same work, so that a preemption on a shared machine
// does not pass for the module's own cost, while a block that is slow every
// time stays slow.
#pragma once

#include <functional>
#include <vector>

namespace levelhawk_bench {

struct BlockStats {
  double total_ns = 0.0;  // sum over the blocks
  double min_ns = 0.0;
  double mean_ns = 0.0;
  double max_ns = 0.0;
};

// The cost of one reading of the clock, in ns: the mean over many readings
// back to back. Taken off every timed reading.
double TimerOverheadNs();

// The times of a run of blocks over several repetitions.
struct BlockTimes {
  std::vector<double> fastest_block_ns;  // per block, its fastest repetition
  double fastest_total_ns = 0.0;         // the fastest repetition's whole run
};

// Runs `repetitions` times: prepare(), untimed, then block(0) .. block(blocks
// - 1). The clock is read once before the first block and once after each, so
// that the whole run's time is exact even with a coarse clock. The timer's
// overhead is taken off every reading (never below 0).
BlockTimes TimeBlocks(int blocks, int repetitions, const std::function<void()>& prepare,
                      const std::function<void(int)>& block, double overhead_ns);

// The time of one call of work(), the fastest of `repetitions`, with
// prepare() untimed before each.
double FastestCallNs(int repetitions, const std::function<void()>& prepare,
                     const std::function<void()>& work, double overhead_ns);

BlockStats Summarize(const std::vector<double>& block_ns);

}  // namespace levelhawk_bench
