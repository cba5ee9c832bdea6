// The yardstick every figure is divided by: a trivial loop that reads the
// four inputs and writes the two outputs of a block, one sample at a time
// (not vectorised: it stands for the least a per-sample module can do).
#pragma once

#include <cstdint>

namespace levelhawk_bench {

// The buffers of the module's six audio pins, each at least as long as
// every block's offset plus its length.
struct PinBuffers {
  float* in;
  float* denoise;
  float* width_ms;   // pin values: milliseconds / 10
  float* nopump_ms;  // pin values: milliseconds / 10
  float* output;
  float* preroll;
};

// Called through a pointer, as the module's process entry is.
using ReferenceLoopFunction = void (*)(const PinBuffers* buffers, int32_t offset, int32_t frames);
extern ReferenceLoopFunction const kReferenceLoop;

}  // namespace levelhawk_bench
