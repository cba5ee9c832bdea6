// What the envelope tests share: the module compiled from its sources behind
// a main function, scenario building blocks, and bit-exact comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EnvelopeGateModule.h"
#include "same_samples.h"
#include "scenario.h"

namespace levelhawk_test {

inline SEModuleRecord* SE_CALL CreateEnvelopeFromSources(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

using levelhawk_test_support::Bits;
using levelhawk_test_support::SameSamples;

// A scenario whose width and hold stay put and whose lists are set once
// before the first sample.
inline levelhawk_scenarios::Scenario SteadyScenario(float sample_rate, int16_t math, int16_t mode,
                                                    float width_pin, float nopump_pin,
                                                    const std::vector<float>& in, float threshold) {
  levelhawk_scenarios::Scenario scenario;
  scenario.sample_rate = sample_rate;
  for (float x : in) scenario.Append(1, x, threshold, width_pin, nopump_pin);
  scenario.changes.push_back({0, levelhawk_scenarios::kPinMath, math});
  scenario.changes.push_back({0, levelhawk_scenarios::kPinMode, mode});
  return scenario;
}

inline levelhawk_scenarios::ScenarioOutputs RunModule(
    const levelhawk_scenarios::Scenario& scenario,
    const levelhawk_scenarios::Partition& partition = levelhawk_scenarios::Partition::Fixed(4096)) {
  return levelhawk_scenarios::RunThroughHost(&CreateEnvelopeFromSources, scenario, partition);
}

}  // namespace levelhawk_test
