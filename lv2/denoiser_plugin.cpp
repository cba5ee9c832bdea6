#include "denoiser_plugin.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "bundled_module.h"
#include "control_values.h"
#include "denoise/channel_link.h"
#include "denoise/controls.h"
#include "denoise/denoise_math.h"
#include "denoise/gain_release.h"
#include "denoise/preroll_delay.h"
#include "instance_driver.h"
#include "plugin_uris.h"

namespace levelhawk_lv2 {
namespace {

using levelhawk_host::InstanceDriver;
using namespace levelhawk_denoise;

// Samples per process call: the length of the plug-in's own buffers.
constexpr uint32_t kChunk = 4096;

// The module's pins the de-noiser drives, found by name in its table, and
// the mode it gates in.
struct GatePins {
  int32_t in = 0, denoise = 0, width = 0, hold = 0, output = 0, preroll = 0, math = 0, mode = 0;
  int32_t trapezoid = 0;  // the Mode value
};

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

struct Denoiser {
  int channels = 1;
  std::unique_ptr<levelhawk_host::ModuleLibrary> library;
  float sample_rate = 0.0f;
  // Mono: the gate gives both Output and Preroll. Stereo: it measures
  // max(|L|, |R|) and gives Output, and each channel's Preroll comes from a
  // delay line that follows the same lengths, so that its rebuilds and fill
  // phases are the measuring instance's.
  InstanceDriver gate;
  PrerollDelay delay[2];
  GatePins pins;
  float* in[2] = {};
  float* out[2] = {};
  float* controls[kControlCount] = {};

  PinValues applied;
  bool applied_valid = false;
  GainRelease release;  // on the gate's Output, before it meets Preroll
  // Buffers of kChunk samples.
  std::vector<float> output, preroll[2], discard, linked;

