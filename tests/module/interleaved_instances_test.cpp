// Two instances processed in turn, in small blocks, give exactly what each
// gives alone: no state is shared between instances, whether a pass count,
// a sliding maximum or the folds of the averaging passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "envelope_test_support.h"
#include "module_harness.h"
#include "seeded_random.h"

namespace {

using levelhawk_harness::ModuleHarness;
using levelhawk_scenarios::Partition;
using levelhawk_scenarios::Scenario;
using levelhawk_scenarios::ScenarioOutputs;
using levelhawk_scenarios::SeededRandom;

// Noise with louder bursts and stretches of a held value, so that the peak
// leaves the window often and the averaging measures make many passes,
// folded and direct.
Scenario Stream(uint64_t seed, int16_t math, float width_pin, int32_t length) {
  SeededRandom random(seed);
  Scenario scenario;
  scenario.sample_rate = 44100.0f;
  for (int32_t k = 0; k < length; ++k) {
    const int32_t phase = (k / 1500) % 4;
    float in = random.Signed() * (phase == 1 ? 0.9f : 0.2f);
    if (phase == 3) in = 0.5f;
    scenario.Append(1, in, 0.1f, width_pin, 2.0f);
  }
  scenario.changes.push_back({0, levelhawk_scenarios::kPinMath, math});
  scenario.changes.push_back({0, levelhawk_scenarios::kPinMode, 0});
  return scenario;
}

// Both scenarios through two instances at once, in turns of 1 to 64 samples.
std::vector<ScenarioOutputs> RunInTurns(const std::vector<Scenario>& scenarios) {
  std::vector<std::unique_ptr<ModuleHarness>> hosts;
  for (const Scenario& scenario : scenarios) {
    hosts.push_back(std::make_unique<ModuleHarness>(&levelhawk_test::CreateEnvelopeFromSources));
    ModuleHarness& host = *hosts.back();
    host.SetSampleRate(scenario.sample_rate);
    host.Open();
    host.AllocateBuffers(64);
    for (const auto& change : scenario.changes) {
      host.QueueListValue(host.HostClock(), change.pin, change.value);
    }
  }
  std::vector<ScenarioOutputs> outputs(scenarios.size());
  std::vector<int32_t> done(scenarios.size(), 0);
  SeededRandom random(99);
  for (bool more = true; more;) {
    more = false;
    for (size_t n = 0; n < scenarios.size(); ++n) {
      const Scenario& scenario = scenarios[n];
      const int32_t frames = std::min(random.Between(1, 64), scenario.Length() - done[n]);
      if (frames <= 0) continue;
      more = true;
      ModuleHarness& host = *hosts[n];
      for (int32_t k = 0; k < frames; ++k) {
        const size_t at = static_cast<size_t>(done[n] + k);
        host.Buffer(0)[k] = scenario.in[at];
        host.Buffer(1)[k] = scenario.denoise[at];
        host.Buffer(2)[k] = scenario.width[at];
        host.Buffer(3)[k] = scenario.nopump[at];
      }
      host.Process(0, frames);
      outputs[n].output.insert(outputs[n].output.end(), host.Buffer(4), host.Buffer(4) + frames);
      outputs[n].preroll.insert(outputs[n].preroll.end(), host.Buffer(5), host.Buffer(5) + frames);
      done[n] += frames;
    }
  }
  for (size_t n = 0; n < scenarios.size(); ++n) outputs[n].faults = hosts[n]->Faults();
  return outputs;
}

struct MeasureCase {
  const char* name;
  int16_t math;
};

void PrintTo(const MeasureCase& c, std::ostream* os) {
  *os << c.name;
}

class InterleavedInstances : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(InterleavedInstances, EachGivesWhatItGivesAlone) {
  const int16_t math = GetParam().math;
  // Windows of 1323 and 2205 samples: full passes come every 1000 samples
  // and span more than one interval, on schedules of their own.
  const std::vector<Scenario> scenarios = {Stream(1, math, 3.0f, 14000),
                                           Stream(2, math, 5.0f, 11000)};
  const std::vector<ScenarioOutputs> together = RunInTurns(scenarios);
  for (size_t n = 0; n < scenarios.size(); ++n) {
    const ScenarioOutputs alone = levelhawk_test::RunModule(scenarios[n], Partition::Fixed(997));
    EXPECT_TRUE(levelhawk_test::SameSamples(alone.output, together[n].output)) << "instance " << n;
    EXPECT_TRUE(levelhawk_test::SameSamples(alone.preroll, together[n].preroll))
        << "instance " << n;
    EXPECT_TRUE(together[n].faults.empty());
    // The level reached the output, so the comparison is not of silence.
    EXPECT_GT(std::count_if(alone.output.begin(), alone.output.end(),
                            [](float y) { return y > 0.0f && y != 1.0f; }),
              1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Measures, InterleavedInstances,
                         ::testing::Values(MeasureCase{"Peak", 0},
                                           MeasureCase{"AverageAbsolute", 1},
                                           MeasureCase{"Rms", 2}),
                         [](const ::testing::TestParamInfo<MeasureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
