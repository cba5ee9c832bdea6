// The noise-floor estimate on signals made here: where the floor lies, and
// the "no floor" rule.
#include "analysis/noise_floor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/auto_threshold.h"

namespace {

using levelhawk_tool::NoiseFloorEstimate;
using levelhawk_tool::NoiseFloorEstimator;

constexpr int kRate = 48000;
using levelhawk_tool::Measure;
constexpr Measure kPeak = Measure::kPeak, kAverage = Measure::kAverageAbsolute,
                  kRms = Measure::kRms;

// Bursts of `loud` (RMS, dBFS) sine over Gaussian noise of `noise_dbfs`
// RMS: `on` ms on, `off` ms off, for `seconds`.
std::vector<float> Bursts(double noise_dbfs, double loud_dbfs, int on, int off, double seconds,
                          uint64_t seed = 3) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gaussian(0.0, 1.0);
  const double noise = std::pow(10.0, noise_dbfs / 20.0);
  const double loud = std::pow(10.0, loud_dbfs / 20.0) * std::sqrt(2.0);
  const size_t period = static_cast<size_t>((on + off) * kRate / 1000);
  const size_t burst = static_cast<size_t>(on * kRate / 1000);
  std::vector<float> x(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < x.size(); ++i) {
    const double tone = i % period < burst ? loud * std::sin(2.0 * M_PI * 440.0 * i / kRate) : 0;
    x[i] = static_cast<float>(tone + noise * gaussian(random));
  }
  return x;
}

NoiseFloorEstimate Estimate(const std::vector<float>& mono, Measure math, double margin = 10.0) {
  NoiseFloorEstimator estimator(kRate, 1, math);
  // In uneven pieces, as blocks come.
  size_t at = 0;
  for (size_t piece = 1; at < mono.size(); piece = piece * 3 % 7919 + 1) {
    const size_t count = std::min(piece, mono.size() - at);
    estimator.Add(mono.data() + at, count);
    at += count;
  }
  return estimator.Estimate(margin);
}

TEST(NoiseFloorTest, TheFloorIsTheNoiseLevelInTheGapsByTheChosenMeasure) {
  // Gaussian noise over 50 ms frames: RMS at its level, average absolute
  // value sqrt(2/pi) below it (-1.96 dB), the peak about 3.7 sigma above.
  struct Case {
    Measure math;
    double noise_dbfs;
    double expected_floor_db;
    double tolerance_db;
  };
  const Case cases[] = {
      {kRms, -55.0, -55.0, 0.3}, {kAverage, -55.0, -56.96, 0.3}, {kPeak, -55.0, -43.7, 1.0},
      {kRms, -70.0, -70.0, 0.3}, {kRms, -30.0, -30.0, 0.3},
  };
  for (const Case& c : cases) {
    const NoiseFloorEstimate estimate =
        Estimate(Bursts(c.noise_dbfs, -12.0, 300, 200, 10.0), c.math);
    ASSERT_TRUE(estimate.found) << static_cast<int>(c.math) << " " << estimate.why_not;
    EXPECT_NEAR(c.expected_floor_db, estimate.floor_db, c.tolerance_db) << static_cast<int>(c.math);
    // The margin, unless the loud frames lie within 20 dB over it.
    const double room = std::min(10.0, std::max(0.0, estimate.loud_db - 20.0 - estimate.floor_db));
    EXPECT_DOUBLE_EQ(room, estimate.offset_db) << static_cast<int>(c.math);
    EXPECT_DOUBLE_EQ(estimate.floor_db + estimate.offset_db, estimate.threshold_db);
    EXPECT_FLOAT_EQ(static_cast<float>(std::pow(10.0, estimate.threshold_db / 20.0)),
                    estimate.threshold);
    // 40% of the time is gap; the frames below the threshold are about that,
    // fewer with the threshold nearer the floor.
    if (estimate.offset_db == 10.0) {
      EXPECT_NEAR(0.4, estimate.below_share, 0.05) << static_cast<int>(c.math);
    } else {
      EXPECT_LT(estimate.below_share, 0.4) << static_cast<int>(c.math);
    }
    EXPECT_NEAR(-12.0 + (c.math == kPeak      ? 3.0
                         : c.math == kAverage ? -0.9
                                              : 0.0),
                estimate.median_db, 1.5)
        << static_cast<int>(c.math);
  }
}

