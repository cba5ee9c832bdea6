#include "module_plugin.h"

#include <memory>
#include <new>
#include <vector>

#include "bundled_module.h"
#include "control_values.h"
#include "lean_instance.h"
#include "plugin_uris.h"

namespace levelhawk_lv2 {
namespace {

// Samples per process call while a CV port is unconnected: the length of
// the buffers that stand in for it.
constexpr uint32_t kDefaultsLength = 4096;

// The pins' own defaults, should the module's texts not parse.
constexpr float kFallbackDefaults[kAudioPinCount] = {0.0f, 0.01f, 1.0f, 100.0f, 0.0f, 0.0f};

struct ModulePlugin {
  std::unique_ptr<levelhawk_host::ModuleLibrary> library;
  float sample_rate = 0.0f;
  LeanInstance instance;
  void* ports[kModulePinCount] = {};  // indexed by pin number
  // Stand-ins for the CV ports, each filled with its pin's default.
  std::vector<float> defaults[kAudioPinCount];

  float* Audio(int32_t pin) const { return static_cast<float*>(ports[pin]); }
  float Control(int32_t pin) const {
    return ports[pin] != nullptr ? *static_cast<const float*>(ports[pin]) : 0.0f;
  }
  bool Recreate() noexcept {
    return instance.Create(library->Main(), sample_rate, static_cast<int32_t>(kDefaultsLength));
  }
};

bool IsCvPin(int32_t pin) {
  return pin == kPinDenoise || pin == kPinWidth || pin == kPinNopump;
}

LV2_Handle Instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const*) {
  if (!IsSupportedSampleRate(sample_rate)) return nullptr;
  std::unique_ptr<ModulePlugin> plugin(new (std::nothrow) ModulePlugin);
  if (plugin == nullptr) return nullptr;
  plugin->library = LoadBundledModule();
  if (plugin->library == nullptr) return nullptr;
  plugin->sample_rate = static_cast<float>(sample_rate);
  if (!plugin->Recreate()) return nullptr;
  try {
    for (int32_t pin = 0; pin < kAudioPinCount; ++pin) {
      if (!IsCvPin(pin)) continue;
      const float value =
          ParsePinDefault(plugin->instance.Pin(pin).default_value, kFallbackDefaults[pin]);
      plugin->defaults[pin].assign(kDefaultsLength, value);
    }
  } catch (...) {
    return nullptr;
  }
  return plugin.release();
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  ModulePlugin* plugin = static_cast<ModulePlugin*>(handle);
  if (port < kModulePinCount) plugin->ports[port] = data;
}

// A fresh instance from clock 0, so that a run the host makes before this
// one (to read the latency, say) leaves no trace in the real run.
void Activate(LV2_Handle handle) {
  static_cast<ModulePlugin*>(handle)->Recreate();
}

void WriteSilence(ModulePlugin* plugin, uint32_t frames) {
  for (int32_t pin : {kPinOutput, kPinPreroll}) {
    float* buffer = plugin->Audio(pin);
    if (buffer == nullptr) continue;
    for (uint32_t i = 0; i < frames; ++i) buffer[i] = 0.0f;
  }
}

void Run(LV2_Handle handle, uint32_t frames) {
  ModulePlugin* plugin = static_cast<ModulePlugin*>(handle);
  if (frames == 0) return;
  LeanInstance& instance = plugin->instance;
  if (!instance.Live()) {
    WriteSilence(plugin, frames);  // the module could not be created
    return;
  }
  instance.SetListValue(kPinMath, ListValueFromControl(plugin->Control(kPinMath), 2));
  instance.SetListValue(kPinMode, ListValueFromControl(plugin->Control(kPinMode), 2));

  bool all_connected = true;
  for (int32_t pin = 0; pin < kAudioPinCount; ++pin) {
    all_connected = all_connected && plugin->Audio(pin) != nullptr;
  }
  if (all_connected) {
    for (int32_t pin = 0; pin < kAudioPinCount; ++pin) instance.Connect(pin, plugin->Audio(pin));
    instance.Process(frames);
    return;
  }
  for (uint32_t done = 0; done < frames;) {
    const uint32_t length = frames - done < kDefaultsLength ? frames - done : kDefaultsLength;
    for (int32_t pin = 0; pin < kAudioPinCount; ++pin) {
      float* host = plugin->Audio(pin);
      if (host != nullptr) {
        instance.Connect(pin, host + done);
      } else if (IsCvPin(pin)) {
        instance.Connect(pin, plugin->defaults[pin].data());
      } else {
        return;  // an audio port the host must connect is missing
      }
    }
    instance.Process(length);
    done += length;
  }
}

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle handle) {
  delete static_cast<ModulePlugin*>(handle);  // closes the instance, then the library
}

const void* ExtensionData(const char*) {
  return nullptr;
}

constexpr LV2_Descriptor kDescriptor = {kModulePluginUri, Instantiate, ConnectPort,  Activate, Run,
                                        Deactivate,       Cleanup,     ExtensionData};

}  // namespace

const LV2_Descriptor* ModulePluginDescriptor() {
  return &kDescriptor;
}

}  // namespace levelhawk_lv2
