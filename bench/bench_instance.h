// One instance of a loaded Module.sep, driven as a host drives it: through
// main, the dispatcher and the process entry only. Its pins are found by
// name and bound to buffers that the caller owns. No checks run here, so
// that a timed loop holds nothing but the module's own work.
#pragma once

#include <cstdint>
#include <string>

#include "se_protocol.h"

namespace levelhawk_bench {

// The buffers of the six audio pins, each at least as long as every block's
// offset plus its length.
struct PinBuffers {
  float* in;
  float* denoise;
  float* width_ms;   // pin values: milliseconds / 10
  float* nopump_ms;  // pin values: milliseconds / 10
  float* output;
  float* preroll;
};

class BenchInstance {
 public:
  // Creates, configures and opens an instance at sample clock 0. Check
  // Error() before use.
  BenchInstance(ModuleMainFunction main, float sample_rate, int32_t block_size,
                const PinBuffers& buffers);
  ~BenchInstance();  // closes the instance

  BenchInstance(const BenchInstance&) = delete;
  BenchInstance& operator=(const BenchInstance&) = delete;

  // Empty when the instance is ready; otherwise what went wrong.
  const std::string& Error() const { return m_error; }

  // A pin update for "Math" (0 peak, 1 average |x|, 2 RMS) or "Mode"
  // (0 continuous, 1 rectangle, 2 trapezoid) at the given sample clock.
  void QueueMath(uint32_t clock, int32_t value) { Queue(clock, m_math_pin, value); }
  void QueueMode(uint32_t clock, int32_t value) { Queue(clock, m_mode_pin, value); }

  void Process(int32_t offset, int32_t frames) { m_process(m_record, offset, frames); }
  bool NoPendingEvents() { return Dispatch(ModuleOpcode::NoPendingEvents) == 1; }

 private:
  int32_t Dispatch(ModuleOpcode opcode, int32_t index = 0, void* data = nullptr,
                   float float_value = 0.0f);
  void Queue(uint32_t clock, int32_t pin, int32_t value);
  bool BindPins(const PinBuffers& buffers);

  SEModuleRecord* m_record = nullptr;
  ProcessEntryFunction m_process = nullptr;
  int32_t m_math_pin = -1;
  int32_t m_mode_pin = -1;
  std::string m_error;
};

}  // namespace levelhawk_bench
