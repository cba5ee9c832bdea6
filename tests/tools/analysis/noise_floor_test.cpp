// The noise-floor estimate on signals made here: where the floor lies, how
// far over it the noise reaches and where the threshold goes, and the "no
// floor" rule.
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
  // Gaussian noise over 10 ms frames: RMS at its level, average absolute
  // value sqrt(2/pi) below it (-1.96 dB), the peak of 480 samples about
  // 3.2 sigma above.
  struct Case {
    Measure math;
    double noise_dbfs;
    double expected_floor_db;
    double tolerance_db;
  };
  const Case cases[] = {
      {kRms, -55.0, -55.0, 0.3}, {kAverage, -55.0, -56.96, 0.3}, {kPeak, -55.0, -44.9, 1.0},
      {kRms, -70.0, -70.0, 0.3}, {kRms, -30.0, -30.0, 0.3},
  };
  for (const Case& c : cases) {
    // Bursts 43 dB over the noise.
    const double burst_dbfs = c.noise_dbfs + 43.0;
    const NoiseFloorEstimate estimate =
        Estimate(Bursts(c.noise_dbfs, burst_dbfs, 300, 200, 10.0), c.math, 3.0);
    ASSERT_TRUE(estimate.found) << static_cast<int>(c.math) << " " << estimate.why_not;
    EXPECT_NEAR(c.expected_floor_db, estimate.floor_db, c.tolerance_db) << static_cast<int>(c.math);
    // Far over the noise: the threshold is the margin over the noise's reach,
    // which lies over its floor by its own spread.
    EXPECT_FALSE(estimate.lowered);
    EXPECT_NEAR(estimate.reach_db + 3.0, estimate.threshold_db, 1e-9) << static_cast<int>(c.math);
    EXPECT_GT(estimate.reach_db, estimate.floor_db);
    EXPECT_LT(estimate.reach_db, estimate.floor_db + (c.math == kPeak ? 4.0 : 1.5));
    EXPECT_DOUBLE_EQ(estimate.floor_db + estimate.offset_db, estimate.threshold_db);
    EXPECT_FLOAT_EQ(static_cast<float>(std::pow(10.0, estimate.threshold_db / 20.0)),
                    estimate.threshold);
    // 40% of the time is gap: the long frames below the threshold are that.
    EXPECT_NEAR(0.4, estimate.below_share, 0.05) << static_cast<int>(c.math);
    EXPECT_NEAR(burst_dbfs + (c.math == kPeak      ? 3.0
                              : c.math == kAverage ? -0.9
                                                   : 0.0),
                estimate.median_db, 1.5)
        << static_cast<int>(c.math);
  }
}

TEST(NoiseFloorTest, TheThresholdComesDownTowardTheNoiseWhereTheSoundIsClose) {
  // Bursts at a level over noise at -55 dBFS RMS, by RMS: far over it the
  // threshold clears all of the noise; close to it, it sits nearer the
  // noise's body to keep the quiet sound; closer still, at the body; and
  // where the bursts hardly stand over the noise there is nothing to tell.
  enum Place { kClear, kBetween, kBody, kNone };
  const struct {
    double burst_dbfs;
    Place place;
  } cases[] = {{-12.0, kClear}, {-33.0, kBetween}, {-46.0, kBody}, {-57.0, kNone}};
  for (const auto& c : cases) {
    const NoiseFloorEstimate estimate =
        Estimate(Bursts(-55.0, c.burst_dbfs, 300, 200, 10.0), kRms, 3.0);
    EXPECT_TRUE(estimate.measured) << c.burst_dbfs;
    const double clear = estimate.reach_db + 3.0;
    const double body = estimate.floor_db + levelhawk_denoise::kBodySpreads * estimate.spread_db;
    switch (c.place) {
      case kClear:
        ASSERT_TRUE(estimate.found) << estimate.why_not;
        EXPECT_FALSE(estimate.lowered);
        EXPECT_GE(estimate.separation_db, levelhawk_denoise::kClearSeparationDb);
        EXPECT_NEAR(clear, estimate.threshold_db, 1e-9);
        break;
      case kBetween:
        ASSERT_TRUE(estimate.found) << estimate.why_not;
        EXPECT_TRUE(estimate.lowered);
        EXPECT_LT(estimate.threshold_db, clear - 0.1);
        EXPECT_GT(estimate.threshold_db, body + 0.1);
        break;
      case kBody:
        ASSERT_TRUE(estimate.found) << estimate.why_not;
        EXPECT_TRUE(estimate.lowered);
        EXPECT_LT(estimate.separation_db, levelhawk_denoise::kOverlapSeparationDb);
        EXPECT_NEAR(body, estimate.threshold_db, 1e-6);
        // What it costs: a share of the noise's own frames over it, small.
        EXPECT_LT(estimate.noise_over_share, 0.2);
        break;
      case kNone:
        EXPECT_FALSE(estimate.found);
        EXPECT_LT(estimate.separation_db, levelhawk_denoise::kNoSeparationDb);
        EXPECT_EQ(0u, estimate.why_not.find("the level hardly varies: no gaps to tell apart (the "
                                            "loud frames stand "))
            << estimate.why_not;
        break;
    }
  }
}

