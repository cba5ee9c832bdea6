// The floor over time on noise made here: a steady floor keeps the whole
// file's threshold as a constant; a floor that steps up is followed; a
// stretch of sound without a pause borrows its neighbour's floor; and the
// quiet frames are the noise's.
#include "denoise/floor_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace levelhawk_denoise;

constexpr int kRate = 8000;

// Noise of `noise_db` (RMS) with bursts of `loud_db` (peak) for `on` of
// every second; the noise steps by `step_db` at `step_at` seconds.
std::vector<float> Signal(double seconds, double noise_db, double loud_db, double on,
                          double step_db = 0.0, double step_at = 1e9) {
  std::mt19937_64 random(9);
  std::normal_distribution<double> gaussian(0.0, 1.0);
  std::vector<float> x(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double noise = std::pow(10.0, (noise_db + (t >= step_at ? step_db : 0.0)) / 20.0);
    const bool burst = std::fmod(t, 1.0) < on;
    x[i] = static_cast<float>(noise * gaussian(random) +
                              (burst ? std::pow(10.0, loud_db / 20.0) * std::sin(0.3 * i) : 0.0));
  }
  return x;
}

FloorTrack Track(const std::vector<float>& x) {
  NoiseFloorEstimator levels(kRate, 1, Measure::kRms);
  levels.Add(x.data(), x.size());
  return TrackFloor(levels, 0, 10.0, kRate);
}

TEST(FloorTrackTest, ASteadyFloorKeepsTheWholeFilesThreshold) {
  const FloorTrack track = Track(Signal(12.0, -60.0, -10.0, 0.4));
  ASSERT_TRUE(track.estimate.found) << track.estimate.why_not;
  EXPECT_FALSE(track.estimate.follows);
  ASSERT_TRUE(track.threshold.IsConstant());
  EXPECT_EQ(track.estimate.threshold, track.threshold.At(0));
  EXPECT_LT(track.estimate.floor_high_db - track.estimate.floor_low_db, kFollowDb);
}

TEST(FloorTrackTest, AFloorThatStepsUpIsFollowed) {
  for (const double step_db : {12.0, -12.0}) {
    const FloorTrack track =
        Track(Signal(16.0, -60.0 + (step_db < 0 ? 12.0 : 0.0), -10.0, 0.4, step_db, 8.0));
    ASSERT_TRUE(track.estimate.found) << track.estimate.why_not;
    EXPECT_TRUE(track.estimate.follows);
    EXPECT_NEAR(12.0, track.estimate.floor_high_db - track.estimate.floor_low_db, 1.0);
    // The offset holds over time: well before the step the threshold is the
    // one floor's plus it, well after the other's; in between it moves
    // without a jump.
    EXPECT_EQ(track.estimate.offset_db, track.estimate.least_offset_db);
    const double before = 20.0 * std::log10(track.threshold.At(2 * kRate));
    const double after = 20.0 * std::log10(track.threshold.At(14 * kRate));
    const double low = track.estimate.floor_low_db + track.estimate.offset_db;
    const double high = track.estimate.floor_high_db + track.estimate.offset_db;
    EXPECT_NEAR(step_db > 0 ? low : high, before, 1.0) << step_db;
    EXPECT_NEAR(step_db > 0 ? high : low, after, 1.0) << step_db;
    float last = track.threshold.At(6 * kRate);
    for (uint64_t i = 6 * kRate; i < 11 * kRate; ++i) {
      const float now = track.threshold.At(i);
      EXPECT_LT(std::fabs(now - last), 1e-5f);
      last = now;
    }
  }
}

TEST(FloorTrackTest, AStretchWithoutAPauseBorrowsItsNeighboursFloor) {
  // Six seconds of sound, unbroken, between pauses: its level moves from
  // frame to frame between -40 and -5 dBFS, as speech and music do.
  std::vector<float> x = Signal(14.0, -60.0, -10.0, 0.4);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> level(-40.0, -5.0);
  double gain = 0.0;
  for (size_t i = 4 * kRate; i < 10 * kRate; ++i) {
    if (i % (kRate / 20) == 0) gain = std::pow(10.0, level(random) / 20.0);
    x[i] = static_cast<float>(gain * std::sin(0.3 * static_cast<double>(i)));
  }
  const FloorTrack track = Track(x);
  ASSERT_TRUE(track.estimate.found);
  EXPECT_FALSE(track.estimate.follows);
  EXPECT_LT(track.estimate.floor_high_db - track.estimate.floor_low_db, kFollowDb);
}

