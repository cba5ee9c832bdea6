// The peak measure's bulk runs in the follower's fast way: quiet stretches,
// on which the measure only counts down and its level stands, and sliding
// stretches of a short window, whose levels come from WindowLevels. Each
// takes a stretch whose length pins repeat and gives the number of samples
// it did, 0 when it does none; the per-sample step takes the rest.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bulk_gate.h"
#include "follower_state.h"
#include "peak_measure.h"
#include "quiet_span.h"
#include "run_pins.h"
#include "window_levels.h"
#include "window_measures.h"

namespace levelhawk {

class PeakRuns {
 public:
  PeakRuns(SlidingPeak& sliding_peak, int16_t mode) : m_sliding_peak(sliding_peak), m_mode(mode) {}

  // Windows up to this length take the sliding maximum over a stretch; a
  // longer one would read most of its window on every stretch.
  static constexpr int32_t kLongestLevelsWindow = 4096;

  // The peak measure in the fast way, from sample i on: the samples before
  // the next that is louder than the peak, or the next on which the peak's
  // position runs out, or the next whose length pins differ. On them the
  // measure only counts down and its level stands, so the ring and Preroll
  // are copied in bulk and the gate sees one level. A held peak (a constant
  // input) is the same, with a pass on every sample that changes nothing
  // but the count. At most W - 1 samples, so that every Preroll sample is
  // one the ring held before them. Gives the number done, 0 when sample i is
  // not such a sample.
  __attribute__((noinline)) int32_t Quiet(FollowerState& state, float* ring, const RunPins& pins,
                                          int32_t i, int32_t frames) {
    WindowState& ring_state = state.window;
    const int32_t window = ring_state.window;
    const int32_t slot = ring_state.write_pos;
    const int32_t next = slot + 1 < window ? slot + 1 : 0;
    int32_t most = frames - i;
    if (most > window - 1) most = window - 1;
    // A held peak: its position is 0 and the sample after it is as loud, so
    // each sample makes a pass that finds the next one at position 0 again.
    const float peak = state.peak.peak;
    const bool held = state.peak.position == 0 && peak > 0.0f && m_sliding_peak.PeakIsLargest();
    if (!held && most > state.peak.position) most = state.peak.position;
    if (most <= 0) return 0;
    int32_t n = QuietSpan(pins.in + i, pins.width_pin + i, pins.nopump_pin + i, most, peak,
                          ring_state.steady_width_pin, ring_state.steady_nopump_pin);
    if (held) {
      // The oldest sample after each of them: the slots after slot, which
      // none of the n samples has overwritten yet.
      int32_t k = 0;
      for (int32_t at = next; k < n && std::fabs(ring[at]) == peak; ++k) {
        at = at + 1 < window ? at + 1 : 0;
      }
      n = k;
    }
    if (n == 0) return 0;

    // Each sample takes the slot that the one before read Preroll from, and
    // none of them has overwritten the slot it reads.
    const float* in = pins.in + i;
    float* preroll = pins.preroll + i;
    for (int32_t k = 0, write = slot, read = next; k < n; ++k) {
      const float oldest = ring[read];
      ring[write] = in[k];
      preroll[k] = oldest;
      write = read;
      read = read + 1 < window ? read + 1 : 0;
    }
    ring_state.written += n;
    ring_state.write_pos = slot + n < window ? slot + n : slot + n - window;
    if (held) {
      state.rescan_count = 0;  // every one of them made a pass
    } else {
      state.peak.position -= n;
      state.rescan_count += static_cast<uint32_t>(n);
    }
    QuietGate(state.gate, state.peak.peak, pins.denoise + i, pins.output + i, n, window,
              ring_state.hold, m_mode);
    return n;
  }

  // The peak measure in the fast way over a stretch whose length pins
  // repeat, while its peak is the window's largest and above 0: the levels
  // come from WindowLevels or BlockLevels, the passes from where the peak
  // stood. Then the peak is the largest magnitude and its position the
  // oldest of equals, and a pass falls on sample k exactly when the sample
  // leaving is as loud as the level before it. A window whose level falls to
  // 0 is left to the step, whose zero windows count down from the newest
  // position. Gives the number done, 0 when it does none.
  __attribute__((noinline)) int32_t Sliding(FollowerState& state, float* ring, const RunPins& pins,
                                            int32_t i, int32_t frames) {
    // Stretch after stretch while each takes all it may, which keeps their
    // state in registers.
    const int32_t window = state.window.window;
    const int32_t whole = window >= kFewestLevels && window <= kMostLevels ? kLevelsBatch
                          : window - 1 < kLevelsBatch                      ? window - 1
                                                                           : kLevelsBatch;
    int32_t done = 0;
    for (;;) {
      const int32_t n = SlidingPeakStretch(state, ring, pins, i + done, frames);
      done += n;
      if (n == 0 || n < whole || i + done >= frames) return done;
    }
  }