TEST(NoiseFloorTest, TheLowSignalWarningSaysWhatTheLoweringCosts) {
  NoiseFloorEstimate estimate;
  estimate.found = true;
  estimate.floor_db = -60.0;
  estimate.reach_db = -55.0;
  estimate.margin_db = 3.0;
  estimate.threshold_db = -56.0;
  estimate.separation_db = 16.6;
  estimate.noise_over_share = 0.04;
  EXPECT_EQ("", levelhawk_tool::LowSignalWarning(estimate));
  estimate.lowered = true;
  const std::string warning = levelhawk_tool::LowSignalWarning(estimate);
  EXPECT_EQ(0u, warning.find("warning: the speech is only 17 dB above the noise's reach, and "
                             "quiet words would be cut 3 dB over it: the threshold is 4.0 dB "
                             "under that instead, and about 4% of the noise's frames pass"))
      << warning;
  EXPECT_NE(std::string::npos, warning.find("--floor")) << warning;
  EXPECT_EQ(std::string::npos, warning.find('\n')) << warning;
}

TEST(NoiseFloorTest, MorePausesThanSoundStillHaveAFloor) {
  const NoiseFloorEstimate estimate = Estimate(Bursts(-60.0, -20.0, 150, 350, 6.0), kRms);
  ASSERT_TRUE(estimate.found) << estimate.why_not;
  EXPECT_NEAR(-60.0, estimate.floor_db, 0.3);
  EXPECT_NEAR(-60.0, estimate.median_db, 0.5);  // the median is a gap
}

TEST(NoiseFloorTest, SoundWithFewPausesStillHasTheNoisesFloor) {
  // 150 ms pauses between bursts of 850 ms: a percentile of the frames
  // would land in the bursts, the minimum over 2 s does not.
  const NoiseFloorEstimate estimate = Estimate(Bursts(-60.0, -20.0, 850, 150, 12.0), kRms);
  ASSERT_TRUE(estimate.found) << estimate.why_not;
  EXPECT_NEAR(-60.0, estimate.floor_db, 0.5);
}

TEST(NoiseFloorTest, AMarginMovesOnlyTheThreshold) {
  const std::vector<float> x = Bursts(-60.0, -20.0, 200, 300, 5.0);
  const NoiseFloorEstimate ten = Estimate(x, kRms, 10.0);
  const NoiseFloorEstimate twenty = Estimate(x, kRms, 20.0);
  EXPECT_EQ(ten.floor_db, twenty.floor_db);
  EXPECT_EQ(ten.reach_db, twenty.reach_db);
  ASSERT_FALSE(twenty.lowered);  // the bursts lie 40 dB over the floor
  EXPECT_NEAR(ten.offset_db + 10.0, twenty.offset_db, 1e-9);
  EXPECT_NEAR(ten.threshold_db + 10.0, twenty.threshold_db, 1e-9);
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
  const std::string no_gaps = "the level hardly varies: no gaps to tell apart (the loud frames";
  const struct {
    const char* name;
    const std::vector<float>* x;
    std::string why_not;  // its start
  } cases[] = {
      {"tone", &tone, no_gaps},
      {"wandering noise", &steady, no_gaps},
      {"silence", &silence, "the input is digital silence"},
      {"silent gaps", &silent_gaps, "the gaps are digital silence already"},
      {"too short", &short_input, "the input is too short to measure"},
  };
  for (const auto& c : cases) {
    for (Measure math : {kPeak, kAverage, kRms}) {
      const NoiseFloorEstimate estimate = Estimate(*c.x, math);
      EXPECT_FALSE(estimate.found) << c.name << " " << static_cast<int>(math);
      EXPECT_EQ(0u, estimate.why_not.find(c.why_not))
          << c.name << " " << static_cast<int>(math) << ": " << estimate.why_not;
    }
  }
  // The edge: the loud frames 3 dB over the noise's reach, whatever the
  // margin.
  for (double margin : {3.0, 20.0}) {
    EXPECT_TRUE(Estimate(Bursts(-40.0, -30.0, 500, 500, 4.0), kRms, margin).found) << margin;
    EXPECT_FALSE(Estimate(Bursts(-40.0, -42.0, 500, 500, 4.0), kRms, margin).found) << margin;
  }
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
      for (bool reach : {false, true}) {
        NoiseFloorEstimator estimator(kRate, c.channels, math, c.linked);
        size_t at = 0;
        for (size_t piece = 1; at < frames; piece = piece * 5 % 4099 + 1) {
          const size_t count = std::min(piece, frames - at);
          estimator.Add(x.data() + at * channels, count);
          at += count;
        }
        const size_t detectors = c.linked ? 1 : channels;
        ASSERT_EQ(detectors, static_cast<size_t>(estimator.Detectors()));
        const size_t frame_samples = reach ? estimator.ReachSamples() : estimator.FrameSamples();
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
            if (++count == frame_samples) {
              expected.push_back(NoiseFloorEstimator::StepOf(level()));
              peak = sum = 0.0;
              count = 0;
            }
          }
          if (count * 2 >= frame_samples) {
            expected.push_back(NoiseFloorEstimator::StepOf(level()));
          }
          EXPECT_EQ(expected, reach ? estimator.ReachSteps(static_cast<int>(d))
                                    : estimator.Steps(static_cast<int>(d)))
              << c.channels << " channels, linked " << c.linked << ", measure "
              << static_cast<int>(math) << ", detector " << d << ", short frames " << reach;
        }
      }
    }
  }
}

}  // namespace
