#include "denoiser_plugin.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "bundled_module.h"
#include "control_values.h"
#include "denoiser_controls.h"
#include "lean_instance.h"
#include "pin_values.h"
#include "plugin_uris.h"

namespace levelhawk_lv2 {
namespace {

// Samples per process call: the length of the plug-in's own buffers.
constexpr uint32_t kChunk = 4096;

constexpr int32_t kTrapezoid = 2;

// Control ports follow the 2 x channels audio ports, in this order.
enum DenoiserControl : int32_t {
  kThreshold = 0,
  kWidth,
  kHold,
  kMeasure,
  kFloor,
  kLatency,
  kControlCount
};

struct Denoiser {
  int channels = 1;
  std::unique_ptr<levelhawk_host::ModuleLibrary> library;
  float sample_rate = 0.0f;
  // Mono: gate[0] gives both Output and Preroll. Stereo: gate[0] measures
  // max(|L|, |R|) and gives Output; gate[1] and gate[2] give each channel's
  // Preroll, with the same settings, so that their rebuilds and fill phases
  // are the measuring instance's.
  LeanInstance gate[3];
  float* in[2] = {};
  float* out[2] = {};
  float* controls[kControlCount] = {};

  DenoiserPinValues applied;
  bool applied_valid = false;
  // Buffers of kChunk samples.
  std::vector<float> threshold, width, hold;  // the settings, constant
  std::vector<float> output, preroll[2], discard, linked;

