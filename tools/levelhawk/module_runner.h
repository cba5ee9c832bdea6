// The driving loop: the module, loaded from its library, run over a whole
// file through the host harness, one instance per channel.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_file.h"
#include "control_signal.h"
#include "module_library.h"

namespace levelhawk_tool {

// A Math or Mode change, sent as a timed event at `sample`, counted from the
// first input sample.
struct ListChange {
  uint64_t sample = 0;
  int32_t pin = 0;
  int32_t value = 0;
};

struct ModuleSettings {
  ControlSignal threshold;  // "Denoise", raw
  ControlSignal width;      // "Width ms" pin values
  ControlSignal hold;       // "Nopump ms" pin values
  int32_t math = 0;
  int32_t mode = 0;
  std::vector<ListChange> changes;  // applied in this order when samples are equal
  int32_t block_frames = 1024;
  bool raw = false;  // keep the module's delay; always so for a width from a file
};

constexpr int32_t kLargestBlock = 1 << 20;

struct ModuleStreams {
  std::vector<std::vector<float>> output;   // "Output", per channel
  std::vector<std::vector<float>> preroll;  // "Preroll", per channel
  bool aligned = false;                     // lined up with the input: W - 1 samples dropped
  int32_t window = 0;                       // W in samples for a constant width, else 0
};

// Output and Preroll for every channel of `input`, each as long as the input.
// Aligned (unless settings.raw or a width from a file), the first W - 1
// samples of the module's stream are dropped and W - 1 zeros follow the
// input. Throws ToolError(kModuleFailed) when the library is not this module
// or breaks the host contract, and ToolError(kInputUnsupported) for an input
// too long for the 32-bit sample clock.
ModuleStreams RunModule(const levelhawk_host::ModuleLibrary& library, const AudioData& input,
                        const ModuleSettings& settings, bool quiet);

}  // namespace levelhawk_tool
