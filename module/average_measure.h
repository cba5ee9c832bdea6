// The averaging measures, average absolute value and RMS: a running sum over
// the window, replaced by a full pass every kFullPassInterval samples. A full
// pass adds the window's terms oldest first, rounding to float after every
// addition; PassFolds makes those same additions as the samples arrive, for
// every pass whose window has begun, so a pass costs no walk of the window.
#pragma once

#include <cmath>
#include <cstdint>

#include "window_measures.h"

namespace levelhawk {

// The term a sample adds: its magnitude, or its square, exact in double.
inline double AverageTerm(float x, bool squares) {
  const double value = x;
  return squares ? value * value : std::fabs(value);
}

// The level from the window's sum: the mean, or its square root.
inline double AverageLevel(float sum, int32_t window, bool squares) {
  const double mean = static_cast<double>(sum) / static_cast<double>(window);
  return squares ? std::sqrt(mean) : mean;
}

// Sums in flight for the coming full passes, oldest pass first. Samples are
// counted by their time since the ring was rebuilt: the n-th sample written
// has time n. The pass at time T sums the samples of times T - W + 1 .. T.
//
// Passes come every kFullPassInterval samples for as long as one averaging
// measure runs undisturbed, so once a pass has anchored the schedule the
// later ones are known, and each fold starts with the first sample of its
// window. A rebuild anchors it too, since the next pass is known then and
// no window has begun; after any other anchor, passes whose windows began
// before it are made directly.
// Anything else that could move the schedule or change the terms (a
// rebuild, Open, a sample under another measure) drops the folds.
class PassFolds {
 public:
  // Samples whose terms are added to the folds in one batch, at most.
  static constexpr int32_t kLongestBatch = 64;

  // Room for the folds of a window of up to `window_capacity` samples.
  // Twice the folds a window can have in flight, so that they stay in one
  // contiguous piece and move back to the start only now and then.
  static int32_t CapacityFor(int32_t window_capacity) {
    return 2 * (window_capacity / static_cast<int32_t>(kFullPassInterval) + 2);
  }

  // `storage` holds `capacity` floats, owned by the caller; null detaches.
  void Attach(float* storage, int32_t capacity) {
    m_folds = storage;
    m_capacity = capacity;
    Drop();
  }
  void Drop() {
    m_count = 0;
    m_pending = 0;
    m_anchored = false;
  }
  // A run under the averaging measure with `squares` begins.
  void Follow(bool squares) {
    if (m_squares != squares) Drop();
    m_squares = squares;
  }

  // The newest sample of `view` has entered the window: the fold of the
  // pass whose window it begins starts, and its term joins every fold in
  // flight. Terms are added in batches, from the ring, whenever the folds
  // change: each fold then stays in a register over the batch.
  void Arrive(const WindowView& view) {
    if (!m_anchored) return;
    if (view.written == m_next_target - view.window + 1) {
      Flush(view, 1);
      Start();
    }
    if (m_count == 0) return;
    // Short enough batches spread the work evenly over the blocks.
    if (++m_pending == kLongestBatch) Flush(view, 0);
  }

  // How many of the next `most` samples, after `written` have been, may
  // arrive in one ArriveRun: the terms pending after them, or since the
  // fold that starts among them, are still in the ring.
  int32_t QuietArrivals(int64_t written, int32_t window, int32_t most) const {
    if (!m_anchored) return most;
    const int64_t start = m_next_target - window + 1;
    const bool starts = start > written && start - written <= most;
    int64_t limit = most;
    if (m_count > 0) {
      limit = window - m_pending;
    } else if (starts) {
      limit = (start - written - 1) + window;
    }
    return limit < most ? static_cast<int32_t>(limit < 0 ? 0 : limit) : most;
  }
  // The n newest samples of `view` have entered, as QuietArrivals allowed:
  // what Arrive does for each of them, a fold that starts among them
  // included.
  void ArriveRun(const WindowView& view, int32_t n) {
    if (!m_anchored) return;
    const int64_t first = view.written - n + 1;
    const int64_t start = m_next_target - view.window + 1;
    if (start >= first && start <= view.written) {
      // The samples before the start join the folds in flight only.
      if (m_count > 0) m_pending += static_cast<int32_t>(start - first);
      Flush(view, static_cast<int32_t>(view.written - start + 1));
      Start();
      if (m_count > 0) m_pending += static_cast<int32_t>(view.written - start + 1);
    } else if (m_count > 0) {
      m_pending += n;
    }
    if (m_pending >= kLongestBatch) Flush(view, 0);
  }

  // A pass is due at the newest sample of `view`: the folded sum, if one was
  // made for it.
  bool Take(const WindowView& view, float* sum);

  // A pass was made at time `time`; the first anchors the schedule.
  void Passed(int64_t time, int32_t window);

  // Anchors that a rebuild makes possible: every pass's window is still to
  // come when the ring has just been rebuilt, so all of them can be folded,
  // the first ones included. `first_pass` is the next pass's time.
  //
  // A short window's folds start at the rebuild itself.
  void AnchorAtRebuild(int64_t first_pass, int32_t window);
  // A long one's start when the sample of time kLongestBatch arrives, before
  // it is taken in: the ring still holds every sample since the rebuild, so
  // the folds take those in from it, and a width that changes on every
  // sample costs nothing here. Only while no pass has anchored the schedule.
  void AnchorLate(const WindowView& view, int64_t first_pass);

 private:
  void Start();
  // Adds the pending terms, which end `skip` samples before the newest.
  void Flush(const WindowView& view, int32_t skip);

  float* m_folds = nullptr;  // oldest fold at m_head, the others after it
  int32_t m_capacity = 0;
  int32_t m_head = 0;
  int32_t m_count = 0;
  // Samples whose terms the folds in flight still lack; never more than
  // the interval or the window, so the ring still holds them all.
  int32_t m_pending = 0;
  bool m_anchored = false;
  bool m_squares = false;
  int64_t m_next_target = 0;  // the pass time the next fold to start is for
};

// The measure's fields as the module stores them.
struct AverageState {
  float sum;   // of magnitudes or of squares over the window
  bool valid;  // formed by a full pass since Open
};

// An averaging measure on one sample with a level, `leaving` being the
// magnitude of the sample that has just left the window. A count at or past
// the interval also covers a return from the peak measure, which lets the
// shared count run on.
inline double AverageStep(AverageState& state, PassFolds& folds, float x, float leaving,
                          bool squares, const WindowView& view, uint32_t& rescan_count) {
  folds.Arrive(view);
  if (state.valid && rescan_count < kFullPassInterval) {
    state.sum = RunningSumUpdate(state.sum, AverageTerm(leaving, squares), AverageTerm(x, squares));
  } else {
    rescan_count = 0;
    // Taken into a local, so that the state's address never leaves the
    // caller and its fields can stay in registers.
    float sum;
    if (!folds.Take(view, &sum)) {
      sum = squares ? FullPassSumOfSquares(view.ring, view.window, view.oldest, view.written)
                    : FullPassSumOfMagnitudes(view.ring, view.window, view.oldest, view.written);
    }
    state.sum = sum;
    folds.Passed(view.written, view.window);
    state.valid = true;
  }
  return AverageLevel(state.sum, view.window, squares);
}

}  // namespace levelhawk