  int InstanceCount() const { return channels == 1 ? 1 : 3; }
  float Control(int32_t control, float fallback) const {
    return controls[control] != nullptr ? *controls[control] : fallback;
  }
  bool Recreate() noexcept;
  void Apply(const DenoiserPinValues& values) noexcept;
  void RunChunk(uint32_t offset, uint32_t length) noexcept;
};

bool Denoiser::Recreate() noexcept {
  bool live = true;
  for (int i = 0; i < InstanceCount(); ++i) {
    live = gate[i].Create(library->Main(), sample_rate, static_cast<int32_t>(kChunk)) && live;
    gate[i].SetListValue(kPinMode, kTrapezoid);
  }
  applied_valid = false;
  return live;
}

void Denoiser::Apply(const DenoiserPinValues& values) noexcept {
  if (applied_valid && values == applied) return;
  if (!applied_valid || values.threshold != applied.threshold) {
    std::fill(threshold.begin(), threshold.end(), values.threshold);
  }
  if (!applied_valid || values.width != applied.width) {
    std::fill(width.begin(), width.end(), values.width);
  }
  if (!applied_valid || values.hold != applied.hold) {
    std::fill(hold.begin(), hold.end(), values.hold);
  }
  for (int i = 0; i < InstanceCount(); ++i) gate[i].SetListValue(kPinMath, values.math);
  applied = values;
  applied_valid = true;
}

void Denoiser::RunChunk(uint32_t offset, uint32_t length) noexcept {
  for (int i = 0; i < InstanceCount(); ++i) {
    gate[i].Connect(kPinDenoise, threshold.data());
    gate[i].Connect(kPinWidth, width.data());
    gate[i].Connect(kPinNopump, hold.data());
  }
  if (channels == 1) {
    gate[0].Connect(kPinIn, in[0] + offset);
    gate[0].Connect(kPinOutput, output.data());
    gate[0].Connect(kPinPreroll, preroll[0].data());
    gate[0].Process(length);
  } else {
    const float* left = in[0] + offset;
    const float* right = in[1] + offset;
    // std::max keeps the first argument unless the second is greater, so a
    // NaN on the left measures NaN and a NaN on the right measures |L|.
    for (uint32_t i = 0; i < length; ++i) {
      linked[i] = std::max(std::fabs(left[i]), std::fabs(right[i]));
    }
    gate[0].Connect(kPinIn, linked.data());
    gate[0].Connect(kPinOutput, output.data());
    gate[0].Connect(kPinPreroll, discard.data());
    gate[0].Process(length);
    for (int c = 0; c < 2; ++c) {
      LeanInstance& channel = gate[1 + c];
      channel.Connect(kPinIn, in[c] + offset);
      channel.Connect(kPinOutput, discard.data());
      channel.Connect(kPinPreroll, preroll[c].data());
      channel.Process(length);
    }
  }
  // Every input of this chunk has been read: out may share in's buffer.
  for (int c = 0; c < channels; ++c) {
    float* target = out[c] + offset;
    for (uint32_t i = 0; i < length; ++i) {
      target[i] = levelhawk_host::ApplyFloor(preroll[c][i], output[i], applied.floor_ratio);
    }
  }
}

template <int kChannels>
LV2_Handle Instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const*) {
  if (!IsSupportedSampleRate(sample_rate)) return nullptr;
  std::unique_ptr<Denoiser> plugin(new (std::nothrow) Denoiser);
  if (plugin == nullptr) return nullptr;
  plugin->channels = kChannels;
  plugin->sample_rate = static_cast<float>(sample_rate);
  plugin->library = LoadBundledModule();
  if (plugin->library == nullptr) return nullptr;
  try {
    for (std::vector<float>* buffer :
         {&plugin->threshold, &plugin->width, &plugin->hold, &plugin->output, &plugin->preroll[0],
          &plugin->preroll[1], &plugin->discard, &plugin->linked}) {
      buffer->assign(kChunk, 0.0f);
    }
  } catch (...) {
    return nullptr;
  }
  if (!plugin->Recreate()) return nullptr;
  return plugin.release();
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  Denoiser* plugin = static_cast<Denoiser*>(handle);
  const uint32_t channels = static_cast<uint32_t>(plugin->channels);
  float* buffer = static_cast<float*>(data);
  if (port < channels) {
    plugin->in[port] = buffer;
  } else if (port < 2 * channels) {
    plugin->out[port - channels] = buffer;
  } else if (port < 2 * channels + kControlCount) {
    plugin->controls[port - 2 * channels] = buffer;
  }
}

// Fresh instances from clock 0, so that a run the host makes before this
// one (Ardour runs a plug-in to read its latency) leaves no trace in the
// real run.
void Activate(LV2_Handle handle) {
  static_cast<Denoiser*>(handle)->Recreate();
}

void Run(LV2_Handle handle, uint32_t frames) {
  Denoiser* plugin = static_cast<Denoiser*>(handle);
  const DenoiserPinValues values = DenoiserPinValuesFor(
      plugin->sample_rate, plugin->Control(kThreshold, kThresholdDbRange.fallback),
      plugin->Control(kWidth, kWidthMsRange.fallback),
      plugin->Control(kHold, kHoldMsRange.fallback),
      plugin->Control(kMeasure, kMeasureRange.fallback),
      plugin->Control(kFloor, kFloorDbRange.fallback));
  if (plugin->controls[kLatency] != nullptr) {
    *plugin->controls[kLatency] = static_cast<float>(values.latency);
  }
  if (frames == 0) return;
  for (int c = 0; c < plugin->channels; ++c) {
    if (plugin->in[c] == nullptr || plugin->out[c] == nullptr) return;
  }
  bool live = true;
  for (int i = 0; i < plugin->InstanceCount(); ++i) live = live && plugin->gate[i].Live();
  if (!live) {
    for (int c = 0; c < plugin->channels; ++c)
      std::fill(plugin->out[c], plugin->out[c] + frames, 0.0f);
    return;
  }
  plugin->Apply(values);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t length = frames - done < kChunk ? frames - done : kChunk;
    plugin->RunChunk(done, length);
    done += length;
  }
}

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle handle) {
  delete static_cast<Denoiser*>(handle);  // closes the instances, then the library
}

const void* ExtensionData(const char*) {
  return nullptr;
}

constexpr LV2_Descriptor kMono = {kDenoiserMonoUri, Instantiate<1>, ConnectPort,  Activate, Run,
                                  Deactivate,       Cleanup,        ExtensionData};
constexpr LV2_Descriptor kStereo = {kDenoiserStereoUri, Instantiate<2>, ConnectPort,  Activate, Run,
                                    Deactivate,         Cleanup,        ExtensionData};

}  // namespace

const LV2_Descriptor* DenoiserMonoDescriptor() {
  return &kMono;
}
const LV2_Descriptor* DenoiserStereoDescriptor() {
  return &kStereo;
}

}  // namespace levelhawk_lv2
