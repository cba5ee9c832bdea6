#include "denoiser_plugin.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bundled_module.h"
#include "denoise/controls.h"
#include "denoise/denoiser.h"
#include "plugin_uris.h"
#include "sample_rates.h"

namespace levelhawk_lv2 {
namespace {

using namespace levelhawk_denoise;

// Samples per process call: the length of the de-noiser's own buffers.
constexpr uint32_t kChunk = 4096;

// Control ports follow the 2 x channels audio ports, in this order; later
// ports are added at the end, so that hosts' positional values still fit.
enum DenoiserControl : int32_t {
  kThreshold = 0,
  kWidth,
  kHold,
  kMeasure,
  kFloor,
  kLatency,
  kRelease,
  kGain,
  kControlCount
};

// The ports, and the de-noiser they drive. It gates in trapezoid mode; the
// stereo plug-in gates both channels on max(|L|, |R|).
struct DenoiserPlugin {
  int channels = 1;
  std::unique_ptr<levelhawk_host::ModuleLibrary> library;  // outlives the de-noiser
  Denoiser denoiser;
  float sample_rate = 0.0f;
  float* in[2] = {};
  float* out[2] = {};
  float* controls[kControlCount] = {};
  PinValues applied;
  bool applied_valid = false;

  float Control(int32_t control, float fallback) const {
    return controls[control] != nullptr ? *controls[control] : fallback;
  }
  // The controls' values to the de-noiser, each only when it changed.
  void Apply(const PinValues& values) noexcept;
};

void DenoiserPlugin::Apply(const PinValues& values) noexcept {
  if (applied_valid && values == applied) return;
  denoiser.SetReleaseStep(values.release_step);
  denoiser.SetThreshold(values.threshold);
  denoiser.SetWidth(values.width);
  denoiser.SetHold(values.hold);
  denoiser.SetMath(values.math);
  denoiser.SetFloorRatio(values.floor_ratio);
  applied = values;
  applied_valid = true;
}

template <int kChannels>
LV2_Handle Instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const*) {
  if (!se_lv2::IsSupportedSampleRate(sample_rate)) return nullptr;
  std::unique_ptr<DenoiserPlugin> plugin(new (std::nothrow) DenoiserPlugin);
  if (plugin == nullptr) return nullptr;
  plugin->channels = kChannels;
  plugin->sample_rate = static_cast<float>(sample_rate);
  plugin->library = LoadBundledModule();
  if (plugin->library == nullptr) return nullptr;
  DenoiserSettings settings;
  settings.block_size = static_cast<int32_t>(kChunk);
  settings.chunk = kChunk;
  try {
    if (!plugin->denoiser.Create(plugin->library->Main(), plugin->sample_rate, kChannels,
                                 settings)) {
      return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
  if (plugin->denoiser.Pins().trapezoid < 0) return nullptr;
  plugin->denoiser.SetMode(plugin->denoiser.Pins().trapezoid);
  if (!plugin->denoiser.SetLookahead(LookaheadSamples(kLookaheadMs, sample_rate))) return nullptr;
  return plugin.release();
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  DenoiserPlugin* plugin = static_cast<DenoiserPlugin*>(handle);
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
  DenoiserPlugin* plugin = static_cast<DenoiserPlugin*>(handle);
  try {
    plugin->denoiser.Reset();
  } catch (...) {
    plugin->denoiser.Destroy();
  }
  plugin->applied_valid = false;
}

void Run(LV2_Handle handle, uint32_t frames) {
  DenoiserPlugin* plugin = static_cast<DenoiserPlugin*>(handle);
  Controls controls;
  controls.threshold_db = plugin->Control(kThreshold, kThresholdDbRange.fallback);
  controls.width_ms = plugin->Control(kWidth, kWidthMsRange.fallback);
  controls.hold_ms = plugin->Control(kHold, kHoldMsRange.fallback);
  controls.measure = plugin->Control(kMeasure, kMeasureRange.fallback);
  controls.floor_db = plugin->Control(kFloor, kFloorDbRange.fallback);
  controls.release_ms = plugin->Control(kRelease, kReleaseMsRange.fallback);
  const PinValues values = PinValuesFor(plugin->sample_rate, controls);
  if (plugin->controls[kLatency] != nullptr) {
    // The window's delay and the look-ahead's.
    *plugin->controls[kLatency] = static_cast<float>(values.latency + plugin->denoiser.Lookahead());
  }
  if (frames == 0) return;
  for (int c = 0; c < plugin->channels; ++c) {
    if (plugin->in[c] == nullptr || plugin->out[c] == nullptr) return;
  }
  Denoiser& denoiser = plugin->denoiser;
  if (!denoiser.Live()) {
    for (int c = 0; c < plugin->channels; ++c)
      std::fill(plugin->out[c], plugin->out[c] + frames, 0.0f);
    if (plugin->controls[kGain] != nullptr) *plugin->controls[kGain] = kLowestGainDb;
    return;
  }
  plugin->Apply(values);
  denoiser.Process(plugin->in, plugin->out, frames);
  // The meter shows the gain the block ended on, the floor included.
  if (plugin->controls[kGain] != nullptr) {
    const float ratio = values.floor_ratio;
    const double gain = ratio + (1.0 - static_cast<double>(ratio)) * denoiser.LastGain();
    *plugin->controls[kGain] = GainDb(static_cast<float>(gain));
  }
}

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle handle) {
  delete static_cast<DenoiserPlugin*>(handle);  // closes the instance, then the library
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
