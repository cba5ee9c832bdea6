// One channel of one stream through one fresh module instance, fed through
// the host's instance driver: the caller's buffers bound straight to the
// pins, the list changes queued as timed events at their samples.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module_library.h"

namespace levelhawk_host {
class InstanceDriver;
}

namespace levelhawk_tool {

struct ModulePins;

// A Math or Mode change, sent as a timed event at `sample`, counted from the
// first sample of the module's input stream.
struct ListChange {
  uint64_t sample = 0;
  int32_t pin = 0;
  int32_t value = 0;
};

constexpr int32_t kLargestBlock = 1 << 20;

class ChannelRunner {
 public:
  // Creates and opens the instance, finds Levelhawk2's pins in its table and queues
  // the list pins' start values. `changes` are in time order, equal samples
  // in the order given. Throws ToolError(kModuleFailed).
  ChannelRunner(const levelhawk_host::ModuleLibrary& library, int sample_rate, int32_t block_frames,
                int32_t math, int32_t mode, std::vector<ListChange> changes);
  ~ChannelRunner();
  ChannelRunner(const ChannelRunner&) = delete;
  ChannelRunner& operator=(const ChannelRunner&) = delete;

  // The next `frames` samples of the stream: In and the three audio-rate
  // settings' pin values in, Output and Preroll out, each read or written
  // in place. Process calls hold at most `block_frames` samples. Throws
  // ToolError(kModuleFailed).
  void Process(const float* in, const float* threshold, const float* width, const float* hold,
               size_t frames, float* output, float* preroll);
  // Closes the instance. Throws ToolError(kModuleFailed).
  void Finish();

 private:
  std::unique_ptr<levelhawk_host::InstanceDriver> m_driver;
  std::unique_ptr<ModulePins> m_pins;
};

}  // namespace levelhawk_tool
