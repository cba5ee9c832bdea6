#include "module_plugin.h"

#include <memory>
#include <new>
#include <vector>

#include "bundled_module.h"
#include "control_values.h"
#include "instance_driver.h"
#include "plugin_uris.h"

namespace levelhawk_lv2 {
namespace {

using levelhawk_host::DriverSettings;
using levelhawk_host::InstanceDriver;
using levelhawk_host::PinTable;

// Samples per process call while a CV port is unconnected: the length of
// the constant that stands in for it.
constexpr int32_t kDefaultsLength = 4096;

// One port per pin, at the pin's number, as levelhawk2.ttl declares them.
// The CV ports may stay unconnected: their pins then hold their defaults.
const char* const kCvPins[] = {"Denoise", "Width ms", "Nopump ms"};
const char* const kAudioPins[] = {"In", "Output", "Preroll"};
const char* const kListPins[] = {"Math", "Mode"};

struct CvPin {
  int32_t pin = 0;
  float fallback = 0.0f;  // the pin's default
};
struct ListPort {
  int32_t pin = 0;
  int32_t highest = 0;  // the list's largest value
};

struct ModulePlugin {
  std::unique_ptr<levelhawk_host::ModuleLibrary> library;
  float sample_rate = 0.0f;
  InstanceDriver instance;
  std::vector<void*> ports;  // indexed by pin number
  CvPin cv[3];
  int32_t audio[3] = {};
  ListPort lists[2];

  float* Audio(int32_t pin) const { return static_cast<float*>(ports[static_cast<size_t>(pin)]); }
  float Control(int32_t pin) const {
    const void* port = ports[static_cast<size_t>(pin)];
    return port != nullptr ? *static_cast<const float*>(port) : 0.0f;
  }
  // A fresh instance with the CV pins' constants (allocated here rather
  // than in run()). The first one also reads the pins the ports stand for
  // from the module's table: false when it lacks one or a default does not
  // read.
  bool Recreate(bool read_table) noexcept;
};

bool ModulePlugin::Recreate(bool read_table) noexcept {
  DriverSettings settings;
  settings.sample_rate = sample_rate;
  settings.block_size = kDefaultsLength;
  try {
    if (!instance.Create(library->Main(), settings)) return false;
    if (read_table) {
      const PinTable& table = instance.Pins();
      for (int i = 0; i < 3; ++i) {
        cv[i].pin = table.Audio(kCvPins[i]);
        cv[i].fallback = static_cast<float>(table.DefaultNumber(kCvPins[i]));
        audio[i] = table.Audio(kAudioPins[i]);
      }
      for (int i = 0; i < 2; ++i) {
        const levelhawk_host::ListPin list = table.List(kListPins[i]);
        lists[i].pin = list.pin;
        for (const levelhawk_host::ListItem& item : list.items) {
          if (item.value > lists[i].highest) lists[i].highest = item.value;
        }
      }
      ports.assign(static_cast<size_t>(table.Count()), nullptr);
    }
    for (const CvPin& pin : cv) instance.SetConstant(pin.pin, pin.fallback);
  } catch (...) {
    instance.Destroy();
    return false;
  }
  return true;
}

LV2_Handle Instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const*) {
  if (!IsSupportedSampleRate(sample_rate)) return nullptr;
  std::unique_ptr<ModulePlugin> plugin(new (std::nothrow) ModulePlugin);
  if (plugin == nullptr) return nullptr;
  plugin->library = LoadBundledModule();
  if (plugin->library == nullptr) return nullptr;
  plugin->sample_rate = static_cast<float>(sample_rate);
  if (!plugin->Recreate(true)) return nullptr;
  return plugin.release();
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  ModulePlugin* plugin = static_cast<ModulePlugin*>(handle);
  if (port < plugin->ports.size()) plugin->ports[port] = data;
}

// A fresh instance from clock 0, so that a run the host makes before this
// one (to read the latency, say) leaves no trace in the real run.
void Activate(LV2_Handle handle) {
  static_cast<ModulePlugin*>(handle)->Recreate(false);
}

void Run(LV2_Handle handle, uint32_t frames) {
  ModulePlugin* plugin = static_cast<ModulePlugin*>(handle);
  if (frames == 0) return;
  InstanceDriver& instance = plugin->instance;
  if (!instance.Live()) {
    // The module could not be created: silence.
    for (int32_t pin : {plugin->audio[1], plugin->audio[2]}) {
      float* buffer = plugin->Audio(pin);
      if (buffer == nullptr) continue;
      for (uint32_t i = 0; i < frames; ++i) buffer[i] = 0.0f;
    }
    return;
  }
  for (int32_t pin : plugin->audio) {
    if (plugin->Audio(pin) == nullptr) return;  // an audio port the host must connect
  }
  for (const ListPort& list : plugin->lists) {
    instance.SetListValue(list.pin, ListValueFromControl(plugin->Control(list.pin), list.highest));
  }
  for (int32_t pin : plugin->audio) instance.Connect(pin, plugin->Audio(pin));
  for (const CvPin& cv : plugin->cv) {
    float* host = plugin->Audio(cv.pin);
    if (host != nullptr) {
      instance.Connect(cv.pin, host);
    } else {
      instance.SetConstant(cv.pin, cv.fallback);
    }
  }
  instance.Process(frames);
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
