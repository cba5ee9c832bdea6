// A plug-in's descriptions in Turtle: manifest.ttl, which names the binary
// and the plug-in's own file, and that file, with every port of the layout.
#pragma once

#include <string>

#include "port_layout.h"

namespace se_lv2 {

std::string ManifestTtl(const PluginLayout& layout, const std::string& binary,
                        const std::string& plugin_ttl);
std::string PluginTtl(const PluginLayout& layout);

}  // namespace se_lv2
