// One instance run over a whole signal through the harness, with the block
// split, the pin updates and the inputs a check asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "checks.h"

namespace se_validate {

constexpr float kSampleRate = 48000.0f;
constexpr int32_t kFrames = 8192;

struct PinUpdate {
  uint32_t clock = 0;
  int32_t pin = 0;
  int32_t value = 0;
};

struct RunPlan {
  int32_t frames = kFrames;
  // Block lengths in order, the last repeated until the signal ends.
  std::vector<int32_t> blocks{kFrames};
  // Sent before the first block, after the values that every settable pin
  // gets at clock 0 (its default, as a host sends it).
  std::vector<PinUpdate> updates;
  // Replaces an Audio input's signal; every other input has the
  // validator's signal (the first) or its default.
  std::map<int32_t, std::vector<float>> inputs;
  // Called around each process call, on the calling thread.
  std::function<void(int32_t block, bool before)> around_process;
};

struct RunResult {
  std::map<int32_t, std::vector<float>> outputs;  // Audio outputs by pin number
  std::vector<std::string> faults;                // the harness's, Close included
  bool events_left = false;  // the module held events once the signal had passed them
};

// The validator's signal: a tone at stepped levels, silent stretches and a
// little noise, the same for every seed-free run.
std::vector<float> TestSignal(int32_t frames);

// The pins a run sets: Audio inputs, and the List, Bool and Int32 inputs.
bool IsAudioInput(const levelhawk_host::PinDescriptionCopy& pin);
bool IsSettable(const levelhawk_host::PinDescriptionCopy& pin);
// The value a settable pin starts from: its default, read as the host reads it.
int32_t DefaultValue(const levelhawk_host::PinTable& table, int32_t pin);
// Other values to try on a settable pin, with their names for reports.
std::vector<std::pair<int32_t, std::string>> OtherValues(const levelhawk_host::PinTable& table,
                                                         int32_t pin);

// Throws std::runtime_error when the instance cannot be created.
RunResult RunModule(const ModuleUnderTest& module, const RunPlan& plan);

// Where two runs' outputs first differ: empty when they are equal to the bit.
std::string FirstDifference(const levelhawk_host::PinTable& table, const RunResult& a,
                            const RunResult& b);

}  // namespace se_validate