  float Control(int32_t control, float fallback) const {
    return controls[control] != nullptr ? *controls[control] : fallback;
  }
  // The pins, by name in the module's table. Throws PinTableError.
  void ReadPins(const levelhawk_host::PinTable& table);
  // Fresh instances; the first time, the pins are read from the table too.
  bool Recreate(bool read_pins) noexcept;
  void Apply(const PinValues& values) noexcept;
  void RunChunk(uint32_t offset, uint32_t length) noexcept;
};

void Denoiser::ReadPins(const levelhawk_host::PinTable& table) {
  pins.in = table.Audio("In");
  pins.denoise = table.Audio("Denoise");
  pins.width = table.Audio("Width ms");
  pins.hold = table.Audio("Nopump ms");
  pins.output = table.Audio("Output");
  pins.preroll = table.Audio("Preroll");
  pins.math = table.List("Math").pin;
  const levelhawk_host::ListPin mode = table.List("Mode");
  pins.mode = mode.pin;
  pins.trapezoid = mode.Item("trapezoid");
}

bool Denoiser::Recreate(bool read_pins) noexcept {
  levelhawk_host::DriverSettings settings;
  settings.sample_rate = sample_rate;
  settings.block_size = static_cast<int32_t>(kChunk);
  bool live = true;
  try {
    live = gate.Create(library->Main(), settings);
    if (read_pins && live) ReadPins(gate.Pins());
  } catch (...) {
    gate.Destroy();
    live = false;
  }
  if (!live && read_pins) return false;
  gate.SetListValue(pins.mode, pins.trapezoid);
  // The constants' buffers, allocated here rather than in run().
  for (int32_t pin : {pins.denoise, pins.width, pins.hold}) gate.SetConstant(pin, 0.0f);
  for (PrerollDelay& line : delay) line.Reset();
  applied_valid = false;
  release.Reset();
  return live;
}

void Denoiser::Apply(const PinValues& values) noexcept {
  if (applied_valid && values == applied) return;
  release.SetStep(values.release_step);
  // Each constant is rewritten only when its value changes.
  gate.SetConstant(pins.denoise, values.threshold);
  gate.SetConstant(pins.width, values.width);
  gate.SetConstant(pins.hold, values.hold);
  gate.SetListValue(pins.math, values.math);
  for (PrerollDelay& line : delay) line.SetLengths(values.width, values.hold);
  applied = values;
  applied_valid = true;
}

void Denoiser::RunChunk(uint32_t offset, uint32_t length) noexcept {
  if (channels == 1) {
    gate.Connect(pins.in, in[0] + offset);
    gate.Connect(pins.output, output.data());
    gate.Connect(pins.preroll, preroll[0].data());
    gate.Process(length);
  } else {
    const float* channel_in[2] = {in[0] + offset, in[1] + offset};
    LinkChannels(channel_in, 2, length, linked.data());
    gate.Connect(pins.in, linked.data());
    gate.Connect(pins.output, output.data());
    gate.Connect(pins.preroll, discard.data());
    gate.Process(length);
    for (int c = 0; c < 2; ++c) delay[c].Run(channel_in[c], preroll[c].data(), length);
  }
  release.Apply(output.data(), length);
  // Every input of this chunk has been read: out may share in's buffer.
  const float ratio = applied.floor_ratio;
  for (int c = 0; c < channels; ++c) {
    float* target = out[c] + offset;
    const float* delayed = preroll[c].data();
    const float* gain = output.data();
    if (ratio == 0.0f) {
      // A product of two floats is exact in double, so rounding it to float
      // once is the float product itself.
      for (uint32_t i = 0; i < length; ++i) target[i] = delayed[i] * gain[i];
    } else {
      for (uint32_t i = 0; i < length; ++i) {
        target[i] = levelhawk_denoise::ApplyFloor(delayed[i], gain[i], ratio);
      }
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
    for (std::vector<float>* buffer : {&plugin->output, &plugin->preroll[0], &plugin->preroll[1],
                                       &plugin->discard, &plugin->linked}) {
      buffer->assign(kChunk, 0.0f);
    }
  } catch (...) {
    return nullptr;
  }
  if (kChannels == 2) {
    for (PrerollDelay& line : plugin->delay) {
      if (!line.Reserve(plugin->sample_rate)) return nullptr;
    }
  }
  if (!plugin->Recreate(true)) return nullptr;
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
  static_cast<Denoiser*>(handle)->Recreate(false);
}

void Run(LV2_Handle handle, uint32_t frames) {
  Denoiser* plugin = static_cast<Denoiser*>(handle);
  Controls controls;
  controls.threshold_db = plugin->Control(kThreshold, kThresholdDbRange.fallback);
  controls.width_ms = plugin->Control(kWidth, kWidthMsRange.fallback);
  controls.hold_ms = plugin->Control(kHold, kHoldMsRange.fallback);
  controls.measure = plugin->Control(kMeasure, kMeasureRange.fallback);
  controls.floor_db = plugin->Control(kFloor, kFloorDbRange.fallback);
  controls.release_ms = plugin->Control(kRelease, kReleaseMsRange.fallback);
  const PinValues values = PinValuesFor(plugin->sample_rate, controls);
  if (plugin->controls[kLatency] != nullptr) {
    *plugin->controls[kLatency] = static_cast<float>(values.latency);
  }
  if (frames == 0) return;
  for (int c = 0; c < plugin->channels; ++c) {
    if (plugin->in[c] == nullptr || plugin->out[c] == nullptr) return;
  }
  if (!plugin->gate.Live()) {
    for (int c = 0; c < plugin->channels; ++c)
      std::fill(plugin->out[c], plugin->out[c] + frames, 0.0f);
    if (plugin->controls[kGain] != nullptr) *plugin->controls[kGain] = kLowestGainDb;
    return;
  }
  plugin->Apply(values);
  uint32_t last = 0;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t length = frames - done < kChunk ? frames - done : kChunk;
    plugin->RunChunk(done, length);
    last = length - 1;
    done += length;
  }
  // The meter shows the gain the block ended on, the floor included.
  if (plugin->controls[kGain] != nullptr) {
    const float ratio = values.floor_ratio;
    const double gain = ratio + (1.0 - static_cast<double>(ratio)) * plugin->output[last];
    *plugin->controls[kGain] = GainDb(static_cast<float>(gain));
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
