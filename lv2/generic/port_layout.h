// A module's LV2 ports, from its pin table and its side file's rules: one
// port per pin in pin order (Forwarded pins left out), then the latency
// port when the rules give a latency. The .ttl generator writes it and the
// generic plug-in drives the module by it, so the two always agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_rules.h"
#include "pin_table.h"

namespace se_lv2 {

enum class PortKind {
  kAudioIn,   // an Audio input on the signal path
  kCvIn,      // any other Audio input: optional, its default when unconnected
  kAudioOut,  // an Audio output
  kList,      // an enumeration of the list's items
  kToggle,    // a Bool pin
  kInteger,   // an Int32 pin
  kLatency,   // the constant latency, reported
};

struct ScalePoint {
  std::string label;
  int32_t value = 0;
};

struct Port {
  PortKind kind = PortKind::kAudioIn;
  uint32_t index = 0;
  int32_t pin = -1;  // -1 for the latency port
  std::string symbol;
  std::string name;
  std::string comment;
  std::string unit;
  double default_value = 0.0;
  bool has_minimum = false;
  bool has_maximum = false;
  double minimum = 0.0;
  double maximum = 0.0;
  std::vector<ScalePoint> points;  // kList
};

struct PluginLayout {
  std::string uri;
  std::string name;
  std::string comment;
  std::string license;
  std::string plugin_class;  // empty: lv2:Plugin alone
  long long latency = 0;
  std::vector<Port> ports;  // in index order
};

// The pin's name as an LV2 symbol: lower-cased, spaces as '_'. Throws
// RulesError when the result is no symbol (it must match [_a-zA-Z][_a-zA-Z0-9]*).
std::string SymbolOf(const std::string& pin_name);

// The URI when the rules give none: "urn:se-module:" and the unique id
// lower-cased, each run of other characters than letters and digits as one '-'.
std::string UriFromUniqueId(const std::string& unique_id);

// Throws RulesError for a rule that names no pin or does not fit its pin,
// and for a table the plug-in cannot drive: a pin that is not Audio and is
// an output, symbols that clash, a list without items.
PluginLayout LayOut(const levelhawk_host::PinTable& table, const std::string& module_name,
                    const std::string& unique_id, const ModuleRules& rules);

// A control port's value as the pin's value: a list's item number, 0 or 1,
// an integer; truncated toward zero and held within the port's range (a
// list: its lowest to its highest item; an integer without a range: int32),
// with NaN giving the default.
int32_t PinValueFromControl(const Port& port, float value);

// A CV port's sample as its pin receives it: held within the port's range
// where it declares one (infinities at the bounds), NaN as the default.
float ControlInRange(const Port& port, float value);

}  // namespace se_lv2
