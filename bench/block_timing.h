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
  // The fastest whole run, timed apart, with no reading between its blocks.
  double fastest_total_ns = 0.0;
};

// Runs `repetitions` times: prepare(), untimed, then block(0) .. block(blocks
// - 1), with the clock read before the first block and after each, the
// timer's overhead taken off every reading (never below 0). Then, with
// `whole_runs`, as many runs again timed only as a whole: a short block's
// time is then not at the mercy of how well the overhead is known (a loaded
// machine, Wine's clock). Without it (for work that prepare() cannot
// repeat), the whole run is the sum of the readings.
BlockTimes TimeBlocks(int blocks, int repetitions, const std::function<void()>& prepare,
                      const std::function<void(int)>& block, double overhead_ns,
                      bool whole_runs = true);

// The time of one call of work(), the fastest of `repetitions`, with
// prepare() untimed before each.
double FastestCallNs(int repetitions, const std::function<void()>& prepare,
                     const std::function<void()>& work, double overhead_ns);

BlockStats Summarize(const std::vector<double>& block_ns);

}  // namespace levelhawk_bench
