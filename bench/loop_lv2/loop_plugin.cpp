// The LV2 bench's yardstick: a trivial 4-in/2-out loop, as a plug-in, so that
// it pays the host's per-block costs as every plug-in timed beside it does.
// Per sample it reads the four inputs and writes the two outputs, one sample
// at a time (the file is built without vectorisation).
#include <lv2/core/lv2.h>

#include <cstdint>
#include <new>

namespace {

struct Loop {
  const float* in[4] = {};
  float* out[2] = {};
};

LV2_Handle Instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
  return new (std::nothrow) Loop;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  Loop* loop = static_cast<Loop*>(handle);
  if (port < 4) {
    loop->in[port] = static_cast<const float*>(data);
  } else if (port < 6) {
    loop->out[port - 4] = static_cast<float*>(data);
  }
}

void Activate(LV2_Handle) {}

void Run(LV2_Handle handle, uint32_t frames) {
  const Loop* loop = static_cast<const Loop*>(handle);
  const float* in = loop->in[0];
  const float* threshold = loop->in[1];
  const float* width = loop->in[2];
  const float* hold = loop->in[3];
  float* output = loop->out[0];
  float* preroll = loop->out[1];
  for (uint32_t i = 0; i < frames; ++i) {
    output[i] = threshold[i] * width[i] + in[i];
    preroll[i] = in[i] - hold[i];
  }
}

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle handle) {
  delete static_cast<Loop*>(handle);
}

const void* ExtensionData(const char*) {
  return nullptr;
}

constexpr LV2_Descriptor kLoop = {"urn:levelhawk2:bench-loop",
                                  Instantiate,
                                  ConnectPort,
                                  Activate,
                                  Run,
                                  Deactivate,
                                  Cleanup,
                                  ExtensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kLoop : nullptr;
}
