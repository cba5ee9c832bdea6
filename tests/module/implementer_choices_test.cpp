// The envelope's deliberate choices where a plain reading would misbehave:
// the running sum held at zero, the re-sum after a long stretch of peak,
// a window built once per Open, NaN lengths that keep the ones in force,
// saturating lengths and a window of at least one sample at any rate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "envelope_test_support.h"
#include "module_harness.h"
#include "reference_run.h"

namespace {

using levelhawk_scenarios::kPinMath;
using levelhawk_scenarios::Scenario;
using levelhawk_test::RunModule;
using levelhawk_test::SameSamples;
using levelhawk_test::SteadyScenario;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> Ramp(int count, float step) {
  std::vector<float> in;
  for (int k = 1; k <= count; ++k) in.push_back(static_cast<float>(k) * step);
  return in;
}

// Runs the module and checks it against the reference model too, so that
// every expectation below holds for both.
levelhawk_scenarios::ScenarioOutputs RunBoth(const Scenario& scenario) {
  const auto module = RunModule(scenario, levelhawk_scenarios::Partition::Random(9, 40, 3));
  const auto model = levelhawk_reference::RunReference(scenario);
  EXPECT_TRUE(module.faults.empty());
  EXPECT_TRUE(SameSamples(model.output, module.output)) << "module against model, Output";
  EXPECT_TRUE(SameSamples(model.preroll, module.preroll)) << "module against model, Preroll";
  return module;
}

struct SumBelowZeroCase {
  const char* name;
  int16_t math;
  float large;  // its term rounds the tiny one away in the full pass
  float tiny;
};

class RunningSumHeldAtZero : public ::testing::TestWithParam<SumBelowZeroCase> {};

// W = 2 (1 ms at 2000 Hz). The full pass over [large, tiny] rounds to the
// large term alone; once both have left, (0 - tiny term) + 0 is below zero.
// Held at +0 the level is exactly 0, not a negative average or a NaN RMS.
TEST_P(RunningSumHeldAtZero, LevelIsExactlyZeroOnceRoundedTermsHaveLeft) {
  const auto& c = GetParam();
  std::vector<float> in = {0.0f, c.large, c.tiny};
  in.resize(12, 0.0f);
  const auto outputs = RunBoth(SteadyScenario(2000.0f, c.math, 0, 0.1f, 100.0f, in, -1.0f));
  for (size_t k = 4; k < in.size(); ++k) {
    EXPECT_EQ(0u, levelhawk_test::Bits(outputs.output[k])) << "sample " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(AveragingMeasures, RunningSumHeldAtZero,
                         ::testing::Values(SumBelowZeroCase{"AverageAbsoluteValue", 1, 1.0f,
                                                            0x1p-30f},
                                           SumBelowZeroCase{"Rms", 2, 1.0f, 0x1p-15f}),
                         [](const ::testing::TestParamInfo<SumBelowZeroCase>& info) {
                           return std::string(info.param.name);
                         });

// While peak is selected the shared count runs past 1000 without a full
// pass of the sum, which meanwhile goes stale. Back on the average, the
// first sample re-sums: the level is the true mean of the window at once.
TEST(ReturnFromPeak, AverageReSumsOnItsFirstSampleAfterALongPeakStretch) {
  // A rising input keeps the peak in the window, so peak makes no pass of
  // its own after its first.
  Scenario scenario = SteadyScenario(4000.0f, 1, 0, 0.1f, 100.0f, Ramp(1320, 1.0f / 1024), -1.0f);
  scenario.changes.push_back({100, kPinMath, 0});
  scenario.changes.push_back({1300, kPinMath, 1});
  const auto outputs = RunBoth(scenario);
  for (size_t k = 1300; k < 1320; ++k) {
    // Window of in[k-3..k] = (k-2 .. k+1) / 1024: mean (k - 0.5) / 1024.
    EXPECT_EQ((static_cast<float>(k) - 0.5f) / 1024.0f, outputs.output[k]) << "sample " << k;
  }
}

// A width of 0 gives a one-sample window, built once: the running sum then
// loses each sample as the next one arrives, so the average is |x|.
TEST(WindowBuiltOnce, ZeroWidthBuildsItsOneSampleWindowOnlyOnce) {
  const std::vector<float> in = {0.5f, 0.25f, -0.75f, 0.125f, 0.0f, -0.5f, 0.375f, 0.25f};
  const auto outputs = RunBoth(SteadyScenario(4000.0f, 1, 0, 0.0f, 100.0f, in, -1.0f));
  for (size_t k = 1; k < in.size(); ++k) {
    EXPECT_EQ(std::fabs(in[k]), outputs.output[k]) << "sample " << k;
    EXPECT_EQ(in[k], outputs.preroll[k]) << "sample " << k;
  }
}

// A further Open forgets the window: with a width of 0, which equals the
// remembered width that Open resets, the window is still rebuilt.
TEST(WindowBuiltOnce, FurtherOpenBuildsTheWindowAgainForAZeroWidth) {
  levelhawk_harness::ModuleHarness host(&levelhawk_test::CreateEnvelopeFromSources);
  host.SetSampleRate(4000.0f);
  host.Open();
  host.AllocateBuffers(16);
  for (int32_t pass = 0; pass < 2; ++pass) {
    if (pass == 1) host.Open();
    for (int32_t k = 0; k < 16; ++k) {
      host.Buffer(0)[k] = static_cast<float>(k + 1) / 16.0f;
      host.Buffer(1)[k] = -1.0f;
      host.Buffer(2)[k] = pass == 0 ? 0.1f : 0.0f;  // four samples, then one
      host.Buffer(3)[k] = 0.0f;
    }
    host.Process(0, 16);
  }
  EXPECT_EQ(0.0f, host.Buffer(5)[0]);
  for (int32_t k = 1; k < 16; ++k) {
    EXPECT_EQ(host.Buffer(0)[k], host.Buffer(5)[k]) << "sample " << k;
  }
  EXPECT_TRUE(host.Faults().empty());
}

// NaN widths and holds keep the ones in force: no rebuild (Preroll runs on
// undisturbed), no frozen change test (the next real width rebuilds).
TEST(NaNLengths, KeepTheWindowAndHoldInForceAndDoNotFreezeLaterChanges) {
  const auto in = Ramp(34, 1.0f / 64);
  Scenario scenario = SteadyScenario(4000.0f, 0, 1, 0.1f, 0.1f, in, 0.0f);
  for (size_t k = 12; k < 18; ++k) {
    scenario.width[k] = kNaN;
    scenario.nopump[k] = kNaN;
  }
  for (size_t k = 21; k < in.size(); ++k) scenario.width[k] = 0.2f;  // eight samples
  const auto outputs = RunBoth(scenario);
  for (size_t k = 4; k < 21; ++k) EXPECT_EQ(in[k - 3], outputs.preroll[k]) << "sample " << k;
  // The rebuild to eight samples: four silent samples of a fill phase, three
  // with zeros as the oldest, then the input from the rebuild on.
  for (size_t k = 21; k < 28; ++k) EXPECT_EQ(0.0f, outputs.preroll[k]) << "sample " << k;
  for (size_t k = 21; k < 25; ++k) EXPECT_EQ(0.0f, outputs.output[k]) << "sample " << k;
  for (size_t k = 28; k < in.size(); ++k) {
    EXPECT_EQ(in[k - 7], outputs.preroll[k]) << "sample " << k;
  }
}

TEST(NaNLengths, NaNOnTheFirstSampleStillBuildsAWindow) {
  const auto in = Ramp(12, 1.0f / 64);
  Scenario scenario = SteadyScenario(4000.0f, 0, 1, 0.1f, 0.0f, in, 0.0f);
  scenario.width[0] = kNaN;
  scenario.nopump[0] = kNaN;
  const auto outputs = RunBoth(scenario);
  // A one-sample window for the NaN, then four samples from the next one on.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(0.0f, outputs.output[k]) << "sample " << k;
  for (size_t k = 4; k < in.size(); ++k) {
    EXPECT_EQ(1.0f, outputs.output[k]) << "sample " << k;
    EXPECT_EQ(in[k - 3], outputs.preroll[k]) << "sample " << k;
  }
}

struct SaturationCase {
  const char* name;
  float nopump_pin;
  bool stays_open;
};

class SaturatingLengths : public ::testing::TestWithParam<SaturationCase> {};

// At 100 Hz a "Width ms" sample of 1e30 is far beyond int32 samples: it
// saturates, and the window is then the whole sample rate, 100 samples.
// Holds beyond the range saturate to the int32 limits.
TEST_P(SaturatingLengths, HugeWidthsGiveTheWholeRateAndHugeHoldsTheInt32Limits) {
  std::vector<float> in(120, 0.5f);
  in.resize(400, 0.0f);
  const auto outputs =
      RunBoth(SteadyScenario(100.0f, 0, 1, 1e30f, GetParam().nopump_pin, in, 0.25f));
  for (size_t k = 0; k < 100; ++k) ASSERT_EQ(0.0f, outputs.output[k]) << "sample " << k;
  for (size_t k = 100; k < 219; ++k) {
    ASSERT_EQ(1.0f, outputs.output[k]) << "sample " << k;
    ASSERT_EQ(in[k - 99], outputs.preroll[k]) << "sample " << k;
  }
  // The last 0.5 leaves the window after sample 218.
  for (size_t k = 219; k < in.size(); ++k) {
    ASSERT_EQ(GetParam().stays_open ? 1.0f : 0.0f, outputs.output[k]) << "sample " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holds, SaturatingLengths,
    ::testing::Values(SaturationCase{"HugePositiveHoldNeverRunsOut", 1e30f, true},
                      SaturationCase{"HugeNegativeHoldClosesAtOnce", -1e30f, false}),
    [](const ::testing::TestParamInfo<SaturationCase>& info) {
      return std::string(info.param.name);
    });

class SampleRateBelowOne : public ::testing::TestWithParam<float> {};

// The clamp to the whole part of a rate below 1 would give W = 0; the
// window stays one sample, so Preroll is In undelayed and the peak is |x|.
TEST_P(SampleRateBelowOne, StillGivesAOneSampleWindow) {
  std::vector<float> in;
  for (int k = 0; k < 40; ++k) in.push_back(k % 3 == 0 ? 0.0f : (k % 3 == 1 ? 0.5f : -0.75f));
  const auto outputs = RunBoth(SteadyScenario(GetParam(), 0, 1, 1.0f, 10.0f, in, 0.25f));
  EXPECT_EQ(0.0f, outputs.output[0]);
  EXPECT_EQ(0.0f, outputs.preroll[0]);
  for (size_t k = 1; k < in.size(); ++k) {
    EXPECT_EQ(in[k], outputs.preroll[k]) << "sample " << k;
    // The hold is at most 0 samples at these rates: the gate follows |x|.
    EXPECT_EQ(in[k] != 0.0f ? 1.0f : 0.0f, outputs.output[k]) << "sample " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRateBelowOne,
                         ::testing::Values(0.5f, 0.0f, -44100.0f, 1e-30f, kNaN));

}  // namespace
