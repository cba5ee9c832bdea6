// Our own small LV2 host, on lilv: one bundle loaded into a world of its own,
// plug-ins instantiated from it and driven port by port, for what none of
// the packaged hosts does.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <string>

namespace levelhawk_lv2_test {

class LilvBundle {
 public:
  // `folder`: the bundle's folder, e.g. .../levelhawk2.lv2
  explicit LilvBundle(const std::string& folder);
  ~LilvBundle();
  LilvBundle(const LilvBundle&) = delete;
  LilvBundle& operator=(const LilvBundle&) = delete;

  // Null when the bundle has no such plug-in.
  const LilvPlugin* Plugin(const char* uri) const;
  LilvWorld* World() const { return m_world; }
  bool PluginHasFeature(const char* plugin_uri, const char* feature_uri) const;

 private:
  LilvWorld* m_world;
};

struct PortRange {
  float minimum, maximum, fallback;
};

class PluginInstance {
 public:
  PluginInstance(const LilvBundle& bundle, const char* uri, double sample_rate);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // False when the plug-in refused to instantiate.
  bool Valid() const { return m_instance != nullptr; }
  uint32_t Port(const char* symbol) const;  // index; fails the test if absent
  PortRange Range(const char* symbol) const;
  // Looking the symbol up allocates; ConnectPort does not.
  void Connect(const char* symbol, void* data) { ConnectPort(Port(symbol), data); }
  void ConnectPort(uint32_t port, void* data) {
    lilv_instance_connect_port(m_instance, port, data);
  }
  void Activate() { lilv_instance_activate(m_instance); }
  void Deactivate() { lilv_instance_deactivate(m_instance); }
  void Run(uint32_t frames) { lilv_instance_run(m_instance, frames); }

 private:
  const LilvBundle& m_bundle;
  const LilvPlugin* m_plugin;
  LilvInstance* m_instance = nullptr;
};

}  // namespace levelhawk_lv2_test
