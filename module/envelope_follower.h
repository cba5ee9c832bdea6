// The envelope follower over one run of samples: window upkeep, the level by
// the selected measure, the gate, and the two outputs. It works on a copy of
// the processing state, and leaves building the window to its owner, which
// holds the ring.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "average_measure.h"
#include "follower_state.h"
#include "gate_step.h"
#include "length_conversions.h"
#include "peak_measure.h"
#include "quiet_span.h"
#include "window_levels.h"
#include "window_measures.h"

namespace levelhawk {

// The six pin buffers, each at the run's first sample.
struct RunPins {
  const float* in;
  const float* denoise;
  const float* width_pin;
  const float* nopump_pin;
  float* output;
  float* preroll;
};

// The lengths a sample asks for, in milliseconds.
struct WindowLengths {
  float width_ms;
  float hold_ms;
};

// A window the owner has built: W and h samples, and a ring of at least W
// slots none of which has been written since.
struct BuiltWindow {
  float* ring;
  int32_t window;
  int32_t hold;
};

// The ring slot of the oldest sample: the write position, reduced.
inline int32_t WrappedSlot(int32_t write_pos, int32_t window) {
  return write_pos < window ? write_pos : write_pos % window;
}

// Lives for one run: the list values and the measure's choice of folds hold
// for all of it, since lists change only between runs.
class EnvelopeFollower {
 public:
  EnvelopeFollower(const FollowerState& state, float* ring, int16_t math, int16_t mode,
                   SlidingPeak& sliding_peak, PassFolds& pass_folds)
      : m_state(state),
        m_ring(ring),
        m_math(math),
        m_mode(mode),
        m_squares(math != 1),
        m_sliding_peak(sliding_peak),
        m_pass_folds(pass_folds) {
    // Folded passes hold one averaging measure's terms on its schedule; a
    // run under any other measure would move or spoil them.
    // Likewise the peak stops being the window's largest once samples go by
    // without it.
    if (math == 0) {
      m_pass_folds.Drop();
    } else {
      m_pass_folds.Follow(m_squares);
      m_sliding_peak.Forget();
    }
  }

  // Samples 0 .. frames - 1 of `pins`. A sample that asks for lengths other
  // than the window's in force has the owner rebuild it first:
  // rebuild(lengths, &built) gives true with the new window in `built`, or
  // false when there is no ring for it, and then the sample is silent and
  // leaves the rest of the state alone; the next one asks again.
  template <typename Rebuild>
  void Run(const RunPins& pins, int32_t frames, Rebuild rebuild) {
    // Local copies that nothing outside sees, so that the compiler keeps
    // them in registers: no store to a pin buffer or the ring reaches them.
    FollowerState state = m_state;
    float* ring = m_ring;
    WindowState& window = state.window;
    // Stretches are read and written in bulk only with outputs that share no
    // sample with the inputs: a host may pass one buffer twice.
    const bool separate = Separate(pins, frames);
    for (int32_t i = 0; i < frames; ++i) {
      // The fast way, while the length pins repeat the samples that asked
      // for the window in force and the window is full since its rebuild:
      // no length conversions, no fill or unwritten-slot checks.
      if (window.built && window.fill >= window.window && window.written >= window.window) {
        // The peak's stretches apart, so that the averaging measures' loop
        // stays the bare step.
        const bool stretches = m_math == 0 && separate;
        for (; i < frames; ++i) {
          if (!(pins.width_pin[i] == window.steady_width_pin &&
                pins.nopump_pin[i] == window.steady_nopump_pin)) {
            break;
          }
          if (stretches) {
            // On a copy, so that the state's own address never leaves this
            // loop and its fields stay in registers.
            FollowerState after = state;
            // A long window's stretches stay the quiet ones, without a call.
            int32_t quiet = window.window <= kLongestLevelsWindow
                                ? SlidingPeakRun(after, ring, pins, i, frames)
                                : 0;
            if (quiet == 0) quiet = QuietPeakRun(after, ring, pins, i, frames);
            if (quiet > 0) {
              state = after;
              i += quiet - 1;
              continue;
            }
            Step<true>(state, ring, pins, i);
          } else {
            Step<true>(state, ring, pins, i);
          }
        }
        if (i == frames) break;
      }

      WindowLengths lengths{MillisecondsFromPin(pins.width_pin[i]),
                            MillisecondsFromPin(pins.nopump_pin[i])};
      // A NaN length keeps the one in force: it never rebuilds on its own.
      if (std::isnan(lengths.width_ms)) lengths.width_ms = window.width_ms;
      if (std::isnan(lengths.hold_ms)) lengths.hold_ms = window.hold_ms;
      if (!window.built || lengths.width_ms != window.width_ms ||
          lengths.hold_ms != window.hold_ms) {
        BuiltWindow built;
        window.built = rebuild(lengths, &built);
        if (!window.built) {
          window.steady_width_pin = window.steady_nopump_pin =
              std::numeric_limits<float>::quiet_NaN();
          pins.output[i] = 0.0f;
          pins.preroll[i] = 0.0f;
          continue;
        }
        window.width_ms = lengths.width_ms;
        window.hold_ms = lengths.hold_ms;
        window.window = built.window;
        window.hold = built.hold;
        window.written = 0;
        ring = built.ring;
        // A short window's folds start at once; a long one's later (Step).
        if (m_math != 0 && window.window < PassFolds::kLongestBatch) {
          const int64_t next =
              NextPassTime(window.window, window.fill, state.average.valid, state.rescan_count);
          if (next > 0) m_pass_folds.AnchorAtRebuild(next, window.window);
        }
      }
      window.steady_width_pin = pins.width_pin[i];
      window.steady_nopump_pin = pins.nopump_pin[i];
      Step<false>(state, ring, pins, i);
    }
    // The block maxima take in the run's samples now, so that the work of a pass
    // that comes after a long run is spread over the runs.
    if (m_math == 0 && window.built && window.window >= kShortestSlidingWindow) {
      m_sliding_peak.TakeIn(ring, window.window, WrappedSlot(window.write_pos, window.window),
                            window.written);
    }
    m_state = state;
    m_ring = ring;
  }

