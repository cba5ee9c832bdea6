// The averaging measures' bulk runs in the follower's fast way: a stretch
// of running updates, with no full pass and no fold starting in it, made
// as one chain of sums (sum_chain_kernels.h), then its levels and its gate
// over the whole stretch.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "average_measure.h"
#include "bulk_gate.h"
#include "follower_state.h"
#include "quiet_span.h"
#include "run_pins.h"
#include "sum_chain_kernels.h"
#include "window_measures.h"

namespace levelhawk {

class AverageRuns {
 public:
  AverageRuns(PassFolds& folds, bool squares, int16_t mode)
      : m_folds(folds), m_squares(squares), m_mode(mode) {}

  // Samples i .. of the fast way, whose length pins repeat, while the sum
  // is valid and the count stays below the interval: the per-sample step's
  // results for as many of them as the stretch takes. Gives the number
  // done, 0 when it does none.
  __attribute__((noinline)) int32_t Stretch(FollowerState& state, float* ring, const RunPins& pins,
                                            int32_t i, int32_t frames) {
    WindowState& ring_state = state.window;
    const int32_t window = ring_state.window;
    if (!state.average.valid || state.rescan_count >= kFullPassInterval - 1) return 0;
    int32_t most = frames - i < kBatch ? frames - i : kBatch;
    // The sample whose count reaches the interval makes a full pass.
    const int32_t before_pass = static_cast<int32_t>(kFullPassInterval - 1 - state.rescan_count);
    if (most > before_pass) most = before_pass;
    most = m_folds.QuietArrivals(ring_state.written, window, most);
    if (most < kFewest) return 0;
    // No sample is louder than infinity: the span ends only at the pins.
    const int32_t n = QuietSpan(pins.in + i, pins.width_pin + i, pins.nopump_pin + i, most,
                                std::numeric_limits<float>::infinity(), ring_state.steady_width_pin,
                                ring_state.steady_nopump_pin);
    if (n < kFewest) return 0;

    const int32_t slot = ring_state.write_pos;
    const float* in = pins.in + i;
    // Sample k's leaving sample is stream position k of the window before
    // the stretch, the ring's for k < W and the stretch's own after that;
    // its Preroll is position k + 1.
    alignas(16) float leaving[kBatch];
    const int32_t from_ring = n < window ? n : window;
    CopyFromRing(ring, window, slot, leaving, from_ring);
    if (n > window) CopyOwn(in, leaving + window, n - window);
    float* preroll = pins.preroll + i;
    const int32_t preroll_from_ring = n < window - 1 ? n : window - 1;
    CopyFromRing(ring, window, slot + 1 < window ? slot + 1 : 0, preroll, preroll_from_ring);
    CopyOwn(in, preroll + preroll_from_ring, n - preroll_from_ring);

    alignas(16) float sums[kBatch];
    RunningSums(state.average.sum, in, leaving, n, m_squares, sums);
    alignas(16) double levels[kBatch];
    AverageLevels(sums, n, window, m_squares, levels);

    // The ring keeps the window's newest samples.
    const int32_t kept = n < window ? n : window;
    const int32_t first_kept = n - kept;
    int32_t kept_slot = slot + first_kept % window;
    if (kept_slot >= window) kept_slot -= window;
    CopyToRing(in + first_kept, ring, window, kept_slot, kept);
    ring_state.written += n;
    ring_state.write_pos = static_cast<int32_t>((static_cast<int64_t>(slot) + n) % window);
    m_folds.ArriveRun(WindowView{ring, window, ring_state.write_pos, ring_state.written}, n);
    if (state.peak.position >= 0) {
      state.peak.position = state.peak.position - n >= -1 ? state.peak.position - n : -1;
    }
    state.rescan_count += static_cast<uint32_t>(n);
    state.average.sum = sums[n - 1];
    LevelsGate(state.gate, levels, pins.denoise + i, pins.output + i, n, window, ring_state.hold,
               m_mode);
    return n;
  }

 private:
  static constexpr int32_t kBatch = 256;
  static constexpr int32_t kFewest = 8;

  static void CopyOwn(const float* from, float* to, int32_t n) {
    if (n > 0) std::memcpy(to, from, sizeof(float) * static_cast<size_t>(n));
  }
  // samples[0 .. n) from the ring's slots from `slot` on, around its end;
  // n <= window.
  static void CopyFromRing(const float* ring, int32_t window, int32_t slot, float* samples,
                           int32_t n) {
    if (n <= 0) return;
    const int32_t first = window - slot < n ? window - slot : n;
    std::memcpy(samples, ring + slot, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(samples + first, ring, sizeof(float) * static_cast<size_t>(n - first));
  }
  static void CopyToRing(const float* samples, float* ring, int32_t window, int32_t slot,
                         int32_t n) {
    const int32_t first = window - slot < n ? window - slot : n;
    std::memcpy(ring + slot, samples, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(ring, samples + first, sizeof(float) * static_cast<size_t>(n - first));
  }

  PassFolds& m_folds;
  const bool m_squares;
  const int16_t m_mode;
};

}  // namespace levelhawk