 private:
  // Samples a stretch of levels takes at most, and at least to be worth it.
  static constexpr int32_t kLevelsBatch = kMostLevels;
  static constexpr int32_t kFewestLevels = 8;

  __attribute__((always_inline)) int32_t SlidingPeakStretch(FollowerState& state, float* ring,
                                                            const RunPins& pins, int32_t i,
                                                            int32_t frames) {
    WindowState& ring_state = state.window;
    const int32_t window = ring_state.window;
    const float peak = state.peak.peak;
    if (!m_sliding_peak.PeakIsLargest() || !(peak > 0.0f)) {
      return 0;
    }
    // A short window's stretch takes a whole process block in blocks of its
    // own; a longer one's stops a window short, so that its levels have
    // one boundary.
    const bool blocks = window >= kFewestLevels && window <= kMostLevels;
    int32_t most = frames - i;
    if (!blocks && most > window - 1) most = window - 1;
    if (most > kLevelsBatch) most = kLevelsBatch;
    if (most < kFewestLevels) return 0;
    // No sample is louder than infinity: the span ends only at the pins.
    int32_t n = QuietSpan(pins.in + i, pins.width_pin + i, pins.nopump_pin + i, most,
                          std::numeric_limits<float>::infinity(), ring_state.steady_width_pin,
                          ring_state.steady_nopump_pin);
    if (n < kFewestLevels) return 0;
    const int32_t slot = ring_state.write_pos;
    const float* in = pins.in + i;
    float* preroll = pins.preroll + i;
    // Preroll is old positions 1 .. W - 1, then the stretch's own samples,
    // each a window before its sample.
    const int32_t next = slot + 1 < window ? slot + 1 : 0;
    const int32_t from_ring = n < window - 1 ? n : window - 1;
    CopyFromRing(ring, window, next, preroll, from_ring);
    if (n > from_ring) {
      std::memcpy(preroll + from_ring, in, sizeof(float) * static_cast<size_t>(n - from_ring));
    }
    alignas(16) float levels[kLevelsBatch + 4];
    // A window of zeros is the step's.
    n = n < window ? WindowLevels(ring, window, slot, preroll, in, n, levels)
                   : BlockLevels(ring, window, slot, preroll, in, n, levels);
    if (n < kFewestLevels) return 0;
    // The last pass: on sample k + 1 the sample a window before it,
    // Preroll's sample k, leaves; on sample 0 old position 0.
    int32_t last_pass = -1;
    for (int32_t k = n - 2; k >= 0; --k) {
      if (std::fabs(preroll[k]) == levels[k]) {
        last_pass = k + 1;
        break;
      }
    }
    if (last_pass < 0 && std::fabs(ring[slot]) == peak) last_pass = 0;
    // The ring keeps the window's newest samples.
    const int32_t kept = n < window ? n : window;
    int32_t kept_slot = slot + (n - kept) % window;
    if (kept_slot >= window) kept_slot -= window;
    CopyToRing(in + (n - kept), ring, window, kept_slot, kept);
    ring_state.written += n;
    ring_state.write_pos = static_cast<int32_t>((static_cast<int64_t>(slot) + n) % window);
    const float level = levels[n - 1];
    state.peak.peak = level;
    const PeakPass found =
        FullPassPeakAt(ring, window, ring_state.write_pos, ring_state.written, level);
    state.peak.position = found.position;
    if (last_pass >= 0) {
      state.rescan_count = static_cast<uint32_t>(n - 1 - last_pass);
    } else {
      state.rescan_count += static_cast<uint32_t>(n);
    }
    LevelsGate(state.gate, levels, pins.denoise + i, pins.output + i, n, window, ring_state.hold,
               m_mode);
    return n;
  }

  // samples[0 .. n) from the ring's slots from `slot` on, around its end.
  static void CopyFromRing(const float* ring, int32_t window, int32_t slot, float* samples,
                           int32_t n) {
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

  SlidingPeak& m_sliding_peak;
  const int16_t m_mode;
};

}  // namespace levelhawk