TEST(FloorTrackTest, TheQuietFramesAreTheNoises) {
  const std::vector<float> x = Signal(10.0, -60.0, -10.0, 0.4);
  const FloorTrack track = Track(x);
  size_t quiet_in_bursts = 0, quiet_in_gaps = 0, gap_frames = 0;
  for (size_t f = 0; f < track.quiet.size(); ++f) {
    const double t = static_cast<double>(f * track.frame_samples) / kRate;
    const double in_second = std::fmod(t, 1.0);
    if (in_second < 0.4) {
      quiet_in_bursts += track.quiet[f];
    } else if (in_second >= 0.45 && in_second < 0.95) {
      ++gap_frames;
      quiet_in_gaps += track.quiet[f];
    }
  }
  EXPECT_EQ(0u, quiet_in_bursts);
  EXPECT_EQ(gap_frames, quiet_in_gaps);
  EXPECT_TRUE(track.IsQuiet(static_cast<uint64_t>(0.6 * kRate)));
  EXPECT_FALSE(track.IsQuiet(static_cast<uint64_t>(0.2 * kRate)));
}

}  // namespace

namespace {

// `x` between `pad_seconds` of TPDF dither of 16-bit silence (-1, 0 or +1
// LSB), or of exact zeros.
std::vector<float> Padded(const std::vector<float>& x, double pad_seconds, bool dither) {
  std::mt19937 random(5);
  std::vector<float> pad(static_cast<size_t>(pad_seconds * kRate));
  for (float& v : pad) {
    v = dither
            ? static_cast<float>(static_cast<int>(random() % 2) - static_cast<int>(random() % 2)) /
                  32768.0f
            : 0.0f;
  }
  std::vector<float> padded = pad;
  padded.insert(padded.end(), x.begin(), x.end());
  padded.insert(padded.end(), pad.begin(), pad.end());
  return padded;
}

TEST(FloorTrackTest, SilencePaddingAFileIsNotItsNoise) {
  // An editor's padding, dithered or not, says nothing of the noise under
  // the sound: the threshold is the one the sound alone gets.
  const std::vector<float> body = Signal(12.0, -55.0, -10.0, 0.4);
  const FloorTrack alone = Track(body);
  ASSERT_TRUE(alone.estimate.found) << alone.estimate.why_not;
  for (const bool dither : {true, false}) {
    SCOPED_TRACE(dither ? "dithered" : "exact zeros");
    const FloorTrack padded = Track(Padded(body, 3.0, dither));
    ASSERT_TRUE(padded.estimate.found) << padded.estimate.why_not;
    EXPECT_NEAR(alone.estimate.floor_db, padded.estimate.floor_db, 0.5);
    EXPECT_NEAR(alone.estimate.threshold_db, padded.estimate.threshold_db, 0.5);
    // The padding is quiet, under the threshold everywhere.
    EXPECT_NEAR(alone.estimate.threshold_db,
                20.0 * std::log10(static_cast<double>(padded.threshold.At(0))), 0.5);
  }
}

TEST(FloorTrackTest, GapsOfDitheredSilenceAreSilentAlready) {
  // Bursts whose gaps are 16-bit silence, dithered: nothing to gate.
  std::vector<float> x = Signal(12.0, -200.0, -10.0, 0.4);
  std::mt19937 random(3);
  for (float& v : x) {
    if (std::fabs(v) < 1e-6f) {
      v = static_cast<float>(static_cast<int>(random() % 2) - static_cast<int>(random() % 2)) /
          32768.0f;
    }
  }
  const FloorTrack track = Track(x);
  EXPECT_FALSE(track.estimate.found);
  EXPECT_EQ("the gaps are digital silence already", track.estimate.why_not);
}

}  // namespace

namespace {

TEST(NoiseSpreadTest, AShortClipsDeepNoiseFramesDoNotWidenTheNoise) {
  // 1.8 s of 10 ms frames: noise around -40 dB before, between and after
  // two words, two of its frames dipping 13 dB under the rest, as a room's
  // noise does; the words at -25 to -3 dB.
  FrameLevels levels;
  const double noise[] = {-41.2, -39.5, -40.3, -38.9, -40.8, -39.9, -41.6, -38.4, -40.1, -39.2};
  const auto add_noise = [&](size_t frames, bool dips) {
    for (size_t k = 0; k < frames; ++k) {
      levels.push_back(dips && (k == 3 || k == 7) ? -53.5 : noise[(levels.size() * 7) % 10]);
    }
  };
  const auto add_word = [&](size_t frames) {
    for (size_t k = 0; k < frames; ++k) {
      levels.push_back(-3.0 - 22.0 * std::fabs(std::sin(0.11 * static_cast<double>(k))));
    }
  };
  add_noise(15, false);
  add_word(60);
  add_noise(14, true);
  add_word(60);
  add_noise(15, false);
  const NoiseSpread spread = MeasureNoiseSpread({levels}, 100.0, 3.0);
  ASSERT_TRUE(spread.found) << spread.why_not;
  const double floor = spread.floor_median_db;
  // Over the noise's top (-38.4 dB) and under the words' quietest frames.
  EXPECT_GT(floor + spread.offset_db, -38.4);
  EXPECT_LT(floor + spread.offset_db, -25.0);
  EXPECT_LT(floor + spread.reach_db, -25.0);
  EXPECT_GT(spread.separation_db, 20.0);
}

}  // namespace
