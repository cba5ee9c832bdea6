// Hand-derived cases, each checked on the module (driven through the host
// harness in one call and in one-sample calls at an offset) and on the
// reference model, which they anchor.
#include <gtest/gtest.h>

#include <vector>

#include "envelope_test_support.h"
#include "reference_run.h"

namespace {

using levelhawk_scenarios::kPinMode;
using levelhawk_scenarios::Partition;
using levelhawk_scenarios::Scenario;
using levelhawk_test::SameSamples;
using levelhawk_test::SteadyScenario;

constexpr int16_t kPeak = 0;
constexpr int16_t kAverage = 1;
constexpr int16_t kContinuous = 0;
constexpr int16_t kRectangle = 1;
constexpr int16_t kTrapezoid = 2;
// "Width ms" samples: at 4000 Hz 0.1 is 1 ms and 4 samples, 0.2 is 8, 0
// gives the one-sample window.
constexpr float kFourSamples = 0.1f;
constexpr float kEightSamples = 0.2f;
constexpr float kOneSample = 0.0f;

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<float> Repeat(int count, float value) {
  return std::vector<float>(static_cast<size_t>(count), value);
}

// "In" delayed by window - 1 samples, silent through the first fill phase.
std::vector<float> Delayed(const std::vector<float>& in, size_t window) {
  std::vector<float> out(in.size(), 0.0f);
  for (size_t k = window; k < in.size(); ++k) out[k] = in[k - (window - 1)];
  return out;
}

struct AnchorCase {
  const char* name;
  Scenario scenario;
  std::vector<float> output;
  std::vector<float> preroll;  // empty: not checked
};

void PrintTo(const AnchorCase& anchor, std::ostream* os) {
  *os << anchor.name;
}

std::vector<AnchorCase> AnchorCases() {
  std::vector<AnchorCase> cases;

  {
    // Peak of a four-sample window: the level stays up for three samples
    // after the input falls, then the ramp comes down in quarters.
    const auto in = Join({Repeat(4, 0.0f), Repeat(6, 1.0f), Repeat(9, 0.0f)});
    cases.push_back({"TrapezoidOfFourSamplesRampsUpAndDownInQuarters",
                     SteadyScenario(4000.0f, kPeak, kTrapezoid, kFourSamples, 0.0f, in, 0.5f),
                     Join({Repeat(4, 0.0f),
                           {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f},
                           {1.0f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}}),
                     Delayed(in, 4)});
  }
  {
    // The level is back from the second closing sample: the ramp still ends
    // at 0, and the next sample opens again from 1/4.
    const auto in = Join({Repeat(4, 0.0f), Repeat(6, 1.0f), Repeat(4, 0.0f), Repeat(8, 1.0f)});
    cases.push_back({"TrapezoidReachesZeroBeforeItRisesAgain",
                     SteadyScenario(4000.0f, kPeak, kTrapezoid, kFourSamples, 0.0f, in, 0.5f),
                     Join({Repeat(4, 0.0f),
                           {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f},
                           {1.0f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f},
                           {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}}),
                     Delayed(in, 4)});
  }
  {
    // 1 ms at 44100 Hz is 44 samples: 44 silent samples on both outputs,
    // then the first level, with the second input sample on Preroll.
    std::vector<float> in;
    for (int k = 1; k <= 60; ++k) in.push_back(static_cast<float>(k) / 64.0f);
    auto output = Join({Repeat(44, 0.0f), Repeat(16, 1.0f)});
    auto preroll = Join({Repeat(44, 0.0f), {2.0f / 64.0f}});
    for (int k = 3; k <= 17; ++k) preroll.push_back(static_cast<float>(k) / 64.0f);
    cases.push_back({"FortyFourSampleFillPhaseAt44100HzForOneMillisecond",
                     SteadyScenario(44100.0f, kPeak, kRectangle, 0.1f, 0.0f, in, 0.0f), output,
                     preroll});
  }
  {
    // With a hold of 4 samples (1 ms at 4000 Hz), a level equal to the
    // threshold counts toward the hold and never opens a closed gate.
    const std::vector<float> in = {0.0f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    cases.push_back({"LevelEqualToTheThresholdIsNotAboveIt",
                     SteadyScenario(4000.0f, kPeak, kRectangle, kOneSample, 0.1f, in, 0.25f),
                     {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
                     in});
  }
  {
    const auto in = Repeat(12, 0.0f);
    cases.push_back({"NegativeThresholdOpensOnSilenceAfterTheFillPhaseAndStaysOpen",
                     SteadyScenario(4000.0f, kPeak, kRectangle, kFourSamples, 0.0f, in, -0.5f),
                     Join({Repeat(4, 0.0f), Repeat(8, 1.0f)}), Delayed(in, 4)});
    cases.push_back({"ZeroThresholdKeepsTheGateClosedOnSilence",
                     SteadyScenario(4000.0f, kPeak, kTrapezoid, kFourSamples, 0.0f, in, 0.0f),
                     Repeat(12, 0.0f), Delayed(in, 4)});
  }
  {
    // Holds of 0, 1 and -4 samples close on the first sample not above; a
    // hold of 2 keeps one more sample.
    const std::vector<float> in = {0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
    const std::vector<float> at_once = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    cases.push_back({"HoldOfZeroClosesOnTheFirstSampleNotAbove",
                     SteadyScenario(4000.0f, kPeak, kRectangle, kOneSample, 0.0f, in, 0.25f),
                     at_once, in});
    cases.push_back({"HoldOfOneClosesOnTheFirstSampleNotAbove",
                     SteadyScenario(4000.0f, kPeak, kRectangle, kOneSample, 0.025f, in, 0.25f),
                     at_once, in});
    cases.push_back({"NegativeHoldClosesOnTheFirstSampleNotAbove",
                     SteadyScenario(4000.0f, kPeak, kRectangle, kOneSample, -0.1f, in, 0.25f),
                     at_once, in});
    cases.push_back({"HoldOfTwoKeepsTheGateOpenOneSampleLonger",
                     SteadyScenario(4000.0f, kPeak, kRectangle, kOneSample, 0.05f, in, 0.25f),
                     {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
                     in});
  }
  {
    // W = 1: the opening factor is 1 and the closing factor 0; the sample
    // after the closing one closes and, the level being back, reopens.
    const std::vector<float> in = {0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f};
    cases.push_back({"OneSampleTrapezoidJumpsToOneAndBackToZero",
                     SteadyScenario(4000.0f, kPeak, kTrapezoid, kOneSample, 0.0f, in, 0.25f),
                     {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
                     in});
  }
  {
    // The threshold rises above a steady level during the opening ramp:
    // the closing ramp takes over from 3/4, whatever height was reached.
    Scenario scenario = SteadyScenario(4000.0f, kPeak, kTrapezoid, kFourSamples, 0.0f,
                                       Join({Repeat(4, 0.0f), Repeat(8, 0.5f)}), 0.25f);
    for (size_t k = 6; k < scenario.denoise.size(); ++k) scenario.denoise[k] = 1.0f;
    cases.push_back({"FallingLevelDuringTheOpeningRampStartsTheClosingRampAtItsTop",
                     scenario,
                     Join({Repeat(4, 0.0f), {0.25f, 0.5f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}}),
                     {}});
  }
  {
    // Mode turns to rectangle during an opening ramp and the gate closes at
    // once; the ramp runs on, so the reopening two samples later still
    // carries its factor 3/4.
    Scenario scenario = SteadyScenario(4000.0f, kPeak, kTrapezoid, kFourSamples, 0.0f,
                                       Join({Repeat(4, 0.0f), Repeat(6, 0.5f)}), 0.25f);
    scenario.denoise[5] = 1.0f;
    scenario.changes.push_back({5, kPinMode, kRectangle});
    cases.push_back({"RampStartedBeforeASwitchToRectangleRunsToItsEnd",
                     scenario,
                     Join({Repeat(4, 0.0f), {0.25f, 0.0f, 0.75f, 1.0f, 1.0f, 1.0f}}),
                     {}});
  }
  {
    // The window grows from 4 to 8 samples during an opening ramp: four
    // silent samples of a new fill phase, then the ramp resumes at 3/8.
    Scenario scenario = SteadyScenario(4000.0f, kPeak, kTrapezoid, kFourSamples, 0.0f,
                                       Join({Repeat(4, 0.0f), Repeat(13, 1.0f)}), 0.5f);
    for (size_t k = 6; k < scenario.width.size(); ++k) scenario.width[k] = kEightSamples;
    cases.push_back({"RampPausesThroughTheFillPhaseOfALongerWindow",
                     scenario,
                     Join({Repeat(4, 0.0f),
                           {0.25f, 0.5f},
                           Repeat(4, 0.0f),
                           {0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.0f}}),
                     {}});
  }
  {
    // Average of a 4-sample window of 1.0, then the window grows to 8 while
    // the input drops to 0.5: a fill phase of four samples, then levels that
    // still carry the old window's sum of 4 until the full pass at the
    // thousandth sample since the last one.
    const int length = 1012;
    Scenario scenario = SteadyScenario(4000.0f, kAverage, kContinuous, kFourSamples, 100.0f,
                                       Join({Repeat(10, 1.0f), Repeat(length - 10, 0.5f)}), -1.0f);
    for (size_t k = 10; k < scenario.width.size(); ++k) scenario.width[k] = kEightSamples;
    std::vector<float> output = Join({Repeat(4, 0.0f),
                                      {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f},
                                      Repeat(4, 0.0f),
                                      {0.5625f, 0.625f, 0.6875f}});
    // Samples 18 to 1008 hold (4 + 4 * 0.5) / 8; sample 1009 re-sums.
    while (output.size() < 1008) output.push_back(0.75f);
    while (output.size() < static_cast<size_t>(length)) output.push_back(0.5f);
    // Preroll: the old window's ones, then the zeroed ring, then 0.5.
    std::vector<float> preroll =
        Join({Repeat(4, 0.0f), Repeat(6, 1.0f), Repeat(7, 0.0f), Repeat(length - 17, 0.5f)});
    cases.push_back({"LongerWindowKeepsTheOldSumUntilTheNextFullPass", scenario, output, preroll});
  }
  {
    // The thousandth is the single-precision one, slightly above 0.001: at
    // 44100 Hz this "Width ms" sample gives 305 samples, where an exact
    // thousandth would give 304.
    std::vector<float> in;
    for (int k = 1; k <= 320; ++k) in.push_back(static_cast<float>(k) / 512.0f);
    cases.push_back({"SinglePrecisionThousandthDecidesTheWindowLength",
                     SteadyScenario(44100.0f, kPeak, kRectangle, 0.691609979f, 0.0f, in, 0.0f),
                     Join({Repeat(305, 0.0f), Repeat(15, 1.0f)}), Delayed(in, 305)});
  }
  {
    // A width below one sample, or a negative one, gives W = 1: Preroll is
    // "In" undelayed from the second sample on, and the peak is |x|.
    const std::vector<float> in = {0.5f, -0.5f, 0.0f, 0.75f, -0.125f, 0.0f, 1.0f, 0.5f};
    const std::vector<float> preroll = Join({{0.0f}, std::vector<float>(in.begin() + 1, in.end())});
    const std::vector<float> output = {0.0f, 0.5f, 0.0f, 0.75f, 0.125f, 0.0f, 1.0f, 0.5f};
    cases.push_back({"WidthBelowOneSampleGivesAnUndelayedPreroll",
                     SteadyScenario(4000.0f, kPeak, kContinuous, 0.001f, 0.0f, in, 0.0f), output,
                     preroll});
    cases.push_back({"NegativeWidthGivesAnUndelayedPreroll",
                     SteadyScenario(4000.0f, kPeak, kContinuous, -0.2f, 0.0f, in, 0.0f), output,
                     preroll});
  }
  {
    // A constant input: the peak is its magnitude (a full pass on every
    // sample), faded in over the four-sample window.
    const auto in = Repeat(12, -0.5f);
    cases.push_back({"ConstantInputGivesItsMagnitudeAsThePeak",
                     SteadyScenario(4000.0f, kPeak, kContinuous, kFourSamples, 0.0f, in, 0.0f),
                     Join({Repeat(4, 0.0f), {0.125f, 0.25f, 0.375f}, Repeat(5, 0.5f)}),
                     Delayed(in, 4)});
  }
  {
    // Widths of 4 and 8 samples in turn: every sample rebuilds and zeroes
    // the ring, so Preroll never sees an input. The fill count reaches 4
    // at once and 8 only slowly, so the eight-sample samples stay silent
    // until it gets there.
    Scenario scenario =
        SteadyScenario(4000.0f, kPeak, kRectangle, kFourSamples, 0.0f, Repeat(18, 0.5f), 0.25f);
    for (size_t k = 1; k < scenario.width.size(); k += 2) scenario.width[k] = kEightSamples;
    cases.push_back(
        {"WidthChangingOnEverySampleRebuildsAndZeroesTheRingEachTime", scenario,
         Join({Repeat(4, 0.0f), {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}, Repeat(6, 1.0f)}),
         Repeat(18, 0.0f)});
  }
  {
    // Continuous output is the level times the ramp factor, rounded once.
    // Three samples of 0.1 summed oldest first, rounding after each step.
    const float sum =
        static_cast<float>(double(0.1f) + double(static_cast<float>(double(0.1f) + double(0.1f))));
    const double level = double(sum) / 3.0;
    const auto in = Repeat(9, 0.1f);
    cases.push_back(
        {"ContinuousOutputIsTheLevelTimesTheRampFactorRoundedOnce",
         SteadyScenario(3000.0f, kAverage, kContinuous, 0.1f, 0.0f, in, 0.01f),
         Join({Repeat(3, 0.0f),
               {static_cast<float>(level * (1.0 / 3.0)), static_cast<float>(level * (2.0 / 3.0)),
                static_cast<float>(level), static_cast<float>(level), static_cast<float>(level),
                static_cast<float>(level)}}),
         Delayed(in, 3)});
  }
  {
    // Peak, then average |x|, then a peak run short enough to make no pass,
    // then average |x| again. The second averaging run's first full pass
    // (sample 2801) falls on the schedule the first one anchored (sample
    // 1801), but its window holds the peak run's samples, which no fold
    // took in: the folds of that schedule must be gone by then, or the pass
    // reads a sum 100 short, 25% low, for a thousand samples. The input is
    // 0.5 but for one 1.0 at sample 1700, so every sum is exact, and the
    // level is the definition over the window: its largest magnitude, or
    // its mean. Windows of 800 samples (100 ms at 8000 Hz), the opening
    // ramp done before sample 1700, and a gate that never closes.
    constexpr int32_t kWindow = 800;
    constexpr int32_t kLength = 4000;
    constexpr int32_t kLoud = 1700;  // 1-based, like the samples below
    auto in = Repeat(kLength, 0.5f);
    in[kLoud - 1] = 1.0f;
    Scenario scenario = SteadyScenario(8000.0f, kPeak, kContinuous, 10.0f, 0.0f, in, -1.0f);
    const int32_t average_from[] = {1801, 2301};
    const int32_t peak_from[] = {2101};
    scenario.changes.push_back({average_from[0] - 1, levelhawk_scenarios::kPinMath, kAverage});
    scenario.changes.push_back({peak_from[0] - 1, levelhawk_scenarios::kPinMath, kPeak});
    scenario.changes.push_back({average_from[1] - 1, levelhawk_scenarios::kPinMath, kAverage});
    std::vector<float> output;
    for (int32_t t = 1; t <= kLength; ++t) {
      const bool averaging = (t >= average_from[0] && t < peak_from[0]) || t >= average_from[1];
      const bool loud_in_window = t >= kLoud && t < kLoud + kWindow;
      double level = loud_in_window ? 1.0 : 0.5;
      if (averaging) level = (0.5 * kWindow + (loud_in_window ? 0.5 : 0.0)) / kWindow;
      const int32_t ramp_position = t - kWindow;  // 1 on the first sample with a level
      if (ramp_position < 1) {
        output.push_back(0.0f);
      } else if (ramp_position < kWindow) {
        output.push_back(static_cast<float>(level * (double(ramp_position) / kWindow)));
      } else {
        output.push_back(static_cast<float>(level));
      }
    }
    cases.push_back({"PeakRunBetweenAveragingRunsLeavesNoStaleFoldedSum", scenario, output,
                     Delayed(in, kWindow)});
  }
  return cases;
}

class AnchorCaseTest : public ::testing::TestWithParam<AnchorCase> {
 protected:
  void ExpectHandDerived(const levelhawk_scenarios::ScenarioOutputs& outputs) {
    EXPECT_TRUE(outputs.faults.empty());
    EXPECT_TRUE(SameSamples(GetParam().output, outputs.output)) << "Output";
    if (!GetParam().preroll.empty()) {
      EXPECT_TRUE(SameSamples(GetParam().preroll, outputs.preroll)) << "Preroll";
    }
  }
};

TEST_P(AnchorCaseTest, ModuleInOneCallGivesTheHandDerivedOutputs) {
  ExpectHandDerived(levelhawk_test::RunModule(GetParam().scenario));
}

TEST_P(AnchorCaseTest, ModuleInOneSampleCallsAtAnOffsetGivesTheHandDerivedOutputs) {
  ExpectHandDerived(levelhawk_test::RunModule(GetParam().scenario, Partition::Fixed(1, 3)));
}

TEST_P(AnchorCaseTest, ReferenceModelGivesTheHandDerivedOutputs) {
  ExpectHandDerived(levelhawk_reference::RunReference(GetParam().scenario));
}

INSTANTIATE_TEST_SUITE_P(HandDerived, AnchorCaseTest, ::testing::ValuesIn(AnchorCases()),
                         [](const ::testing::TestParamInfo<AnchorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
