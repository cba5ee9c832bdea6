#include "engine/module_pins.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/tool_error.h"
#include "engine/module_loading.h"
#include "pin_values.h"

namespace levelhawk_tool {
namespace {

using levelhawk_host::PinDescriptionCopy;

[[noreturn]] void BadTable(const std::string& what) {
  throw ToolError(ExitStatus::kModuleFailed, "the module library's pin table " + what);
}

// The number of pin `name`, which must be there once, of type `datatype`.
int32_t FindPin(const std::vector<PinDescriptionCopy>& pins, const char* name,
                PinDataType datatype) {
  int32_t found = -1;
  for (size_t i = 0; i < pins.size(); ++i) {
    if (pins[i].name != name) continue;
    if (found >= 0) BadTable(std::string("names '") + name + "' twice");
    found = static_cast<int32_t>(i);
  }
  if (found < 0) BadTable(std::string("has no pin '") + name + "'");
  if (pins[static_cast<size_t>(found)].datatype != ToCode(datatype)) {
    BadTable(std::string("gives '") + name + "' another type");
  }
  return found;
}

// A decimal number and nothing else, finite.
bool ReadNumber(const std::string& text, double* value) {
  if (text.empty() || text.find_first_of(" \t\n\r\f\vxXpP") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(*value);
}

bool ReadInteger(const std::string& text, int32_t* value) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

double DefaultNumber(const PinDescriptionCopy& pin) {
  double value = 0.0;
  if (!ReadNumber(pin.default_value, &value)) {
    BadTable("gives '" + pin.name + "' the default '" + pin.default_value + "', not a number");
  }
  return value;
}

// "peak=0,avgabs=1,rms=2": names with their values; an item without "=N"
// takes the value after the one before it (0 first).
ModuleList ReadList(const PinDescriptionCopy& pin, int32_t number) {
  ModuleList list;
  list.pin = number;
  if (!ReadInteger(pin.default_value, &list.default_value)) {
    BadTable("gives '" + pin.name + "' the default '" + pin.default_value + "', not an item value");
  }
  int32_t next = 0;
  size_t at = 0;
  while (at <= pin.list_items.size()) {
    const size_t comma = std::min(pin.list_items.find(',', at), pin.list_items.size());
    const std::string item = pin.list_items.substr(at, comma - at);
    const size_t equals = item.find('=');
    ListItem read;
    read.name = item.substr(0, equals);
    read.value = next;
    if (read.name.empty() ||
        (equals != std::string::npos && !ReadInteger(item.substr(equals + 1), &read.value))) {
      BadTable("gives '" + pin.name + "' the list '" + pin.list_items + "', not NAME=N,...");
    }
    for (const ListItem& earlier : list.items) {
      if (earlier.name == read.name) {
        BadTable("gives '" + pin.name + "' the item '" + read.name + "' twice");
      }
    }
    next = read.value == INT32_MAX ? read.value : read.value + 1;
    list.items.push_back(read);
    at = comma + 1;
  }
  return list;
}

}  // namespace

int32_t ModuleList::ValueOf(const std::string& option, const std::string& name) const {
  std::string choices;
  for (const ListItem& item : items) {
    if (item.name == name) return item.value;
    choices += (choices.empty() ? "" : "|") + item.name;
  }
  throw ToolError(ExitStatus::kUsage, option + ": '" + name + "' is not one of " + choices);
}

int32_t ModuleList::Item(const std::string& name) const {
  for (const ListItem& item : items) {
    if (item.name == name) return item.value;
  }
  throw ToolError(ExitStatus::kModuleFailed,
                  "the module library's pin table has no list item '" + name + "'");
}

std::string ModuleList::NameOf(int32_t value) const {
  for (const ListItem& item : items) {
    if (item.value == value) return item.name;
  }
  return "?";
}

ModulePins ReadModulePins(const std::vector<PinDescriptionCopy>& pins) {
  ModulePins facts;
  facts.in = FindPin(pins, "In", PinDataType::Audio);
  facts.denoise = FindPin(pins, "Denoise", PinDataType::Audio);
  facts.width = FindPin(pins, "Width ms", PinDataType::Audio);
  facts.hold = FindPin(pins, "Nopump ms", PinDataType::Audio);
  facts.output = FindPin(pins, "Output", PinDataType::Audio);
  facts.preroll = FindPin(pins, "Preroll", PinDataType::Audio);
  const int32_t math = FindPin(pins, "Math", PinDataType::List);
  const int32_t mode = FindPin(pins, "Mode", PinDataType::List);
  facts.math = ReadList(pins[static_cast<size_t>(math)], math);
  facts.mode = ReadList(pins[static_cast<size_t>(mode)], mode);
  using levelhawk_host::kMillisecondsPerPinUnit;
  facts.default_threshold = DefaultNumber(pins[static_cast<size_t>(facts.denoise)]);
  facts.default_width_ms =
      DefaultNumber(pins[static_cast<size_t>(facts.width)]) * kMillisecondsPerPinUnit;
  facts.default_hold_ms =
      DefaultNumber(pins[static_cast<size_t>(facts.hold)]) * kMillisecondsPerPinUnit;
  return facts;
}

ModulePins ReadModulePins(const levelhawk_host::ModuleLibrary& library) {
  return ReadModulePins(DescribeModule(library).pins);
}

}  // namespace levelhawk_tool
