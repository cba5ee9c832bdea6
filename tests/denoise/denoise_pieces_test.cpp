// The de-noiser's per-block pieces, each against values worked out by hand:
// the release's fall (and, for any split, the fall as written), the channel link, the opening's
// mirror, the threshold between its anchors, and the controls' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "denoise/channel_link.h"
#include "denoise/controls.h"
#include "denoise/gain_release.h"
#include "denoise/opening.h"
#include "denoise/threshold_track.h"

namespace {

using namespace levelhawk_denoise;

// The rows are exact in binary or stop at 0, so equality can be exact. A new release starts from a
// gain of 0: had it started from 1, the third row would begin with 0.75.
TEST(GainReleaseTest, AClosingGateFallsByTheStepAndOpensAtOnce) {
  const struct {
    const char* name;
    std::vector<float> output;
    std::vector<float> gain;
  } cases[] = {
      {"a closing falls a quarter per sample",
       {1, 1, 0, 0, 0, 0, 0},
       {1, 1, 0.75f, 0.5f, 0.25f, 0, 0}},
      {"Output above the fall wins", {1, 0.875f, 0.25f, 0.5f, 0}, {1, 0.875f, 0.625f, 0.5f, 0.25f}},
      {"opening follows Output at once", {0, 0, 0.5f, 1, 0}, {0, 0, 0.5f, 1, 0.75f}},
      {"a fall stops at 0, never under", {0.1f, 0, 0}, {0.1f, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> gain = c.output;
    GainRelease release(0.25f);
    release.Apply(gain.data(), gain.size());
    EXPECT_EQ(c.gain, gain);
    // In pieces of one sample, the same.
    std::vector<float> pieces = c.output;
    // One release serves the whole row, so the last gain has to carry over from one Apply to the
    // next for the fall to go on.
    GainRelease again(0.25f);
    for (float& value : pieces) again.Apply(&value, 1);
    EXPECT_EQ(c.gain, pieces);
  }
}

TEST(GainReleaseTest, NoStepLeavesOutputToTheBitAndNotesWhereItStands) {
  std::vector<float> output = {1.0f, -0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
  std::vector<float> gain = output;
  GainRelease release;
  release.Apply(gain.data(), gain.size());
  // Compared as bytes, since NaN is unequal to itself and -0 equals 0 under ==.
  for (size_t i = 0; i < output.size(); ++i) {
    EXPECT_EQ(0, std::memcmp(&output[i], &gain[i], sizeof(float))) << i;
  }
  // A step given later falls from the last gain seen.
  std::vector<float> open = {1.0f};
  // The first block ended on NaN; this open sample makes 1 the last gain, and the step of 0.5 then
  // gives 0.5, 0 and 0.
  release.Apply(open.data(), 1);
  release.SetStep(0.5f);
  std::vector<float> closed = {0.0f, 0.0f, 0.0f};
  release.Apply(closed.data(), closed.size());
  EXPECT_EQ((std::vector<float>{0.5f, 0.0f, 0.0f}), closed);
}

// The release as written, one sample at a time: what the lanes must give.
void ReleaseAsWritten(float step, float* last, float* gain, size_t frames) {
  // Written as a negation so that a NaN step counts as falling. A negative step makes the gain
  // climb while Output is lower, so it must not take the shortcut below. A step of 0 would hold
  // the gain at its highest; the split test uses none.
  const bool falls = !(step < 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    const float output = gain[i];
    if (falls && output >= *last && output >= 0.0f) {
      *last = output;
      continue;
    }
    // A NaN Output fails both comparisons, stays in place and becomes the last gain. The next
    // sample then has a NaN fall, which turns into a held value of 0, so the release starts afresh
    // from there. A negative Output is raised to the held value, which is at least 0.
    const float fallen = *last - step;
    const float held = fallen > 0.0f ? fallen : 0.0f;
    if (held > output) gain[i] = held;
    *last = gain[i];
  }
}

TEST(GainReleaseTest, AnySplitGivesTheReleaseAsWrittenBitForBit) {
  // A trapezoid gate's Output: open stretches, closings and openings over
  // ramps, with NaN, negative values and -0 among them.
  std::mt19937 random(11u);
  // The standard fixes the sequence of mt19937, so the stretch lengths are the same with each
  // library. Levels go round 1, 0 and 0.3, with a rising ramp each fifth stretch and a falling one
  // each seventh, the rising one winning where both fall due.
  std::vector<float> output;
  for (int stretch = 0; output.size() < 40000; ++stretch) {
    const size_t length = 1 + random() % 700;
    const float level = stretch % 3 == 0 ? 1.0f : stretch % 3 == 1 ? 0.0f : 0.3f;
    for (size_t k = 0; k < length; ++k) {
      const float ramp = static_cast<float>(k) / static_cast<float>(length);
      output.push_back(stretch % 5 == 4 ? ramp : stretch % 7 == 6 ? 1.0f - ramp : level);
    }
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The strides are not multiples of the piece lengths, so the odd values move about within a
  // piece: for pieces of 256, the first two NaNs sit at places 101 and 236.
  for (size_t i = 101; i < output.size(); i += 4999) output[i] = nan;
  for (size_t i = 202; i < output.size(); i += 3989) output[i] = -0.5f;
  for (size_t i = 303; i < output.size(); i += 2999) output[i] = -0.0f;
  for (float step : {1.0f / 4800.0f, 0.25f, -0.01f, nan, INFINITY}) {
    std::vector<float> expected = output;
    float last = 0.0f;
    ReleaseAsWritten(step, &last, expected.data(), expected.size());
    // The lengths run from a single sample to the whole signal. Where a length doesn't divide the
    // signal, the last piece is shorter, which also tries the ends of runs.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{256}, size_t{4097}, output.size()}) {
      std::vector<float> gain = output;
      GainRelease release(step);
      for (size_t i = 0; i < gain.size(); i += piece) {
        release.Apply(gain.data() + i, std::min(piece, gain.size() - i));
      }
      ASSERT_EQ(0, std::memcmp(expected.data(), gain.data(), gain.size() * sizeof(float)))
          << "step " << step << ", pieces of " << piece;
    }
  }
}

// The arguments are the release in ms, the rate and the window in samples. 100 ms at 48000 Hz is
// 4800 samples, so the gain falls by 1/4800 per sample. 10 ms is 480, no longer than the window,
// and gives 0; 10.1 ms is 484.8 and gives a step. NaN, infinite, zero and negative releases also
// give 0.
TEST(GainReleaseTest, TheStepIsOnePerReleaseAndNoneWhereTheWindowFallsFaster) {
  EXPECT_FLOAT_EQ(1.0f / 4800.0f, ReleaseStep(100.0, 48000.0, 480));
  EXPECT_EQ(0.0f, ReleaseStep(10.0, 48000.0, 480));  // as long as the window: its ramp
  EXPECT_EQ(0.0f, ReleaseStep(5.0, 48000.0, 480));
  EXPECT_NE(0.0f, ReleaseStep(10.1, 48000.0, 480));
  EXPECT_EQ(0.0f, ReleaseStep(0.0, 48000.0, 480));
  EXPECT_EQ(0.0f, ReleaseStep(std::nan(""), 48000.0, 480));
  EXPECT_EQ(0.0f, ReleaseStep(INFINITY, 48000.0, 480));
  EXPECT_EQ(0.0f, ReleaseStep(-50.0, 48000.0, 480));
}

// The order of the rows matters: a NaN in the first stays whatever the others hold, while a NaN in
// a later row leaves the largest magnitude so far as it was.
TEST(ChannelLinkTest, TheDetectorIsTheLargestMagnitudeWithNaNOnlyFromTheFirst) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> a = {0.5f, -0.25f, nan, 0.0f, -1.0f};
  const std::vector<float> b = {-0.75f, 0.125f, 0.5f, nan, 0.5f};
  const std::vector<float> c = {0.0f, 0.0f, 0.0f, 0.25f, -2.0f};
  const float* rows[] = {a.data(), b.data(), c.data()};
  std::vector<float> detector(a.size());
  LinkChannels(rows, 3, a.size(), detector.data());
  EXPECT_EQ(0.75f, detector[0]);
  EXPECT_EQ(0.25f, detector[1]);
  EXPECT_TRUE(std::isnan(detector[2]));  // a NaN in the first channel measures NaN
  EXPECT_EQ(0.25f, detector[3]);         // one elsewhere is passed over
  EXPECT_EQ(2.0f, detector[4]);
  // A single channel is still turned into magnitudes: -1 becomes 1, where the three rows gave 2.
  LinkChannels(rows, 1, a.size(), detector.data());
  EXPECT_EQ(1.0f, detector[4]);
}

// The mirror runs backwards from sample 3 to sample 1, and the first sample itself is not
// repeated. A mirror of 3 therefore reads 4 samples, which is why its length can be at most one
// less than what the file holds.
TEST(OpeningTest, TheMirrorReflectsTheOpeningAboutItsFirstSample) {
  const std::vector<float> x = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  std::vector<float> mirror(3);
  MirrorOpening(x.data(), 3, mirror.data());
  EXPECT_EQ((std::vector<float>{0.4f, 0.3f, 0.2f}), mirror);
  EXPECT_EQ(3u, MirrorLength(5, 3));
  EXPECT_EQ(4u, MirrorLength(5, 480));  // a short file: what it holds, less its first
  EXPECT_EQ(0u, MirrorLength(1, 480));
  // Sound is a sample over the threshold within the first window.
  const std::vector<float> quiet_start = {0.01f, -0.02f, 0.0f, 0.9f};
  // The 0.9 lies at index 3, outside a window of 3 but inside one of 4. In the last case -0.02 is
  // what counts, by its magnitude, against 0.015.
  EXPECT_FALSE(OpensWithSound(quiet_start.data(), 4, 3, 0.05f));
  EXPECT_TRUE(OpensWithSound(quiet_start.data(), 4, 4, 0.05f));
  EXPECT_TRUE(OpensWithSound(quiet_start.data(), 4, 3, 0.015f));
}

// Sample 150 is halfway from 0.01 to 0.03, and its interpolated value may round, hence the looser
// comparison there.
TEST(ThresholdTrackTest, StraightLinesBetweenAnchorsHeldBeyondThem) {
  const ThresholdTrack track = ThresholdTrack::Through({{100, 0.01f}, {200, 0.03f}, {400, 0.03f}});
  EXPECT_EQ(0.01f, track.At(0));
  EXPECT_EQ(0.01f, track.At(100));
  EXPECT_FLOAT_EQ(0.02f, track.At(150));
  EXPECT_EQ(0.03f, track.At(200));
  EXPECT_EQ(0.03f, track.At(300));
  EXPECT_EQ(0.03f, track.At(1000000));
  std::vector<float> block(300);
  // Samples 50 to 349 cross the held start, the slope and the flat part in one call. Fill must
  // agree with At exactly, so where a block begins makes no difference.
  track.Fill(50, block.size(), block.data());
  for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(track.At(50 + i), block[i]) << i;
  const ThresholdTrack constant = ThresholdTrack::Constant(0.5f);
  EXPECT_TRUE(constant.IsConstant());
  constant.Fill(7, 4, block.data());
  EXPECT_EQ(0.5f, block[3]);
}

// -40 dB is a factor of 0.01. A width of 10 ms is 1 on the pin and 480 samples at 48000 Hz, and
// the latency is one sample less than that window.
TEST(ControlsTest, TheControlsBecomeClampedPinValues) {
  Controls controls;
  controls.threshold_db = -40.0f;
  controls.width_ms = 10.0f;
  controls.release_ms = 100.0f;
  const PinValues values = PinValuesFor(48000.0f, controls);
  EXPECT_FLOAT_EQ(0.01f, values.threshold);
  EXPECT_EQ(1.0f, values.width);
  EXPECT_EQ(479, values.latency);
  EXPECT_FLOAT_EQ(1.0f / 4800.0f, values.release_step);
  // The width is still 10 ms, so the expected steps here and below use the same window of 480
  // samples.
  controls.release_ms = std::nanf("");  // the default
  EXPECT_EQ(ReleaseStep(kReleaseMsRange.fallback, 48000.0, 480),
            PinValuesFor(48000.0f, controls).release_step);
  controls.release_ms = 1e9f;  // clamped to the range
  EXPECT_EQ(ReleaseStep(kReleaseMsRange.highest, 48000.0, 480),
            PinValuesFor(48000.0f, controls).release_step);
  // The logarithm of 0 has no finite value, so silence reads as the lowest gain. Half the
  // amplitude is 20 log10(0.5), about -6.02 dB.
  EXPECT_EQ(kLowestGainDb, GainDb(0.0f));
  EXPECT_EQ(0.0f, GainDb(1.0f));
  EXPECT_FLOAT_EQ(-6.0206f, GainDb(0.5f));
}

}  // namespace
