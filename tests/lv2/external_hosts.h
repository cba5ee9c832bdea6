// The plug-ins run in Debian's LV2 hosts on float WAV files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "float_wav.h"

namespace levelhawk_lv2_test {

enum class Lv2Host { kLv2apply, kLv2file, kEcasound };
const char* HostName(Lv2Host host);

struct PluginSettings {
  std::string uri;
  // Every control input port, in port order: symbol and value.
  std::vector<std::pair<std::string, float>> controls;
  int outputs = 1;       // audio output ports
  std::string lv2_path;  // the hosts' LV2_PATH; empty: this build's levelhawk2.lv2 folder
};

// The plug-in's outputs for `input` (one channel per audio input port), run
// in `host` with files in `folder`. Fails the calling test when the host
// fails.
Channels RunInHost(Lv2Host host, const PluginSettings& settings, const Channels& input,
                   int sample_rate, const std::string& folder);

}  // namespace levelhawk_lv2_test
