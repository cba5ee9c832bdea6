#include "reference_loop.h"

namespace levelhawk_bench {

namespace {

void ReferenceLoop(const PinBuffers* buffers, int32_t offset, int32_t frames) {
  const float* in = buffers->in + offset;
  const float* denoise = buffers->denoise + offset;
  const float* width = buffers->width_ms + offset;
  const float* nopump = buffers->nopump_ms + offset;
  float* output = buffers->output + offset;
  float* preroll = buffers->preroll + offset;
  // With the benchmark's settings both results are normal floats whatever
  // "In" holds, so that a subnormal input costs the yardstick nothing.
  for (int32_t i = 0; i < frames; ++i) {
    output[i] = denoise[i] * width[i] + in[i];
    preroll[i] = in[i] - nopump[i];
  }
}

}  // namespace

ReferenceLoopFunction const kReferenceLoop = &ReferenceLoop;

}  // namespace levelhawk_bench
