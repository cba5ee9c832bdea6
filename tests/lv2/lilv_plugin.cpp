/*
 * Opens a bundle through lilv and drives a plug-in from it by port symbol. LilvBundle owns the
 * lilv world; the plug-in pointers it hands out belong to that world, and PluginInstance keeps a
 * reference to the bundle for its symbol lookups. The bundle therefore has to outlive each
 * instance made from it. Nodes created for a lookup are freed as soon as the lookup is done.
 */
#include "lilv_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace levelhawk_lv2_test {

LilvBundle::LilvBundle(const std::string& folder) : m_world(lilv_world_new()) {
  // Only this bundle, whatever LV2_PATH holds: lilv wants a trailing slash.
  LilvNode* uri = lilv_new_file_uri(m_world, nullptr, (folder + "/").c_str());
  lilv_world_load_specifications(m_world);
  lilv_world_load_plugin_classes(m_world);
  lilv_world_load_bundle(m_world, uri);
  lilv_node_free(uri);
}

LilvBundle::~LilvBundle() {
  lilv_world_free(m_world);
}

const LilvPlugin* LilvBundle::Plugin(const char* uri) const {
  LilvNode* node = lilv_new_uri(m_world, uri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), node);
  lilv_node_free(node);
  return plugin;
}

// An unknown plug-in gives false, the same answer as a known plug-in without the feature.
bool LilvBundle::PluginHasFeature(const char* plugin_uri, const char* feature_uri) const {
  const LilvPlugin* plugin = Plugin(plugin_uri);
  if (plugin == nullptr) return false;
  LilvNode* feature = lilv_new_uri(m_world, feature_uri);
  const bool has = lilv_plugin_has_feature(plugin, feature);
  lilv_node_free(feature);
  return has;
}

PluginInstance::PluginInstance(const LilvBundle& bundle, const char* uri, double sample_rate)
    : m_bundle(bundle), m_plugin(bundle.Plugin(uri)) {
  // A throw here skips the destructor, which loses nothing because no instance exists yet.
  if (m_plugin == nullptr) throw std::runtime_error(std::string("no plug-in ") + uri);
  // No host features are passed. A refusal leaves null here instead of throwing, so callers check
  // Valid() before they connect or run.
  m_instance = lilv_plugin_instantiate(m_plugin, sample_rate, nullptr);
}

PluginInstance::~PluginInstance() {
  if (m_instance != nullptr) lilv_instance_free(m_instance);
}

uint32_t PluginInstance::Port(const char* symbol) const {
  LilvNode* node = lilv_new_string(m_bundle.World(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(m_plugin, node);
  lilv_node_free(node);
  if (port == nullptr) throw std::runtime_error(std::string("no port ") + symbol);
  return lilv_port_get_index(m_plugin, port);
}

PortRange PluginInstance::Range(const char* symbol) const {
  LilvNode* node = lilv_new_string(m_bundle.World(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(m_plugin, node);
  lilv_node_free(node);
  if (port == nullptr) throw std::runtime_error(std::string("no port ") + symbol);
  // Lilv fills these in the order default, minimum, maximum, while PortRange starts with the
  // minimum. A value the port does not declare stays null and becomes NAN, which compares unequal
  // to everything, itself included.
  LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
  lilv_port_get_range(m_plugin, port, &fallback, &minimum, &maximum);
  PortRange range = {minimum ? lilv_node_as_float(minimum) : NAN,
                     maximum ? lilv_node_as_float(maximum) : NAN,
                     fallback ? lilv_node_as_float(fallback) : NAN};
  lilv_node_free(fallback);
  lilv_node_free(minimum);
  lilv_node_free(maximum);
  return range;
}

}  // namespace levelhawk_lv2_test
