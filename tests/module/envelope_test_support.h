// What the envelope tests share: the module compiled from its sources behind
// a main function, scenario building blocks, and bit-exact comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EnvelopeGateModule.h"
#include "scenario.h"

namespace levelhawk_test {

inline SEModuleRecord* SE_CALL CreateEnvelopeFromSources(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

inline uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Equal to the bit, sample by sample; names the first difference.
inline ::testing::AssertionResult SameSamples(const std::vector<float>& expected,
                                              const std::vector<float>& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << "lengths differ: " << expected.size() << " vs " << actual.size();
  }
  for (size_t k = 0; k < expected.size(); ++k) {
    if (Bits(expected[k]) != Bits(actual[k])) {
      return ::testing::AssertionFailure()
             << "sample " << k << " (1-based " << k + 1 << "): expected " << expected[k] << " (0x"
             << std::hex << Bits(expected[k]) << "), got " << std::dec << actual[k] << " (0x"
             << std::hex << Bits(actual[k]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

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