  const FollowerState& State() const { return m_state; }

 private:
  // The time, counted from the last written sample on, of the next full pass
  // if an averaging measure stays: the rest of the fill phase first, then
  // the count up to the interval. 0 for a count already past it (left by
  // the peak measure), which is left to the direct pass.
  static int64_t NextPassTime(int32_t window, int32_t fill, bool valid, uint32_t rescan_count) {
    if (valid && rescan_count >= kFullPassInterval) return 0;
    const int64_t fill_left = fill < window ? window - fill : 0;
    return fill_left + (valid ? static_cast<int64_t>(kFullPassInterval - rescan_count) : 1);
  }

  // The peak measure in the fast way, from sample i on: the samples before
  // the next that is louder than the peak, or the next on which the peak's
  // position runs out, or the next whose length pins differ. On them the
  // measure only counts down and its level stands, so the ring and Preroll
  // are copied in bulk and the gate sees one level. A held peak (a constant
  // input) is the same, with a pass on every sample that changes nothing
  // but the count. At most W - 1 samples, so that every Preroll sample is
  // one the ring held before them. Gives the number done, 0 when sample i is
  // not such a sample.
  __attribute__((noinline)) int32_t QuietPeakRun(FollowerState& state, float* ring,
                                                 const RunPins& pins, int32_t i, int32_t frames) {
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
              ring_state.hold);
    return n;
  }

  // Windows up to this length take the sliding maximum over a stretch; a
  // longer one would read most of its window on every stretch.
  static constexpr int32_t kLongestLevelsWindow = 4096;
  // Samples a stretch of levels takes at most, and at least to be worth it.
  static constexpr int32_t kLevelsBatch = kMostLevels;
  static constexpr int32_t kFewestLevels = 8;

