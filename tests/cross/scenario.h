// A scenario: the per-sample inputs of one module instance from Open on,
// its list changes at exact samples, and the way a host cuts it into process
// calls. Shared by the module tests and the cross-target digest program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_library.h"

namespace levelhawk_scenarios {

// The list pins' numbers as the scenarios expect them; the runner checks
// them against the module's table, where it finds every other pin by name.
constexpr int32_t kPinMath = 6;
constexpr int32_t kPinMode = 7;

// A list value that takes effect from sample `sample` on (0 is before the
// first sample).
struct ListChange {
  int32_t sample;
  int32_t pin;  // kPinMath or kPinMode
  int32_t value;
};

struct Scenario {
  std::string name;
  float sample_rate = 44100.0f;  // Hz
  uint32_t start_clock = 0;      // the host's clock at Open
  std::vector<float> in;         // one entry per sample, all four the same length
  std::vector<float> denoise;
  std::vector<float> width;         // "Width ms" samples
  std::vector<float> nopump;        // "Nopump ms" samples
  std::vector<ListChange> changes;  // in order of sample

  int32_t Length() const { return static_cast<int32_t>(in.size()); }
  // Appends `count` samples of the same four inputs.
  void Append(int32_t count, float in_value, float denoise_value, float width_value,
              float nopump_value);
};

// Process-call lengths, used in turn until the scenario is done (the last one
// is cut short), and buffer offsets, used in turn one per call.
struct Partition {
  std::vector<int32_t> blocks;
  std::vector<int32_t> offsets{0};

  static Partition Fixed(int32_t block, int32_t offset = 0) { return Partition{{block}, {offset}}; }
  // Random block lengths in [1, longest] and offsets in [0, max_offset].
  static Partition Random(uint64_t seed, int32_t longest, int32_t max_offset);
};

struct ScenarioOutputs {
  std::vector<float> output;
  std::vector<float> preroll;
  std::vector<std::string> faults;  // what the harness caught the module doing wrong
};

// Creates an instance with `main`, opens it at the scenario's clock and rate,
// runs every sample in the partition's process calls, sending each list change
// as a timed event at its sample's clock, and collects both outputs.
ScenarioOutputs RunThroughHost(ModuleMainFunction main, const Scenario& scenario,
                               const Partition& partition);

}  // namespace levelhawk_scenarios
