// The reference for every plug-in test: the module driven by our host
// harness, which records and checks both sides of the contract.
#pragma once

#include <cstdint>
#include <vector>

#include "module_library.h"

namespace levelhawk_lv2_test {

struct ListChangeAt {
  uint64_t sample;  // counted from the first sample
  int32_t pin;      // 6 Math, 7 Mode
  int32_t value;
};

struct HarnessInput {
  float sample_rate = 48000.0f;
  std::vector<float> in;
  // Per-sample pin values, each as long as `in`.
  std::vector<float> denoise, width, nopump;
  std::vector<ListChangeAt> changes;  // in time order; sample 0 sets the start values
  int32_t block = 1024;
};

struct HarnessStreams {
  std::vector<float> output, preroll;
};

// The module's raw streams, as long as the input. Fails the calling test on
// any fault the harness sees.
HarnessStreams RunHarness(ModuleMainFunction main, const HarnessInput& input);

// Per-sample values that stay `value` throughout.
inline std::vector<float> Steady(size_t frames, float value) {
  return std::vector<float>(frames, value);
}

// The main of this build's Module.sep, loaded once.
ModuleMainFunction BuiltModuleMain();

}  // namespace levelhawk_lv2_test
