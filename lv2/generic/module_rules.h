// What a module's pin table cannot say about its LV2 plug-in, from the small
// side file its author writes beside it. The file is lines of `key = value`;
// `#` starts a comment line; `[Pin name]` starts the keys of one pin.
//
//   uri = urn:example:my-module   the plug-in's URI (default: from the unique id)
//   comment = ...                 the plug-in's description
//   license = URI                 doap:license
//   class = EnvelopePlugin        a class of the LV2 core vocabulary, beside
//                                 lv2:Plugin (default: none)
//   latency = N                   a constant delay in samples, reported on a
//                                 "latency" output port
//   signal = In, Side             the Audio inputs that are audio ports; the
//                                 others are optional CV ports (default: the
//                                 first Audio input alone)
//   [Pin name]
//   minimum = X, maximum = X      the port's range (CV and Int32 ports)
//   unit = ms                     a unit of the LV2 units vocabulary
//   comment = ...                 the port's description
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace se_lv2 {

// A side file that does not read. The message names the line.
class RulesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PinRules {
  bool has_minimum = false;
  bool has_maximum = false;
  double minimum = 0.0;
  double maximum = 0.0;
  std::string unit;
  std::string comment;
};

struct ModuleRules {
  std::string uri;  // empty: derived from the unique id
  std::string comment;
  std::string license;
  std::string plugin_class;  // a class of lv2core; empty: lv2:Plugin alone
  bool has_latency = false;
  long long latency = 0;            // samples
  std::vector<std::string> signal;  // empty: the first Audio input
  std::map<std::string, PinRules> pins;
};

// Throws RulesError, naming `shown_name` and the line.
ModuleRules ParseRules(const std::string& text, const std::string& shown_name);
// Reads and parses the file at `path`. Throws RulesError.
ModuleRules ReadRules(const std::string& path);

// The rules as a side file that ParseRules reads back to the same rules.
std::string WriteRules(const ModuleRules& rules);

}  // namespace se_lv2
