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
#include "average_runs.h"
#include "follower_state.h"
#include "gate_step.h"
#include "length_conversions.h"
#include "peak_measure.h"
#include "peak_runs.h"
#include "run_pins.h"
#include "window_measures.h"

namespace levelhawk {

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
        m_peak_runs(sliding_peak, mode),
        m_average_runs(pass_folds, math != 1, mode),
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
        // Stretches in bulk for each measure, and the step for what they
        // leave.
        const bool stretches = m_math == 0 && separate;
        const bool average_stretches = m_math != 0 && separate;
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
            int32_t quiet = window.window <= PeakRuns::kLongestLevelsWindow
                                ? m_peak_runs.Sliding(after, ring, pins, i, frames)
                                : 0;
            if (quiet == 0) quiet = m_peak_runs.Quiet(after, ring, pins, i, frames);
            if (quiet > 0) {
              state = after;
              i += quiet - 1;
              continue;
            }
            Step<true>(state, ring, pins, i);
          } else if (average_stretches) {
            FollowerState after = state;
            const int32_t done = m_average_runs.Stretch(after, ring, pins, i, frames);
            if (done > 0) {
              state = after;
              i += done - 1;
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
  PeakRuns m_peak_runs;
  AverageRuns m_average_runs;
  PassFolds& m_pass_folds;
};

}  // namespace levelhawk
