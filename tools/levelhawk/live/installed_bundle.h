// Where the installed LV2 Denoiser is, as PipeWire's filter-chain finds it:
// lilv reads the folders of LV2_PATH, else ~/.lv2, /usr/local/lib/lv2 and
// /usr/lib/lv2, and finds a plug-in by the URI its bundle's manifest names.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_tool {

// The folders lilv searches, in its order.
std::vector<std::string> Lv2SearchFolders();

// The bundle folder in those folders whose manifest.ttl names `uri`; "" when
// none does.
std::string FindInstalledBundle(const std::string& uri);

// Why no bundle was found, and what to do: names the folders searched, and
// a bundle installed beside this tool but outside them (./run install's
// PREFIX/lib/lv2) when there is one.
std::string MissingBundleMessage(const std::string& uri);

}  // namespace levelhawk_tool
