// A plug-in's descriptions in Turtle: manifest.ttl, which names the binary
// and the plug-in's own file, and that file, with every port of the layout.
#pragma once

#include <string>

#include "port_layout.h"

namespace se_lv2 {

// `more`: Turtle that follows the plug-in's entry as it stands, for other
// plug-ins that the same binary serves.
std::string ManifestTtl(const PluginLayout& layout, const std::string& binary,
                        const std::string& plugin_ttl, const std::string& more = std::string());
std::string PluginTtl(const PluginLayout& layout);

}  // namespace se_lv2
