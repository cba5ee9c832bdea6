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

// Answers a full pass in amortised constant time: a monotonic deque of the
// window's samples, by their index since the ring was rebuilt, whose
// magnitudes never rise from front to back. Equal magnitudes keep the oldest
// ahead, and neither zero nor NaN is ever a candidate, so the front is what a
// direct pass would find. It is brought up to date lazily, at each pass, from
// the ring itself, so samples between passes cost nothing here.
class SlidingPeak {
 public:
  SlidingPeak() = default;
  ~SlidingPeak() { Release(); }
  SlidingPeak(const SlidingPeak&) = delete;
  SlidingPeak& operator=(const SlidingPeak&) = delete;

  // After a rebuild no slot holds a sample: forget them all.
  void Clear() {
    m_head = 0;
    m_count = 0;
    m_upto = 0;
  }
  void Release();

  // The pass once `written` samples have entered the ring since it was
  // rebuilt, `oldest` being the slot of position 0. May allocate room for a
  // window's worth of entries; false when that cannot be had, and then the
  // caller makes the pass directly.
  bool Pass(const float* ring, int32_t window, int32_t oldest, int64_t written, PeakPass* pass);

  // Brings the deque up to date without a pass: the owner calls it after
  // every run under the peak measure, so that a pass never has more than a
  // run's samples to take in. False when room cannot be had.
  bool TakeIn(const float* ring, int32_t window, int32_t oldest, int64_t written);

  // The same pass in its most common case, one sample after the last pass
  // (a held value passes on every sample): x is the newest sample. False,
  // with nothing changed, when it is not that case.
  bool PassAfterOne(float x, int32_t window, int64_t written, PeakPass* pass) {
    if (m_count == 0 || m_upto != written - 1) return false;
    // One sample on, at most the oldest entry has left.
    const uint32_t first = static_cast<uint32_t>(written - window);
    if (static_cast<uint32_t>(At(0).index - first) >= static_cast<uint32_t>(window)) PopFront();
    const float magnitude = std::fabs(x);
    if (magnitude > 0.0f) {
      while (m_count > 0 && At(m_count - 1).magnitude < magnitude) --m_count;
      At(m_count) = Entry{static_cast<uint32_t>(written - 1), magnitude};
      ++m_count;
    }
    m_upto = written;
    if (m_count == 0) {
      *pass = PeakPass{0.0f, window - 1};
    } else {
      pass->peak = At(0).magnitude;
      pass->position = static_cast<int32_t>(At(0).index - first);
    }
    return true;
  }

 private:
  struct Entry {
    uint32_t index;  // samples since the rebuild, modulo 2^32
    float magnitude;
  };

  Entry& At(int32_t offset) { return m_entries[(m_head + offset) & m_mask]; }
  void PopFront() {
    m_head = (m_head + 1) & m_mask;
    --m_count;
  }

  Entry* m_entries = nullptr;
  int32_t m_capacity = 0;  // a power of two, so that indices wrap by a mask
  int32_t m_mask = 0;
  int32_t m_head = 0;
  int32_t m_count = 0;
  int64_t m_upto = 0;  // samples before this index have been taken in
};

// Windows from this length on take their passes from the sliding maximum.
constexpr int32_t kShortestSlidingWindow = 128;

// The peak measure on one sample with a level. The pass, when the peak has
// left the window, restarts the full-pass count that all measures share.
inline double PeakStep(PeakState& state, SlidingPeak& sliding, float x, const WindowView& view,
                       uint32_t& rescan_count) {
  if (state.position < 0) {
    PeakPass pass;
    // A short window is walked faster than the deque is brought up to date.
    if (view.window < kShortestSlidingWindow ||
        !(sliding.PassAfterOne(x, view.window, view.written, &pass) ||
          sliding.Pass(view.ring, view.window, view.oldest, view.written, &pass))) {
      pass = FullPassPeak(view.ring, view.window, view.oldest, view.written);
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
