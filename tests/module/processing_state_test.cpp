// What a further Open leaves: the processing state as a fresh instance has
// it, and the list values as they were. Each history leaves a different part
// of the state away from its start; the probe that follows must then come out
// of the reopened instance to the bit as it comes out of a fresh one given
// the same list values. (A few resets cannot show: the running sum, the
// peak's value, the pass count and the hold count are all set afresh before
// they are next read, and the write position only turns the ring.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EnvelopeGateModule.h"
#include "envelope_test_support.h"
#include "module_harness.h"

namespace {

using levelhawk_harness::ModuleHarness;
using levelhawk_test::SameSamples;

constexpr float kRate = 8000.0f;
constexpr int16_t kTrapezoid = 2;

// A stretch of samples with steady settings and a sine of its own, in bursts
// of 400 samples with quieter ones between.
struct Stretch {
  int32_t frames;
  float amplitude;
  float denoise;
  float width_pin;   // at 8000 Hz, 0.1 is 8 samples
  float nopump_pin;  // 0.1 is 8 samples
  double phase = 0.0;
};

struct Outputs {
  std::vector<float> output;
  std::vector<float> preroll;
};

Outputs Play(ModuleHarness& host, const Stretch& stretch) {
  host.AllocateBuffers(stretch.frames);
  for (int32_t k = 0; k < stretch.frames; ++k) {
    const double burst = (k / 400) % 2 == 0 ? 1.0 : 0.05;
    host.Buffer(EnvelopeGateModule::kPinIn)[k] =
        static_cast<float>(stretch.amplitude * burst * std::sin(0.05 * k + stretch.phase));
    host.Buffer(EnvelopeGateModule::kPinDenoise)[k] = stretch.denoise;
    host.Buffer(EnvelopeGateModule::kPinWidthMs)[k] = stretch.width_pin;
    host.Buffer(EnvelopeGateModule::kPinNopumpMs)[k] = stretch.nopump_pin;
  }
  host.Process(0, stretch.frames);
  const float* output = host.Buffer(EnvelopeGateModule::kPinOutput);
  const float* preroll = host.Buffer(EnvelopeGateModule::kPinPreroll);
  return Outputs{std::vector<float>(output, output + stretch.frames),
                 std::vector<float>(preroll, preroll + stretch.frames)};
}

int16_t ListField(ModuleHarness& host, int32_t pin) {
  int16_t value;
  std::memcpy(&value, host.ReadPins()[static_cast<size_t>(pin)].variable, sizeof value);
  return value;
}

struct ReopenCase {
  const char* name;
  int16_t history_math;
  int16_t history_mode;
  Stretch history;
  // Set just before the further Open.
  int16_t probe_math;
  int16_t probe_mode;
  Stretch probe;
};

void PrintTo(const ReopenCase& reopen, std::ostream* os) {
  *os << reopen.name;
}

constexpr int16_t kPeak = 0;
constexpr int16_t kAverage = 1;
constexpr int16_t kRms = 2;
constexpr int16_t kContinuous = 0;
constexpr int16_t kRectangle = 1;
constexpr double kCrest = 1.5707963267948966;  // a phase that starts on a falling sine

// A probe that opens and closes its gate with ramps, over several full passes.
constexpr Stretch kProbe{3000, 0.8f, 0.3f, 1.5f, 0.5f};

const ReopenCase kReopenCases[] = {
    // A gate open in the middle of its opening ramp, a peak in the window.
    {"GateInARampAndAPeakHeld",
     kPeak,
     kContinuous,
     {20, 1.0f, 0.05f, 0.1f, 0.1f},
     kPeak,
     kTrapezoid,
     kProbe},
    // A valid running sum, folds anchored on their schedule, a write
    // position deep in the window, and the very lengths the probe asks for:
    // without the reset nothing would be rebuilt and no fill phase run.
    {"AveragesOnTheirScheduleWithTheProbesLengths",
     kAverage,
     kRectangle,
     {1700, 0.5f, 0.1f, 1.5f, 0.5f},
     kAverage,
     kTrapezoid,
     kProbe},
    // Half a fill phase of a longer window, under RMS.
    {"HalfAFillPhase", kRms, kContinuous, {80, 0.7f, 0.1f, 2.0f, 0.5f}, kRms, kTrapezoid, kProbe},
    // A closing ramp under way.
    {"GateClosing",
     kPeak,
     kTrapezoid,
     {260, 0.9f, 0.2f, 0.1f, 0.0f},
     kPeak,
     kTrapezoid,
     {900, 0.9f, 0.2f, 0.1f, 0.0f}},
    // A width of 0, which equals the remembered width that Open resets.
    {"ZeroWidthBeforeAndAfter",
     kAverage,
     kContinuous,
     {50, 0.6f, 0.1f, 0.0f, 0.1f},
     kAverage,
     kTrapezoid,
     {900, 0.6f, 0.1f, 0.0f, 0.1f}},
    // Both lengths 0, as Open remembers them, after an eight-sample window:
    // only the forgotten window makes the probe's one-sample window.
    {"ZeroLengthsAfterAnotherWindow",
     kAverage,
     kContinuous,
     {300, 0.6f, 0.1f, 0.1f, 0.1f},
     kAverage,
     kTrapezoid,
     {900, 0.6f, 0.1f, 0.0f, 0.0f}},
    // A peak position that a longer window left far from its end: the
    // probe's first level is a pass over its falling sine, not the newest
    // sample alone.
    {"PeakPositionFromALongerWindow",
     kPeak,
     kContinuous,
     {290, 0.9f, 0.1f, 2.0f, 0.1f},
     kPeak,
     kContinuous,
     {900, 0.8f, 0.05f, 0.1f, 0.1f, kCrest}},
    // A ramp under way, then a rectangle in a window as long, which the
    // ramp would scale if it still ran.
    {"OpeningRampThenARectangle",
     kPeak,
     kTrapezoid,
     {200, 0.8f, 0.05f, 2.0f, 0.1f},
     kPeak,
     kRectangle,
     {900, 0.8f, 0.3f, 2.0f, 0.1f}},
    {"ClosingRampThenARectangle",
     kPeak,
     kTrapezoid,
     {600, 0.8f, 0.1f, 2.0f, 0.1f},
     kPeak,
     kRectangle,
     {900, 0.8f, 0.3f, 2.0f, 0.1f}},
};

class ReopenTest : public ::testing::TestWithParam<ReopenCase> {};

TEST_P(ReopenTest, FurtherOpenKeepsTheListsAndResetsTheRestAsAFreshInstanceHasIt) {
  const ReopenCase& reopen = GetParam();

  ModuleHarness reopened(&levelhawk_test::CreateEnvelopeFromSources);
  reopened.SetSampleRate(kRate);
  reopened.Open();
  reopened.AllocateBuffers(1);
  reopened.QueueListValue(reopened.HostClock(), EnvelopeGateModule::kPinMath, reopen.history_math);
  reopened.QueueListValue(reopened.HostClock(), EnvelopeGateModule::kPinMode, reopen.history_mode);
  Play(reopened, reopen.history);
  // The probe's lists arrive with one more sample of the history.
  reopened.QueueListValue(reopened.HostClock(), EnvelopeGateModule::kPinMath, reopen.probe_math);
  reopened.QueueListValue(reopened.HostClock(), EnvelopeGateModule::kPinMode, reopen.probe_mode);
  Play(reopened, Stretch{1, reopen.history.amplitude, reopen.history.denoise,
                         reopen.history.width_pin, reopen.history.nopump_pin});
  reopened.Open();
  EXPECT_EQ(reopen.probe_math, ListField(reopened, EnvelopeGateModule::kPinMath));
  EXPECT_EQ(reopen.probe_mode, ListField(reopened, EnvelopeGateModule::kPinMode));
  const Outputs after_reopen = Play(reopened, reopen.probe);

  ModuleHarness fresh(&levelhawk_test::CreateEnvelopeFromSources);
  fresh.SetSampleRate(kRate);
  fresh.Open();
  fresh.AllocateBuffers(1);
  fresh.QueueListValue(fresh.HostClock(), EnvelopeGateModule::kPinMath, reopen.probe_math);
  fresh.QueueListValue(fresh.HostClock(), EnvelopeGateModule::kPinMode, reopen.probe_mode);
  const Outputs from_fresh = Play(fresh, reopen.probe);

  EXPECT_TRUE(SameSamples(from_fresh.output, after_reopen.output)) << "Output";
  EXPECT_TRUE(SameSamples(from_fresh.preroll, after_reopen.preroll)) << "Preroll";
  // Not a comparison of two silences: the probe's gate opens and closes.
  bool opened = false;
  bool closed_after = false;
  for (float value : from_fresh.output) {
    closed_after = closed_after || (opened && value == 0.0f);
    opened = opened || value != 0.0f;
  }
  EXPECT_TRUE(closed_after);
  EXPECT_TRUE(reopened.Faults().empty());
  EXPECT_TRUE(fresh.Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Histories, ReopenTest, ::testing::ValuesIn(kReopenCases),
                         [](const ::testing::TestParamInfo<ReopenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