TEST(NoiseFloorTest, TheThresholdStaysTwentyDbUnderTheLoudFrames) {
  // Floor and loud level in dB: the offset over the floor for a 10 dB margin.
  const struct {
    double floor_db, loud_db, offset_db;
  } cases[] = {
      {-60.0, -20.0, 10.0},  // room to spare: the margin
      {-60.0, -30.0, 10.0},  // just room
      {-60.0, -35.0, 5.0},   // 25 dB apart: 5 dB over the floor, 20 under the loud
      {-60.0, -40.0, 0.0},   // 20 apart: at the floor
      {-60.0, -50.0, 0.0},   // never under the floor
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.offset_db, levelhawk_denoise::ThresholdOffset(c.floor_db, c.loud_db, 10.0))
        << c.floor_db << " " << c.loud_db;
  }
  // In an estimate: bursts 24 dB over their noise's 50 ms peaks.
  const NoiseFloorEstimate close = Estimate(Bursts(-40.0, -13.0, 500, 500, 4.0), kPeak);
  ASSERT_TRUE(close.found) << close.why_not;
  EXPECT_LT(close.offset_db, 10.0);
  EXPECT_NEAR(close.loud_db - 20.0, close.threshold_db, 1e-9);
}

TEST(NoiseFloorTest, TheLowSignalWarningWatchesEveryStretch) {
  NoiseFloorEstimate estimate;
  estimate.found = true;
  estimate.floor_db = -60.0;
  estimate.loud_db = -20.0;
  estimate.margin_db = 10.0;
  const struct {
    double offset_db, least_offset_db, least_floor_db;
    const char* said;  // nullptr: no warning
  } cases[] = {
      {10.0, 10.0, -60.0, nullptr},
      {6.0, 6.0, -60.0, "the speech is only 40 dB above the noise, and quiet words"},
      // The whole file keeps its margin; a stretch 12 dB up does not.
      {10.0, 4.0, -48.0, "the speech is only 28 dB above the noise where the noise is loudest"},
  };
  for (const auto& c : cases) {
    estimate.offset_db = c.offset_db;
    estimate.least_offset_db = c.least_offset_db;
    estimate.least_offset_floor_db = c.least_floor_db;
    const std::string warning = levelhawk_tool::LowSignalWarning(estimate);
    if (c.said == nullptr) {
      EXPECT_EQ("", warning);
      continue;
    }
    EXPECT_EQ(0u, warning.find(std::string("warning: ") + c.said)) << warning;
    EXPECT_NE(std::string::npos, warning.find("--floor")) << warning;
    EXPECT_EQ(std::string::npos, warning.find('\n')) << warning;
  }
}

TEST(NoiseFloorTest, MorePausesThanSoundStillHaveAFloor) {
  const NoiseFloorEstimate estimate = Estimate(Bursts(-60.0, -20.0, 150, 350, 6.0), kRms);
  ASSERT_TRUE(estimate.found) << estimate.why_not;
  EXPECT_NEAR(-60.0, estimate.floor_db, 0.3);
  EXPECT_NEAR(-60.0, estimate.median_db, 0.5);  // the median is a gap
}

TEST(NoiseFloorTest, AMarginMovesOnlyTheThreshold) {
  const std::vector<float> x = Bursts(-60.0, -20.0, 200, 300, 5.0);
  const NoiseFloorEstimate ten = Estimate(x, kRms, 10.0);
  const NoiseFloorEstimate twenty = Estimate(x, kRms, 20.0);
  EXPECT_EQ(ten.floor_db, twenty.floor_db);
  ASSERT_EQ(20.0, twenty.offset_db);  // the bursts lie 40 dB over the floor
  EXPECT_DOUBLE_EQ(ten.threshold_db + 10.0, twenty.threshold_db);
  EXPECT_GT(twenty.below_share, ten.below_share - 1e-12);
}

TEST(NoiseFloorTest, NoFloorWhereThereAreNoGapsToFind) {
  std::vector<float> tone(3 * kRate), silence(3 * kRate, 0.0f), silent_gaps, short_input(100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.3 * std::sin(0.07 * i));
  for (size_t i = 0; i < 3u * kRate; ++i) {
    silent_gaps.push_back(i % 24000 < 12000 ? tone[i] : 0.0f);
  }
  // Music-like: steady noise whose level wanders by 4 dB.
  std::vector<float> steady = Bursts(-20.0, -200.0, 1, 1, 3.0);
  for (size_t i = 0; i < steady.size(); ++i) {
    steady[i] *= static_cast<float>(1.0 + 0.25 * std::sin(2.0 * M_PI * i / kRate));
  }
  const struct {
    const char* name;
    const std::vector<float>* x;
    const char* why_not;
  } cases[] = {
      {"tone", &tone, "the level hardly varies: no gaps to tell apart"},
      {"wandering noise", &steady, "the level hardly varies: no gaps to tell apart"},
      {"silence", &silence, "the input is digital silence"},
      {"silent gaps", &silent_gaps, "the gaps are digital silence already"},
      {"too short", &short_input, "the input is too short to measure"},
  };
  for (const auto& c : cases) {
    for (Measure math : {kPeak, kAverage, kRms}) {
      const NoiseFloorEstimate estimate = Estimate(*c.x, math);
      EXPECT_FALSE(estimate.found) << c.name << " " << static_cast<int>(math);
      EXPECT_EQ(c.why_not, estimate.why_not) << c.name << " " << static_cast<int>(math);
    }
  }
  // The edge: loud frames at least the margin + 6 dB above the floor.
  EXPECT_TRUE(Estimate(Bursts(-40.0, -23.0, 500, 500, 4.0), kRms).found);
  EXPECT_FALSE(Estimate(Bursts(-40.0, -25.0, 500, 500, 4.0), kRms).found);
  EXPECT_TRUE(Estimate(Bursts(-40.0, -25.0, 500, 500, 4.0), kRms, 8.0).found);
}

