// The measures' pieces on their own, each against the direct pass it
// replaces: the sliding maximum of the peak and the folded sums of the
// averaging passes, over a ring driven as the module drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "average_measure.h"
#include "envelope_test_support.h"
#include "peak_measure.h"
#include "seeded_random.h"
#include "window_levels.h"
#include "window_measures.h"

namespace {

using levelhawk::PassFolds;
using levelhawk::PeakPass;
using levelhawk::SlidingPeak;
using levelhawk_scenarios::SeededRandom;
using levelhawk_test::Bits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A ring of `window` slots written as the module writes it: from slot
// `start` on, with slots not yet written holding garbage that no reader may
// see.
struct TestRing {
  TestRing(int32_t window, int32_t start) : slots(static_cast<size_t>(window), 12345.0f) {
    next = start % window;
  }
  void Write(float x) {
    slots[static_cast<size_t>(next)] = x;
    next = next + 1 < Window() ? next + 1 : 0;
    ++written;
  }
  int32_t Window() const { return static_cast<int32_t>(slots.size()); }
  levelhawk::WindowView View() const { return {slots.data(), Window(), next, written}; }

  std::vector<float> slots;
  int32_t next = 0;  // after a write: the oldest slot
  int64_t written = 0;
};

// Magnitudes with many ties, zeros, NaN and infinities among them.
float Sample(SeededRandom& random, int kind) {
  switch (kind) {
    case 0:
      return random.Signed();
    case 1:  // few distinct values: ties everywhere
      return static_cast<float>(random.Between(-3, 3)) * 0.25f;
    case 2:  // falling: many block maxima near the peak
      return 1.0f - random.Unit() * 1e-3f;
    default: {
      const float specials[] = {0.0f, -0.0f, kNaN, kInf, -kInf, 1e-45f, 0.5f, -0.5f};
      return random.Below(3) == 0 ? specials[random.Below(8)] : random.Signed();
    }
  }
}

// The measure's own use: a peak kept up by arrivals between passes, the
// block maxima taken in at random run ends, and stretches without the
// measure (no arrivals, Forget) now and then. Windows below, at and above
// the shortest with block maxima, and across block boundaries.
TEST(SlidingPeak, EveryPassEqualsTheDirectPass) {
  const int32_t windows[] = {1, 2, 7, 64, 127, 128, 129, 200, 1000};
  for (int32_t window : windows) {
    for (int kind = 0; kind < 4; ++kind) {
      SeededRandom random(static_cast<uint64_t>(window * 10 + kind));
      TestRing ring(window, 3);
      SlidingPeak sliding;
      float peak = 0.0f;  // the measure's, as arrivals leave it
      bool measuring = true;
      for (int32_t k = 0; k < 20 * window + 50; ++k) {
        const float x = Sample(random, kind);
        ring.Write(x);
        const levelhawk::WindowView view = ring.View();
        if (random.Below(97) == 0) {
          // Another measure for a while: no arrivals reach the peak.
          measuring = !measuring;
          if (!measuring) sliding.Forget();
        }
        if (random.Below(13) == 0) {
          ASSERT_TRUE(sliding.TakeIn(view.ring, view.window, view.oldest, view.written));
        }
        // Passes at gaps of every length, past one and two windows too.
        if (!measuring ||
            random.Below(static_cast<uint32_t>(1 + (k % 7 == 0 ? 3 * window : 2))) != 0) {
          if (measuring && std::fabs(x) > peak) peak = std::fabs(x);
          continue;
        }
        const PeakPass direct =
            levelhawk::FullPassPeak(view.ring, view.window, view.oldest, view.written);
        PeakPass answer{};
        ASSERT_TRUE(
            sliding.Pass(view.ring, view.window, view.oldest, view.written, x, peak, &answer));
        ASSERT_EQ(Bits(direct.peak), Bits(answer.peak))
            << "window " << window << ", kind " << kind << ", sample " << k;
        ASSERT_EQ(direct.position, answer.position)
            << "window " << window << ", kind " << kind << ", sample " << k;
        peak = answer.peak;
      }
    }
  }
}

// The shortcut after a pass trusts the peak to be the window's largest: a
// stale peak after Forget must not be trusted, nor a peak that has left
// after Clear.
TEST(SlidingPeak, AStalePeakIsNotTrusted) {
  for (int32_t window : {8, 256}) {
    TestRing ring(window, 5);
    SlidingPeak sliding;
    for (int32_t k = 0; k < window; ++k) ring.Write(k == 2 || k == 4 ? 0.5f : 0.25f);
    PeakPass pass{};
    levelhawk::WindowView view = ring.View();
    ASSERT_TRUE(sliding.Pass(view.ring, window, view.oldest, view.written, 0.25f, 0.5f, &pass));
    EXPECT_EQ(0.5f, pass.peak);
    EXPECT_EQ(2, pass.position);
    // Another measure: a louder sample arrives unseen, then the old peak
    // leaves. Trusting it would take the other 0.5 and miss the 0.75.
    sliding.Forget();
    ring.Write(0.75f);
    ring.Write(0.25f);
    ring.Write(0.25f);
    view = ring.View();
    ASSERT_TRUE(sliding.Pass(view.ring, window, view.oldest, view.written, 0.25f, 0.5f, &pass));
    EXPECT_EQ(0.75f, pass.peak) << "window " << window;
    EXPECT_EQ(window - 3, pass.position) << "window " << window;
  }
}

TEST(SlidingPeak, AfterClearOnlyTheNewSamplesCount) {
  TestRing ring(8, 0);
  SlidingPeak sliding;
  for (float x : {0.9f, 0.8f, 0.7f}) ring.Write(x);
  PeakPass pass{};
  ASSERT_TRUE(sliding.Pass(ring.slots.data(), 8, ring.next, ring.written, 0.7f, 0.0f, &pass));
  EXPECT_EQ(0.9f, pass.peak);
  EXPECT_EQ(5, pass.position);
  // A rebuild: the same slots now read as zeros, the loud ones included.
  sliding.Clear();
  ring.written = 0;
  ring.Write(0.25f);
  ASSERT_TRUE(sliding.Pass(ring.slots.data(), 8, ring.next, ring.written, 0.25f, 0.9f, &pass));
  EXPECT_EQ(0.25f, pass.peak);
  EXPECT_EQ(7, pass.position);
  // Nothing but zeros: the newest position.
  sliding.Clear();
  ring.written = 0;
  ring.Write(-0.0f);
  ASSERT_TRUE(sliding.Pass(ring.slots.data(), 8, ring.next, ring.written, -0.0f, 0.25f, &pass));
  EXPECT_EQ(0.0f, pass.peak);
  EXPECT_EQ(7, pass.position);
}

// The levels of a stretch, one window at a time, against the sliding maximum
// over the ring and the stretch: both of its forms, the one boundary of a
// stretch shorter than the window and the blocks of a longer one, at every
// start slot the kinds reach. The count of leading levels above 0 stops at
// the first window of zeros (and NaN).
TEST(WindowLevels, StretchLevelsEqualTheLargestMagnitudeOfEachWindow) {
  struct Shape {
    int32_t window;
    int32_t n;
  };
  const Shape shapes[] = {{9, 8},   {44, 43}, {300, 256}, {8, 8},    {8, 256},
                          {9, 100}, {44, 44}, {44, 256},  {63, 200}, {256, 256}};
  for (const Shape& shape : shapes) {
    for (int kind = 0; kind < 5; ++kind) {
      SeededRandom random(static_cast<uint64_t>(shape.window) * 977 + shape.n * 7 + kind);
      const int32_t window = shape.window;
      const int32_t n = shape.n;
      std::vector<float> stream;  // the ring's window, oldest first, then the stretch
      for (int32_t k = 0; k < window + n; ++k) {
        // Kind 4: quiet stretches that fall to zero somewhere.
        stream.push_back(kind == 4 ? (k < window + n / 2 ? 0.25f * random.Signed() : 0.0f)
                                   : Sample(random, kind));
      }
      const int32_t slot = static_cast<int32_t>(random.Below(static_cast<uint32_t>(window)));
      std::vector<float> ring(static_cast<size_t>(window));
      for (int32_t p = 0; p < window; ++p)
        ring[static_cast<size_t>((slot + p) % window)] = stream[p];
      // Preroll's samples: the stream from old position 1 on.
      const std::vector<float> preroll(stream.begin() + 1, stream.begin() + 1 + n);
      const std::vector<float> in(stream.begin() + window, stream.end());
      std::vector<float> levels(static_cast<size_t>(n) + 4);
      const int32_t positive =
          n < window ? levelhawk::WindowLevels(ring.data(), window, slot, preroll.data(), in.data(),
                                               n, levels.data())
                     : levelhawk::BlockLevels(ring.data(), window, slot, preroll.data(), in.data(),
                                              n, levels.data());
      int32_t expected_positive = n;
      for (int32_t k = 0; k < n; ++k) {
        float largest = 0.0f;
        for (int32_t p = k + 1; p <= k + window; ++p) {
          const float magnitude = std::fabs(stream[p]);
          if (magnitude > largest) largest = magnitude;
        }
        if (!(largest > 0.0f)) {
          expected_positive = k;
          break;
        }
        ASSERT_EQ(Bits(largest), Bits(levels[k]))
            << "window " << window << ", " << n << " samples, kind " << kind << ", level " << k;
      }
      EXPECT_EQ(expected_positive, positive) << "window " << window << ", kind " << kind;
    }
  }
}

struct FoldCase {
  int32_t window;
  bool squares;
  int kind;
  // Samples arrive in runs as long as the folds allow (as the averaging
  // stretches take them) rather than one at a time.
  bool runs;
};

// A stream under one averaging measure, with passes every interval from the
// first sample on, as the module makes them: each folded sum must equal the
// direct pass, and every pass whose window began after the first must be
// folded.
TEST(PassFolds, FoldedSumsEqualTheDirectPassesOnSchedule) {
  const FoldCase cases[] = {
      {1, false, 0, false},    {999, false, 0, false},   {1000, true, 0, false},
      {1001, false, 3, false}, {4410, false, 0, false},  {4410, true, 3, false},
      {20000, true, 0, false}, {20000, false, 1, false}, {3001, true, 2, false},
      {44, false, 0, true},    {44, true, 3, true},      {999, true, 0, true},
      {4410, false, 3, true},  {20000, true, 0, true},   {44100, false, 1, true}};
  for (const FoldCase& c : cases) {
    SeededRandom random(static_cast<uint64_t>(c.window) * 2 + c.squares);
    const int32_t folds_capacity = PassFolds::CapacityFor(c.window);
    std::vector<float> storage(static_cast<size_t>(folds_capacity));
    PassFolds folds;
    folds.Attach(storage.data(), folds_capacity);
    folds.Follow(c.squares);
    TestRing ring(c.window, 5);
    int64_t folded = 0;
    int64_t last_pass = -1;
    const int64_t length = 3 * int64_t{c.window} + 5000;
    const int64_t interval = levelhawk::kFullPassInterval;
    for (int64_t time = 1; time <= length;) {
      int32_t run = 1;
      if (c.runs && last_pass >= 0) {
        // Up to the sample before the next pass, and no further than the
        // folds allow.
        const int64_t before_pass = last_pass + interval - time;
        const int64_t left = length - time + 1;
        run = static_cast<int32_t>(std::min<int64_t>({random.Between(1, 300), before_pass, left}));
        run = folds.QuietArrivals(ring.written, c.window, run);
        if (run < 1) run = 1;
      }
      if (run == 1) {
        ring.Write(Sample(random, c.kind));
        folds.Arrive(ring.View());
      } else {
        for (int32_t k = 0; k < run; ++k) ring.Write(Sample(random, c.kind));
        folds.ArriveRun(ring.View(), run);
      }
      time += run;
      const int64_t now = time - 1;
      const bool due = last_pass < 0 || now - last_pass == interval;
      if (!due) continue;
      const levelhawk::WindowView view = ring.View();
      const float direct =
          c.squares ? levelhawk::FullPassSumOfSquares(view.ring, view.window, view.oldest, now)
                    : levelhawk::FullPassSumOfMagnitudes(view.ring, view.window, view.oldest, now);
      float sum = 0.0f;
      const bool took = folds.Take(view, &sum);
      if (took) {
        ++folded;
        ASSERT_TRUE(Bits(direct) == Bits(sum) || (std::isnan(direct) && std::isnan(sum)))
            << "window " << c.window << ", pass at " << now << ": " << direct << " vs " << sum;
      }
      folds.Passed(now, c.window);
      last_pass = now;
    }
    // The first pass, at time 1, anchors the schedule; every later pass
    // whose window begins after it is folded, the ones before are direct.
    const int64_t passes_after_first = (length - 1) / interval;
    const int64_t direct_after_first = (c.window + interval - 1) / interval - 1;
    EXPECT_EQ(passes_after_first - direct_after_first, folded)
        << "window " << c.window << (c.runs ? ", in runs" : "");
  }
}

}  // namespace
