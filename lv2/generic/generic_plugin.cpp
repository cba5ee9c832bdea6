// The one plug-in of every generated bundle: it loads the Module.sep beside
// it, lays its ports out from the module's pin table and the bundle's rules
// (as the generator did for the .ttl), and drives one instance through the
// instance driver. The URI comes from the bundle's rules, so that the same
// shared object serves any module. A Module.sep whose pin table is not the
// one the .ttl was generated from is refused at instantiate, with one line
// through the host's log: its ports would not be the ones the host connects.
// Control values enter held within the ranges the .ttl declares, CV ports'
// sample by sample, and NaN takes the port's default.
#include "generic_plugin.h"

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bundled_module.h"
#include "instance_driver.h"
#include "module_rules.h"
#include "pin_digest.h"
#include "plugin_files.h"
#include "port_layout.h"
#include "sample_rates.h"

namespace se_lv2 {
namespace {

using levelhawk_host::DriverSettings;
using levelhawk_host::InstanceDriver;

// The length of the constants that stand in for unconnected CV ports, and
// so the longest process call while one is.
constexpr int32_t kConstantLength = 4096;

struct Bundle {
  bool read = false;
  std::string folder;
  ModuleRules rules;
  std::string digest;  // empty when the bundle has none
};

// The bundle's rules and digest, read once; unreadable rules leave the
// bundle unread.
const Bundle& BundleRules() {
  static const Bundle bundle = [] {
    Bundle loaded;
    try {
      loaded.folder = levelhawk_lv2::BundleFolder();
      if (loaded.folder.empty()) return loaded;
      loaded.rules = ReadRules(loaded.folder + kBundledRules);
      loaded.read = !loaded.rules.uri.empty();
      std::ifstream file(loaded.folder + kPinDigest, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
      loaded.digest = DigestFromFileText(text);
    } catch (...) {
      loaded.read = false;
    }
    return loaded;
  }();
  return bundle;
}

// One error line through the host's log feature, or on stderr without one.
void LogError(const LV2_Feature* const* features, const std::string& line) {
  const LV2_Log_Log* log = nullptr;
  const LV2_URID_Map* map = nullptr;
  for (const LV2_Feature* const* feature = features; feature != nullptr && *feature != nullptr;
       ++feature) {
    if (std::strcmp((*feature)->URI, LV2_LOG__log) == 0) {
      log = static_cast<const LV2_Log_Log*>((*feature)->data);
    } else if (std::strcmp((*feature)->URI, LV2_URID__map) == 0) {
      map = static_cast<const LV2_URID_Map*>((*feature)->data);
    }
  }
  if (log != nullptr && map != nullptr) {
    log->printf(log->handle, map->map(map->handle, LV2_LOG__Error), "%s\n", line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

struct Plugin {
  std::unique_ptr<levelhawk_host::ModuleLibrary> library;
  float sample_rate = 0.0f;
  InstanceDriver instance;
  PluginLayout layout;
  std::vector<void*> ports;  // by port index
  // kConstantLength samples for each CV port with a declared range: its
  // values held in range, for the module to read instead of the host's.
  std::vector<std::vector<float>> in_range;  // by port index; empty for others
  int32_t event_capacity = 16;

  float* Buffer(const Port& port) const { return static_cast<float*>(ports[port.index]); }
  // Binds every pin to `frames` samples from `offset` of the host's buffers
  // (every audio port connected), a CV port's through its copy in range.
  void ConnectFrom(uint32_t offset, uint32_t frames) noexcept;
  // A fresh instance with the CV ports' defaults set (allocated here rather
  // than in run()). The first one also checks the module against the
  // bundle, saying why in *refusal when it does not match, and lays the
  // ports out.
  bool Recreate(bool lay_out, std::string* refusal = nullptr) noexcept;
};

bool Plugin::Recreate(bool lay_out, std::string* refusal) noexcept {
  DriverSettings settings;
  settings.sample_rate = sample_rate;
  settings.block_size = kConstantLength;
  // Each run queues one value event per value port at most, and hands them
  // all to the module before it returns.
  settings.event_capacity = event_capacity;
  try {
    if (!instance.Create(library->Main(), settings)) return false;
    if (lay_out) {
      const std::string& bundled = BundleRules().digest;
      if (bundled.empty() || PinTableDigest(instance.Pins()) != bundled) {
        if (refusal != nullptr) {
          *refusal = bundled.empty()
                         ? BundleRules().folder + kPinDigest + " is missing or unreadable"
                         : BundleRules().folder + kBundledModule +
                               " has another pin table than the one this bundle was generated "
                               "from; generate the bundle again for it";
        }
        instance.Destroy();
        return false;
      }
      layout = LayOut(instance.Pins(), std::string(), std::string(), BundleRules().rules);
      ports.assign(layout.ports.size(), nullptr);
      in_range.assign(layout.ports.size(), std::vector<float>());
      for (const Port& port : layout.ports) {
        if (port.kind == PortKind::kCvIn && (port.has_minimum || port.has_maximum)) {
          in_range[port.index].assign(kConstantLength, 0.0f);
        }
      }
      int32_t values = 0;
      for (const Port& port : layout.ports) {
        values += port.kind == PortKind::kList || port.kind == PortKind::kToggle ||
                  port.kind == PortKind::kInteger;
      }
      if (values > event_capacity) {
        event_capacity = values;
        settings.event_capacity = values;
        if (!instance.Create(library->Main(), settings)) return false;
      }
    }
    for (const Port& port : layout.ports) {
      if (port.kind == PortKind::kCvIn) {
        instance.SetConstant(port.pin, static_cast<float>(port.default_value));
      }
    }
  } catch (...) {
    instance.Destroy();
    return false;
  }
  return true;
}

LV2_Handle Instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const* features) {
  if (!IsSupportedSampleRate(sample_rate)) return nullptr;
  if (!BundleRules().read) return nullptr;
  std::unique_ptr<Plugin> plugin(new (std::nothrow) Plugin);
  if (plugin == nullptr) return nullptr;
  plugin->library = levelhawk_lv2::LoadBundledModule();
  if (plugin->library == nullptr) return nullptr;
  plugin->sample_rate = static_cast<float>(sample_rate);
  std::string refusal;
  if (!plugin->Recreate(true, &refusal)) {
    if (!refusal.empty()) LogError(features, "error: " + refusal);
    return nullptr;
  }
  return plugin.release();
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  if (port < plugin->ports.size()) plugin->ports[port] = data;
}

// A fresh instance from clock 0, so that a run the host makes before this
// one leaves no trace in the real run.
void Activate(LV2_Handle handle) {
  static_cast<Plugin*>(handle)->Recreate(false);
}

void Run(LV2_Handle handle, uint32_t frames) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  if (frames == 0) return;
  InstanceDriver& instance = plugin->instance;
  for (const Port& port : plugin->layout.ports) {
    if (port.kind == PortKind::kLatency && plugin->Buffer(port) != nullptr) {
      *plugin->Buffer(port) = static_cast<float>(plugin->layout.latency);
    }
  }
  if (!instance.Live()) {
    // The module could not be created: silence.
    for (const Port& port : plugin->layout.ports) {
      float* buffer = plugin->Buffer(port);
      if (port.kind != PortKind::kAudioOut || buffer == nullptr) continue;
      for (uint32_t i = 0; i < frames; ++i) buffer[i] = 0.0f;
    }
    return;
  }
  // The value ports take effect at the block's first sample.
  bool ranged_cv = false;
  for (const Port& port : plugin->layout.ports) {
    float* buffer = plugin->Buffer(port);
    switch (port.kind) {
      case PortKind::kAudioIn:
      case PortKind::kAudioOut:
        if (buffer == nullptr) return;  // an audio port the host must connect
        break;
      case PortKind::kList:
      case PortKind::kToggle:
      case PortKind::kInteger: {
        const float value = buffer != nullptr ? *buffer : static_cast<float>(port.default_value);
        instance.SetListValue(port.pin, PinValueFromControl(port, value));
        break;
      }
      case PortKind::kCvIn:
        ranged_cv = ranged_cv || (buffer != nullptr && !plugin->in_range[port.index].empty());
        break;
      case PortKind::kLatency:
        break;
    }
  }
  // A CV port held in range is copied, so the run goes in pieces no longer
  // than its copy; the module gives the same for any split.
  const uint32_t piece = ranged_cv ? static_cast<uint32_t>(kConstantLength) : frames;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t length = frames - done < piece ? frames - done : piece;
    plugin->ConnectFrom(done, length);
    instance.Process(length);
    done += length;
  }
}

void Plugin::ConnectFrom(uint32_t offset, uint32_t frames) noexcept {
  for (const Port& port : layout.ports) {
    float* buffer = Buffer(port);
    switch (port.kind) {
      case PortKind::kAudioIn:
      case PortKind::kAudioOut:
        instance.Connect(port.pin, buffer + offset);
        break;
      case PortKind::kCvIn: {
        if (buffer == nullptr) {
          instance.SetConstant(port.pin, static_cast<float>(port.default_value));
          break;
        }
        std::vector<float>& copy = in_range[port.index];
        if (copy.empty()) {
          instance.Connect(port.pin, buffer + offset);
          break;
        }
        for (uint32_t i = 0; i < frames; ++i) copy[i] = ControlInRange(port, buffer[offset + i]);
        instance.Connect(port.pin, copy.data());
        break;
      }
      case PortKind::kList:
      case PortKind::kToggle:
      case PortKind::kInteger:
      case PortKind::kLatency:
        break;
    }
  }
}

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle handle) {
  delete static_cast<Plugin*>(handle);  // closes the instance, then the library
}

const void* ExtensionData(const char*) {
  return nullptr;
}

}  // namespace

const LV2_Descriptor* GenericDescriptor() {
  const Bundle& bundle = BundleRules();
  if (!bundle.read) return nullptr;
  static const LV2_Descriptor descriptor = {bundle.rules.uri.c_str(),
                                            Instantiate,
                                            ConnectPort,
                                            Activate,
                                            Run,
                                            Deactivate,
                                            Cleanup,
                                            ExtensionData};
  return &descriptor;
}

}  // namespace se_lv2
