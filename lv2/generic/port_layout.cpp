#include "port_layout.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace se_lv2 {
namespace {

using levelhawk_host::PinDescriptionCopy;

bool Is(const PinDescriptionCopy& pin, PinDataType type) {
  return pin.datatype == ToCode(type);
}

// A default text as a number: empty is 0, as the framework leaves the field.
// Audio pins' through the table's reader, the others' as a finite decimal.
double DefaultOf(const levelhawk_host::PinTable& table, const PinDescriptionCopy& pin) {
  if (pin.default_value.empty()) return 0.0;
  if (Is(pin, PinDataType::Audio)) return table.DefaultNumber(pin.name);
  double value = 0.0;
  if (!levelhawk_host::ReadDecimal(pin.default_value, &value)) {
    throw RulesError("pin '" + pin.name + "' has the default '" + pin.default_value +
                     "', which is no number");
  }
  return value;
}

}  // namespace

std::string SymbolOf(const std::string& pin_name) {
  std::string symbol;
  for (char c : pin_name) {
    symbol += c == ' ' ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  bool fits = !symbol.empty() && !(symbol[0] >= '0' && symbol[0] <= '9');
  for (char c : symbol) {
    fits = fits && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!fits) {
    throw RulesError("pin '" + pin_name + "' gives the symbol '" + symbol +
                     "', which LV2 does not accept: letters, digits and spaces only, "
                     "not starting with a digit");
  }
  return symbol;
}

std::string UriFromUniqueId(const std::string& unique_id) {
  std::string tail;
  bool gap = false;
  for (char c : unique_id) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      if (gap && !tail.empty()) tail += '-';
      tail += lower;
      gap = false;
    } else {
      gap = true;
    }
  }
  if (tail.empty()) throw RulesError("the unique id gives no URI: give one with uri = ...");
  return "urn:se-module:" + tail;
}

