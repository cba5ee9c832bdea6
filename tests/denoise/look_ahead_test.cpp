// The gate's look-ahead on its own: the gain and the audio delayed, the
// applied gain the window's largest, the same in any pieces.
#include "denoise/look_ahead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "look_ahead_reference.h"

namespace {

using namespace levelhawk_denoise;

TEST(GainLookaheadTest, TheGateOpensEarlyAndClosesWhereItDid) {
  // A trapezoid of ramp 2, looked ahead by 3: the rise comes 3 samples
  // earlier against the audio, the fall where it was.
  const std::vector<float> gain = {0, 0, 0, 0, 0, 0.5f, 1, 1, 0.5f, 0, 0, 0, 0, 0};
  const std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // Run takes the gain in its first argument and leaves it there delayed, writes the window's
  // largest gain to the second, and delays the audio in place.
  std::vector<float> delayed = gain, applied(gain.size()), audio = x;
  GainLookahead lookahead;
  ASSERT_TRUE(lookahead.Reserve(3, 1));
  float* rows[] = {audio.data()};
  lookahead.Run(delayed.data(), applied.data(), rows, gain.size());
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1, 1, 0.5f, 0, 0}), delayed);
  // With a lead of 3, an applied value is the largest of four gains, the current one and the three
  // before it. At sample 8 these are 0.5, 1, 1 and 0.5, giving 1; at sample 11 only the 0.5 of
  // sample 8 is left in the window.
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 0, 0.5f, 1, 1, 1, 1, 1, 0.5f, 0, 0}), applied);
  EXPECT_EQ((std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), audio);
  // The audio sample 3 played at full gain: three samples before the gate
  // measured it open.
  EXPECT_EQ(1.0f, applied[6]);
  EXPECT_EQ(4.0f, audio[6]);
}

TEST(GainLookaheadTest, AnyPiecesGiveTheReferenceToTheBit) {
  // A gain of ramps, plateaus, repeats and dips, as trapezoids with a
  // release give it.
  std::vector<float> gain(5000);
  uint32_t seed = 7;
  for (size_t i = 0; i < gain.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const size_t phase = i % 400;
    // A period of 400 is silence, a rise from 1/40 to 1, a plateau where about one sample in 16
    // dips to 0.25, then noise below 1. The noise is 24 bits of the seed over 2^24, which a float
    // holds exactly.
    gain[i] = phase < 100   ? 0.0f
              : phase < 140 ? static_cast<float>(phase - 99) / 40.0f
              : phase < 300 ? ((seed >> 28) == 0 ? 0.25f : 1.0f)
                            : static_cast<float>(seed >> 8) / 16777216.0f;
  }
  std::vector<float> left(gain.size()), right(gain.size());
  for (size_t i = 0; i < gain.size(); ++i) {
    // The channels differ in sign and scale, so that swapped or shared delay lines would show.
    left[i] = static_cast<float>(i);
    right[i] = -0.5f * static_cast<float>(i);
  }
  // The pieces are shorter than, equal to and longer than the leads. A lead of 4999 lets one audio
  // sample out at the very end, and 6000 lets none out of the 5000.
  const struct {
    int32_t lead;
    std::vector<size_t> pieces;
  } cases[] = {
      {1, {5000}},        {1, {1}},      {57, {1, 2, 300, 57, 58}},
      {441, {100, 4096}}, {4999, {777}}, {6000, {333, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    std::vector<float> expected_gain = gain, expected_left = left, expected_right = right;
    // LookAhead widens the gain in place, so the second channel needs a copy that has not been
    // widened yet.
    std::vector<float> widened_again = gain, delayed_gain(gain.size());
    levelhawk_test_support::LookAhead(static_cast<size_t>(c.lead), &expected_left, &expected_gain);
    levelhawk_test_support::LookAhead(static_cast<size_t>(c.lead), &expected_right, &widened_again);
    for (size_t i = 0; i < gain.size(); ++i) {
      delayed_gain[i] = i >= static_cast<size_t>(c.lead) ? gain[i - c.lead] : 0.0f;
    }
    GainLookahead lookahead;
    ASSERT_TRUE(lookahead.Reserve(c.lead, 2));
    std::vector<float> g = gain, applied(gain.size()), l = left, r = right;
    for (size_t done = 0, p = 0; done < gain.size(); ++p) {
      // The pieces repeat in turn and the last is cut to fit: fourteen rounds of 333 and 1 make
      // 4676, and the next 333 shrinks to the 324 left.
      const size_t length = std::min(c.pieces[p % c.pieces.size()], gain.size() - done);
      float* rows[] = {l.data() + done, r.data() + done};
      lookahead.Run(g.data() + done, applied.data() + done, rows, length);
      done += length;
    }
    EXPECT_EQ(expected_gain, applied);
    EXPECT_EQ(delayed_gain, g);
    EXPECT_EQ(expected_left, l);
    EXPECT_EQ(expected_right, r);
    // Reset forgets the history: the same run again gives the same.
    lookahead.Reset();
    std::vector<float> g2 = gain, applied2(gain.size()), l2 = left, r2 = right;
    float* rows2[] = {l2.data(), r2.data()};
    lookahead.Run(g2.data(), applied2.data(), rows2, gain.size());
    EXPECT_EQ(applied, applied2);
    EXPECT_EQ(l, l2);
  }
}

TEST(GainLookaheadTest, NoneLeavesEverythingToTheBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> gain = {0.0f, -0.0f, 0.5f, nan, 1.0f}, applied(5);
  std::vector<float> x = {1, 2, 3, 4, 5};
  GainLookahead lookahead;
  ASSERT_TRUE(lookahead.Reserve(0, 1));
  float* rows[] = {x.data()};
  lookahead.Run(gain.data(), applied.data(), rows, gain.size());
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5}), x);
  // -0.0 compares equal to 0.0, and NaN to nothing, so the sign and the NaN are tested by
  // themselves.
  EXPECT_TRUE(std::signbit(gain[1]) && std::signbit(applied[1]));
  EXPECT_TRUE(std::isnan(gain[3]) && std::isnan(applied[3]));
  EXPECT_EQ(0.5f, applied[2]);
}

// The result is ms * rate / 1000, held between 0 and one second of samples: 5000 ms at 8000 Hz
// would be 40000 and becomes 8000. A NaN in either argument gives 0, and a huge rate stops at the
// largest int32_t.
TEST(GainLookaheadTest, MillisecondsBecomeWholeSamplesWithinASecond) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double ms, rate;
    int32_t samples;
  } cases[] = {
      {10.0, 44100.0, 441}, {10.0, 48000.0, 480},      {0.01, 44100.0, 0},  {0.0, 48000.0, 0},
      {-5.0, 48000.0, 0},   {nan, 48000.0, 0},         {inf, 1000.0, 1000}, {5000.0, 8000.0, 8000},
      {10.0, nan, 0},       {10.0, 1e300, 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.samples, LookaheadSamples(c.ms, c.rate)) << c.ms << " ms at " << c.rate;
  }
}

}  // namespace
