// Seeded scenarios that exercise every measure and shape: bursts, silence,
// constants, spikes and exact-valued tones on "In"; thresholds below, at and
// above the signal; widths and holds that change in steps and on every
// sample, NaN, zero and negative ones included; list changes at random
// samples, out-of-range values included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scenario.h"

namespace levelhawk_scenarios {

struct ScenarioShape {
  std::string name;
  uint64_t seed = 1;
  int32_t length = 6000;             // samples
  std::optional<float> sample_rate;  // unset: picked by the seed
  uint32_t start_clock = 0;
  std::optional<int32_t> math;     // unset: changed at random samples
  std::optional<int32_t> mode;     // unset: changed at random samples
  bool per_sample_lengths = true;  // stretches where width and hold change every sample
};

Scenario GenerateScenario(const ScenarioShape& shape);

}  // namespace levelhawk_scenarios