TEST(NoiseFloorTest, ChannelsPoolTheirFramesAndNonFiniteSamplesAreSkipped) {
  const std::vector<float> gappy = Bursts(-50.0, -10.0, 300, 200, 4.0);
  const std::vector<float> tone = Bursts(-200.0, -10.0, 1, 0, 4.0);
  std::vector<float> stereo;
  for (size_t i = 0; i < gappy.size(); ++i) {
    stereo.push_back(i % 997 == 0 ? std::numeric_limits<float>::quiet_NaN() : gappy[i]);
    stereo.push_back(tone[i]);
  }
  // With --link off the channels' frames pool in the whole file's estimate.
  NoiseFloorEstimator estimator(kRate, 2, kRms, false);
  estimator.Add(stereo.data(), gappy.size());
  const NoiseFloorEstimate estimate = estimator.Estimate(10.0);
  ASSERT_TRUE(estimate.found) << estimate.why_not;
  EXPECT_NEAR(-50.0, estimate.floor_db, 0.5);
  EXPECT_EQ(2u * 80u, estimate.frames);  // 4 s of 50 ms frames, per channel
  // At most the gaps of one channel of two, and most of them.
  EXPECT_LE(estimate.below_share, 0.2);
  EXPECT_GT(estimate.below_share, 0.1);
}

TEST(NoiseFloorTest, FrameStepsMatchASampleBySampleCount) {
  // Each detector's frames measured one sample at a time, the sum a chain in
  // sample order, non-finite samples (and linked frames with no finite
  // sample) not counted, through a stretch where no channel has one; fed to the estimator in uneven
  // pieces.
  struct Case {
    int channels;
    bool linked;
  };
  const Case cases[] = {{1, true}, {1, false}, {2, true}, {2, false}, {3, true}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : cases) {
    const size_t channels = static_cast<size_t>(c.channels);
    std::vector<float> x;
    for (size_t ch = 0; ch < channels; ++ch) {
      const std::vector<float> row = Bursts(-50.0 + 7.0 * ch, -12.0, 230, 170, 1.3, 5 + ch);
      x.resize(row.size() * channels);
      for (size_t i = 0; i < row.size(); ++i) {
        const bool odd = i % 613 == ch || (i >= 9000 && i < 12000 && (ch == 0 || c.linked));
        x[i * channels + ch] = odd ? (i % 2 != 0 ? nan : -inf) : row[i];
      }
    }
    const size_t frames = x.size() / channels;
    for (Measure math : {kPeak, kAverage, kRms}) {
      NoiseFloorEstimator estimator(kRate, c.channels, math, c.linked);
      size_t at = 0;
      for (size_t piece = 1; at < frames; piece = piece * 5 % 4099 + 1) {
        const size_t count = std::min(piece, frames - at);
        estimator.Add(x.data() + at * channels, count);
        at += count;
      }
      const size_t detectors = c.linked ? 1 : channels;
      ASSERT_EQ(detectors, static_cast<size_t>(estimator.Detectors()));
      for (size_t d = 0; d < detectors; ++d) {
        std::vector<levelhawk_denoise::LevelStep> expected;
        double peak = 0.0, sum = 0.0;
        size_t count = 0;
        const auto level = [&] {
          if (math == kPeak) return peak;
          const double mean = sum / static_cast<double>(count);
          return math == kRms ? std::sqrt(mean) : mean;
        };
        for (size_t i = 0; i < frames; ++i) {
          bool any = false;
          double v = 0.0;
          for (size_t ch = c.linked ? 0 : d; ch < (c.linked ? channels : d + 1); ++ch) {
            const double s = x[i * channels + ch];
            if (!std::isfinite(s)) continue;
            v = any ? std::max(v, std::fabs(s)) : (c.linked ? std::fabs(s) : s);
            any = true;
          }
          if (!any) continue;
          peak = std::max(peak, std::fabs(v));
          sum += math == kRms ? v * v : std::fabs(v);
          if (++count == estimator.FrameSamples()) {
            expected.push_back(NoiseFloorEstimator::StepOf(level()));
            peak = sum = 0.0;
            count = 0;
          }
        }
        if (count * 2 >= estimator.FrameSamples()) {
          expected.push_back(NoiseFloorEstimator::StepOf(level()));
        }
        EXPECT_EQ(expected, estimator.Steps(static_cast<int>(d)))
            << c.channels << " channels, linked " << c.linked << ", measure "
            << static_cast<int>(math) << ", detector " << d;
      }
    }
  }
}

}  // namespace