  // The peak measure in the fast way over a stretch whose length pins
  // repeat, while its peak is the window's largest and above 0: the levels
  // come from WindowLevels, the passes from where the peak stood. Then the
  // peak is the largest magnitude and its position the oldest of equals,
  // and a pass falls on sample k exactly when the sample leaving is as loud
  // as the level before it. A window whose level falls to 0 is left to the
  // step, whose zero windows count down from the newest position. At most W
  // - 1 samples, so that every Preroll sample is one the ring held before
  // them. Gives the number done, 0 when it does none.
  __attribute__((noinline)) int32_t SlidingPeakRun(FollowerState& state, float* ring,
                                                   const RunPins& pins, int32_t i, int32_t frames) {
    // Stretch after stretch while each takes all it may: a short window's
    // stretches are short, and this keeps their state in registers.
    const int32_t whole =
        state.window.window - 1 < kLevelsBatch ? state.window.window - 1 : kLevelsBatch;
    int32_t done = 0;
    for (;;) {
      const int32_t n = SlidingPeakStretch(state, ring, pins, i + done, frames);
      done += n;
      if (n == 0 || n < whole || i + done >= frames) return done;
    }
  }
  __attribute__((always_inline)) int32_t SlidingPeakStretch(FollowerState& state, float* ring,
                                                            const RunPins& pins, int32_t i,
                                                            int32_t frames) {
    WindowState& ring_state = state.window;
    const int32_t window = ring_state.window;
    const float peak = state.peak.peak;
    if (!m_sliding_peak.PeakIsLargest() || !(peak > 0.0f)) {
      return 0;
    }
    int32_t most = frames - i;
    if (most > window - 1) most = window - 1;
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
    // Preroll is old positions 1 .. n, each a window before its sample.
    const int32_t next = slot + 1 < window ? slot + 1 : 0;
    CopyFromRing(ring, window, next, preroll, n);
    alignas(16) float levels[kLevelsBatch + 4];
    // A window of zeros is the step's.
    n = WindowLevels(ring, window, slot, preroll, in, n, levels);
    if (n < kFewestLevels) return 0;
    // The last pass: on sample k + 1 old position k + 1, Preroll's sample k,
    // leaves; on sample 0 old position 0.
    int32_t last_pass = -1;
    for (int32_t k = n - 2; k >= 0; --k) {
      if (std::fabs(preroll[k]) == levels[k]) {
        last_pass = k + 1;
        break;
      }
    }
    if (last_pass < 0 && std::fabs(ring[slot]) == peak) last_pass = 0;
    CopyToRing(in, ring, window, slot, n);
    ring_state.written += n;
    ring_state.write_pos = slot + n < window ? slot + n : slot + n - window;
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
    LevelsGate(state.gate, levels, pins.denoise + i, pins.output + i, n, window, ring_state.hold);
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

  // The gate over n samples of their own levels, as QuietGate.
  void LevelsGate(GateState& gate, const float* levels, const float* threshold, float* output,
                  int32_t n, int32_t window, int32_t hold) const {
    for (int32_t k = 0; k < n;) {
      if (!gate.ramp_up && !gate.ramp_down) {
        const int32_t same = SameSides(threshold + k, levels + k, n - k, gate.gate_open);
        if (same > 0) {
          if (!gate.gate_open) {
            for (int32_t j = 0; j < same; ++j) output[k + j] = 0.0f;
          } else if (m_mode == 0) {
            for (int32_t j = 0; j < same; ++j) output[k + j] = levels[k + j];
          } else {
            for (int32_t j = 0; j < same; ++j) output[k + j] = 1.0f;
          }
          if (gate.gate_open) gate.below_count = 0;
          k += same;
          if (k == n) break;
        }
      }
      output[k] = static_cast<float>(GateStep(gate, levels[k], threshold[k], window, hold, m_mode));
      ++k;
    }
  }

  static bool Separate(const RunPins& pins, int32_t frames) {
    const float* inputs[] = {pins.in, pins.denoise, pins.width_pin, pins.nopump_pin};
    const float* outputs[] = {pins.output, pins.preroll};
    for (const float* out : outputs) {
      const uintptr_t out_begin = reinterpret_cast<uintptr_t>(out);
      const uintptr_t out_end = out_begin + static_cast<uintptr_t>(frames) * sizeof(float);
      for (const float* in : inputs) {
        const uintptr_t in_begin = reinterpret_cast<uintptr_t>(in);
        const uintptr_t in_end = in_begin + static_cast<uintptr_t>(frames) * sizeof(float);
        if (out_begin < in_end && in_begin < out_end) return false;
      }
    }
    return true;
  }

  // The gate over n samples of one level. A gate that is open or closed
  // with no ramp running, and stays so, costs a comparison of four
  // thresholds at a time: a float peak is above a threshold exactly when
  // it is in double.
  void QuietGate(GateState& gate, float level, const float* threshold, float* output, int32_t n,
                 int32_t window, int32_t hold) const {
    const float open = m_mode == 0 ? level : 1.0f;
    for (int32_t k = 0; k < n;) {
      if (!gate.ramp_up && !gate.ramp_down) {
        const int32_t same = SameSide(threshold + k, n - k, level, gate.gate_open);
        if (same > 0) {
          const float value = gate.gate_open ? open : 0.0f;
          for (int32_t j = 0; j < same; ++j) output[k + j] = value;
          if (gate.gate_open) gate.below_count = 0;
          k += same;
          if (k == n) break;
        }
      }
      output[k] = static_cast<float>(GateStep(gate, level, threshold[k], window, hold, m_mode));
      ++k;
    }
  }

  // One sample, i, through the window, the measure and the gate: the one
  // per-sample step of both ways. kSteady is the fast way's promise that the
  // window is full since its rebuild and the write position lies in it, so
  // that the checks for anything else drop out.
  template <bool kSteady>
  __attribute__((always_inline)) void Step(FollowerState& state, float* ring, const RunPins& pins,
                                           int32_t i) {
    WindowState& ring_state = state.window;
    const int32_t window = ring_state.window;
    // Both inputs are read before either output is written.
    const float x = pins.in[i];
    const float threshold = pins.denoise[i];

    // The oldest sample leaves and x takes its slot; a slot not written
    // since the rebuild reads 0.
    const int32_t slot = kSteady || ring_state.write_pos < window ? ring_state.write_pos
                                                                  : ring_state.write_pos % window;
    const float leaving = kSteady || ring_state.written >= window ? std::fabs(ring[slot]) : 0.0f;
    ring[slot] = x;
    ++ring_state.written;
    // A long window's folds start kLongestBatch samples after its rebuild,
    // before this sample's own terms join them.
    if (!kSteady && ring_state.written == PassFolds::kLongestBatch && m_math != 0 &&
        window >= PassFolds::kLongestBatch) {
      const int64_t next =
          NextPassTime(window, ring_state.fill, state.average.valid, state.rescan_count);
      if (next > 0) {
        m_pass_folds.AnchorLate(
            WindowView{ring, window, slot + 1 < window ? slot + 1 : 0, ring_state.written},
            ring_state.written - 1 + next);
      }
    }
    ring_state.write_pos = slot + 1 < window ? slot + 1 : 0;
    // The peak slides one position toward the oldest; -1 means it has left.
    if (state.peak.position >= 0) --state.peak.position;

    if (!kSteady && ring_state.fill < window) {
      ++ring_state.fill;
      // The folds of the passes to come take in the fill phase's samples.
      if (m_math != 0) {
        m_pass_folds.Arrive(WindowView{ring, window, ring_state.write_pos, ring_state.written});
      }
      pins.output[i] = 0.0f;
      pins.preroll[i] = 0.0f;
      return;
    }
    ++state.rescan_count;

    const WindowView view{ring, window, ring_state.write_pos, ring_state.written};
    const double level = m_math == 0
                             ? PeakStep(state.peak, m_sliding_peak, x, view, state.rescan_count)
                             : AverageStep(state.average, m_pass_folds, x, leaving, m_squares, view,
                                           state.rescan_count);
    pins.output[i] =
        static_cast<float>(GateStep(state.gate, level, threshold, window, ring_state.hold, m_mode));
    // The sample a window back, which the slot after x now holds.
    pins.preroll[i] = kSteady || ring_state.written >= window ? ring[ring_state.write_pos] : 0.0f;
  }

  FollowerState m_state;
  float* m_ring;  // the owner's; W slots, the window's samples
  const int16_t m_math;
  const int16_t m_mode;
  const bool m_squares;
  SlidingPeak& m_sliding_peak;
  PassFolds& m_pass_folds;
};

}  // namespace levelhawk
