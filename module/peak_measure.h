// The peak measure: the largest magnitude in the analysis window, and the
// position it holds there. Between passes a louder sample takes over; when
// the peak's sample leaves the window, a pass finds the next one.
#pragma once

#include <cmath>
#include <cstdint>

#include "window_measures.h"

namespace levelhawk {

// The measure's fields as the module stores them.
struct PeakState {
  float peak;        // exact magnitude of one sample
  int32_t position;  // 0 oldest .. window - 1 newest; negative once it has left
};

// A sample that is not a pass's: strictly louder than the peak, it becomes
// the peak at the newest position. NaN never does.
inline void PeakArrive(PeakState& state, float x, int32_t window) {
  const float magnitude = std::fabs(x);
  if (magnitude > state.peak) {
    state.peak = magnitude;
    state.position = window - 1;
  }
}

// Answers the peak's full passes without walking the whole window. Samples
// are counted by their time since the ring was rebuilt (0 = the first one
// written), in blocks of kBlock; the largest magnitude of every whole block
// still in the ring is kept, so that a pass reads the window's two partial
// ends and one value per block between them. max is exact and NaN is never
// larger, so the pass finds what a direct one would: the largest magnitude,
// the oldest of equals, or the newest position for a window of zeros.
//
// After one of its passes, and for as long as every sample goes through the
// peak measure, the measure's peak is the window's largest magnitude (a
// louder sample takes over as it arrives). Then a pass needs no maximum: the
// newest sample if it is louder, else the oldest sample as loud as the peak
// that has just left, if one is left. A held value passes on every sample
// and finds its successor at once.
class SlidingPeak {
 public:
  static constexpr int32_t kBlock = 64;

  SlidingPeak() = default;
  ~SlidingPeak() { Release(); }
  SlidingPeak(const SlidingPeak&) = delete;
  SlidingPeak& operator=(const SlidingPeak&) = delete;

  // After a rebuild no slot holds a sample: forget them all.
  void Clear() {
    m_blocks_done = 0;
    m_peak_is_largest = false;
  }
  // Samples go by without the peak measure (another measure, Open): its
  // peak may no longer be the window's largest.
  void Forget() { m_peak_is_largest = false; }
  // The measure's peak is the window's largest magnitude, as after a pass.
  bool PeakIsLargest() const { return m_peak_is_largest; }
  void Release();

  // Keeps the maxima of the blocks completed once `written` samples have
  // entered the ring, `oldest` being the slot of position 0. The owner calls
  // it after every run under the peak measure, so that the work is spread
  // over the runs. May allocate; false when room cannot be had.
  bool TakeIn(const float* ring, int32_t window, int32_t oldest, int64_t written);

  // The pass once `written` samples have entered the ring, x being the
  // newest and `peak` the measure's peak as it stands. False when room
  // cannot be had, and then the caller makes the pass directly.
  bool Pass(const float* ring, int32_t window, int32_t oldest, int64_t written, float x, float peak,
            PeakPass* pass);

 private:
  // The first position, at least `from`, whose magnitude equals `value`;
  // `window` when there is none.
  int32_t FirstAt(const float* ring, int32_t window, int32_t oldest, int64_t written,
                  float value) const;
  PeakPass LargestInWindow(const float* ring, int32_t window, int32_t oldest,
                           int64_t written) const;

  float* m_maxima = nullptr;  // by block number, modulo the capacity
  int32_t m_capacity = 0;     // a power of two above the blocks a window holds
  int32_t m_mask = 0;
  int64_t m_blocks_done = 0;  // blocks before this one have been looked at
  bool m_peak_is_largest = false;
};

// FullPassPeak over `view`, out of line: the fallback stays out of the
// per-sample loop.
PeakPass DirectPeakPass(const WindowView& view);

// Windows from this length on keep block maxima; shorter ones are walked.
constexpr int32_t kShortestSlidingWindow = 128;

// The peak measure on one sample with a level. The pass, when the peak has
// left the window, restarts the full-pass count that all measures share.
inline double PeakStep(PeakState& state, SlidingPeak& sliding, float x, const WindowView& view,
                       uint32_t& rescan_count) {
  if (state.position < 0) {
    PeakPass pass;
    if (!sliding.Pass(view.ring, view.window, view.oldest, view.written, x, state.peak, &pass)) {
      pass = DirectPeakPass(view);
    }
    rescan_count = 0;
    state.peak = pass.peak;
    state.position = pass.position;
  } else {
    PeakArrive(state, x, view.window);
  }
  return state.peak;
}

}  // namespace levelhawk