PluginLayout LayOut(const levelhawk_host::PinTable& table, const std::string& module_name,
                    const std::string& unique_id, const ModuleRules& rules) {
  PluginLayout layout;
  layout.uri = rules.uri.empty() ? UriFromUniqueId(unique_id) : rules.uri;
  layout.name = module_name;
  layout.comment = rules.comment;
  layout.license = rules.license;
  layout.plugin_class = rules.plugin_class;
  layout.latency = rules.latency;

  // The signal path: the rules' inputs, or the first Audio input.
  std::set<int32_t> signal;
  for (const std::string& name : rules.signal) {
    int32_t found = -1;
    for (int32_t pin = 0; pin < table.Count(); ++pin) {
      if (table.At(pin).name == name && Is(table.At(pin), PinDataType::Audio) &&
          table.At(pin).direction != ToCode(PinDirection::Out)) {
        found = pin;
      }
    }
    if (found < 0) throw RulesError("signal names '" + name + "', which is no Audio input");
    signal.insert(found);
  }
  if (rules.signal.empty()) {
    for (int32_t pin = 0; pin < table.Count(); ++pin) {
      if (Is(table.At(pin), PinDataType::Audio) &&
          table.At(pin).direction != ToCode(PinDirection::Out)) {
        signal.insert(pin);
        break;
      }
    }
  }
  for (const auto& [name, pin_rules] : rules.pins) {
    bool found = false;
    for (const PinDescriptionCopy& pin : table.Pins()) found = found || pin.name == name;
    if (!found) throw RulesError("the rules name pin '" + name + "', which the table lacks");
  }

  std::set<std::string> symbols;
  for (int32_t number = 0; number < table.Count(); ++number) {
    const PinDescriptionCopy& pin = table.At(number);
    if (Is(pin, PinDataType::Forwarded)) continue;
    const bool output = pin.direction == ToCode(PinDirection::Out);
    Port port;
    port.index = static_cast<uint32_t>(layout.ports.size());
    port.pin = number;
    port.name = pin.name;
    port.symbol = SymbolOf(pin.name);
    if (!symbols.insert(port.symbol).second) {
      throw RulesError("two pins give the symbol '" + port.symbol + "'");
    }
    const auto found = rules.pins.find(pin.name);
    const PinRules pin_rules = found != rules.pins.end() ? found->second : PinRules();
    port.comment = pin_rules.comment;
    port.unit = pin_rules.unit;
    const bool ranged = pin_rules.has_minimum || pin_rules.has_maximum;
    if (Is(pin, PinDataType::Audio)) {
      if (output) {
        port.kind = PortKind::kAudioOut;
      } else if (signal.count(number) != 0) {
        port.kind = PortKind::kAudioIn;
      } else {
        port.kind = PortKind::kCvIn;
        port.default_value = DefaultOf(table, pin);
      }
      if (port.kind != PortKind::kCvIn && (ranged || !port.unit.empty())) {
        throw RulesError("pin '" + pin.name + "' is an audio port: it takes no range or unit");
      }
    } else if (output) {
      throw RulesError("pin '" + pin.name + "' is an output that is not Audio: no port fits it");
    } else if (Is(pin, PinDataType::List)) {
      port.kind = PortKind::kList;
      const levelhawk_host::ListPin list = table.List(pin.name);
      if (list.items.empty()) throw RulesError("list pin '" + pin.name + "' has no items");
      if (ranged) throw RulesError("list pin '" + pin.name + "' takes its range from its items");
      port.default_value = list.default_value;
      port.has_minimum = port.has_maximum = true;
      port.minimum = port.maximum = list.items.front().value;
      for (const levelhawk_host::ListItem& item : list.items) {
        port.points.push_back(ScalePoint{item.name, item.value});
        port.minimum = std::min<double>(port.minimum, item.value);
        port.maximum = std::max<double>(port.maximum, item.value);
      }
    } else if (Is(pin, PinDataType::Bool)) {
      port.kind = PortKind::kToggle;
      if (ranged) throw RulesError("bool pin '" + pin.name + "' is 0 or 1: it takes no range");
      port.default_value = DefaultOf(table, pin) != 0.0 ? 1.0 : 0.0;
      port.has_minimum = port.has_maximum = true;
      port.maximum = 1.0;
    } else if (Is(pin, PinDataType::Int32)) {
      port.kind = PortKind::kInteger;
      port.default_value = DefaultOf(table, pin);
      if (port.default_value != std::floor(port.default_value) ||
          std::fabs(port.default_value) > 2147483647.0) {
        throw RulesError("int32 pin '" + pin.name + "' has a default that is no int32");
      }
    } else {
      throw RulesError("pin '" + pin.name + "' has a data type no port fits");
    }
    if (port.kind == PortKind::kCvIn || port.kind == PortKind::kInteger) {
      port.has_minimum = pin_rules.has_minimum;
      port.has_maximum = pin_rules.has_maximum;
      port.minimum = pin_rules.minimum;
      port.maximum = pin_rules.maximum;
      if (port.kind == PortKind::kInteger &&
          ((port.has_minimum && port.minimum != std::floor(port.minimum)) ||
           (port.has_maximum && port.maximum != std::floor(port.maximum)))) {
        throw RulesError("int32 pin '" + pin.name + "' takes a range of whole numbers");
      }
      if ((port.has_minimum && port.default_value < port.minimum) ||
          (port.has_maximum && port.default_value > port.maximum)) {
        throw RulesError("pin '" + pin.name + "' has its default outside the rules' range");
      }
    }
    layout.ports.push_back(port);
  }
  if (rules.has_latency) {
    Port port;
    port.kind = PortKind::kLatency;
    port.index = static_cast<uint32_t>(layout.ports.size());
    port.symbol = "latency";
    port.name = "Latency";
    if (!symbols.insert(port.symbol).second) {
      throw RulesError("a pin gives the symbol 'latency', which the latency port needs");
    }
    port.comment = "The delay of the output, in samples.";
    port.unit = "frame";
    port.default_value = static_cast<double>(rules.latency);
    layout.ports.push_back(port);
  }
  return layout;
}

int32_t PinValueFromControl(const Port& port, float value) {
  if (std::isnan(value)) return static_cast<int32_t>(port.default_value);
  // A toggle is on above zero, as LV2 reads it.
  if (port.kind == PortKind::kToggle) return value > 0.0f ? 1 : 0;
  // Whole numbers within int32, both (LayOut checks the rules' bounds).
  const double lowest = port.has_minimum ? port.minimum : -2147483648.0;
  const double highest = port.has_maximum ? port.maximum : 2147483647.0;
  const double whole = std::trunc(static_cast<double>(value));
  return static_cast<int32_t>(std::min(std::max(whole, lowest), highest));
}

float ControlInRange(const Port& port, float value) {
  if (std::isnan(value)) return static_cast<float>(port.default_value);
  // The bounds as the .ttl declares them, rounded to float as a host reads them.
  if (port.has_minimum && value < static_cast<float>(port.minimum)) {
    return static_cast<float>(port.minimum);
  }
  if (port.has_maximum && value > static_cast<float>(port.maximum)) {
    return static_cast<float>(port.maximum);
  }
  return value;
}

}  // namespace se_lv2
