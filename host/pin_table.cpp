/*
 * Turns a module's answers about its pins into owned copies, then resolves names, defaults and
 * list texts against them. Reading collects the module's misbehaviour as fault lines and carries
 * on, whereas a failed lookup throws PinTableError through BadTable. The table keeps list items
 * and defaults as text and parses them again on each lookup, so a malformed text shows up only
 * when its pin is asked for.
 */
#include "pin_table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace levelhawk_host {
namespace {

[[noreturn]] void BadTable(const std::string& what) {
  throw PinTableError("the module library's pin table " + what);
}

bool ReadInteger(const std::string& text, int32_t* value) {
  // The character filter refuses the leading blanks and plus sign that strtoll would accept; a
  // misplaced minus, as in "1-2", is caught by the end check below.
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

bool ReadDecimal(const std::string& text, double* value) {
  if (text.empty() || text.find_first_of(" \t\n\r\f\vxXpP") != std::string::npos) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes no leading plus, so one is skipped here, and "+-5" is refused rather than
  // read as -5.
  if (*begin == '+' && ++begin != end && *begin == '-') return false;
  // Text such as "1abc" stores 1 before the end check fails, so *value means nothing after a false
  // return.
  const auto result = std::from_chars(begin, end, *value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

std::vector<PinDescriptionCopy> ReadPinDescriptions(
    const std::function<int32_t(int32_t, PinInfo*)>& get_pin_info,
    std::vector<std::string>* faults) {
  std::vector<PinDescriptionCopy> pins;
  for (int32_t number = 0;; ++number) {
    PinInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t answer = get_pin_info(number, &info);
    if (answer == 0) break;
    // Tested only after a non-zero answer, so a module with exactly kMostPins pins ends the loop
    // above without a fault.
    if (number == kMostPins) {
      faults->push_back("it declares more than " + std::to_string(kMostPins) + " pins");
      break;
    }
    if (answer != 1) faults->push_back("GetPinInfo answered other than 0 or 1");
    if (info.reserved[0] != 0 || info.reserved[1] != 0) {
      faults->push_back("GetPinInfo wrote a reserved word");
    }
    PinDescriptionCopy pin;
    pin.variable = info.variable;
    pin.direction = info.direction;
    pin.datatype = info.datatype;
    if (info.name != nullptr) pin.name = info.name;
    if (info.default_value != nullptr) pin.default_value = info.default_value;
    if (info.list_items != nullptr) pin.list_items = info.list_items;
    pins.push_back(std::move(pin));
  }
  return pins;
}

TimedEvent PinUpdateEvent(uint32_t clock, int32_t pin, int32_t value, int32_t status) {
  TimedEvent event;
  std::memset(&event, 0, sizeof event);
  event.time_stamp = clock;
  event.type = ToCode(TimedEventType::PinUpdate);
  // The pin's new value travels in value2; the event's own value field carries the status.
  event.value = status;
  event.value2 = value;
  event.target = pin;
  return event;
}

const ListItem* ListPin::Find(const std::string& name) const {
  for (const ListItem& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

int32_t ListPin::Item(const std::string& name) const {
  const ListItem* item = Find(name);
  if (item == nullptr) BadTable("has no list item '" + name + "'");
  return item->value;
}

std::string ListPin::NameOf(int32_t value) const {
  for (const ListItem& item : items) {
    // Items may share a value, since List refuses only repeated names; the first in list order
    // wins.
    if (item.value == value) return item.name;
  }
  return "?";
}

int32_t PinTable::Find(const std::string& name, PinDataType datatype) const {
  int32_t found = -1;
  for (size_t i = 0; i < m_pins.size(); ++i) {
    if (m_pins[i].name != name) continue;
    // The scan runs on past a match to catch a repeated name, even when the two pins differ in
    // type.
    if (found >= 0) BadTable("names '" + name + "' twice");
    found = static_cast<int32_t>(i);
  }
  if (found < 0) BadTable("has no pin '" + name + "'");
  if (m_pins[static_cast<size_t>(found)].datatype != ToCode(datatype)) {
    BadTable("gives '" + name + "' another type");
  }
  return found;
}

double PinTable::DefaultNumber(const std::string& name) const {
  const PinDescriptionCopy& pin = At(Find(name, PinDataType::Audio));
  double value = 0.0;
  if (!ReadDecimal(pin.default_value, &value)) {
    BadTable("gives '" + pin.name + "' the default '" + pin.default_value + "', not a number");
  }
  return value;
}

// "peak=0,avgabs=1,rms=2": names with their values.
ListPin PinTable::List(const std::string& name) const {
  ListPin list;
  list.pin = Find(name, PinDataType::List);
  const PinDescriptionCopy& pin = At(list.pin);
  if (!ReadInteger(pin.default_value, &list.default_value)) {
    BadTable("gives '" + pin.name + "' the default '" + pin.default_value + "', not an item value");
  }
  int32_t next = 0;
  size_t at = 0;
  // The bound is inclusive so that an empty text or a trailing comma yields an empty item, which
  // is refused below. The last item sets at to size + 1, which ends the loop.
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
    if (list.Find(read.name) != nullptr) {
      BadTable("gives '" + pin.name + "' the item '" + read.name + "' twice");
    }
    // "a=3,b,c=1,d" gives 3, 4, 1, 2. At INT32_MAX the count stays put, because adding one would
    // overflow.
    next = read.value == INT32_MAX ? read.value : read.value + 1;
    list.items.push_back(read);
    at = comma + 1;
  }
  return list;
}

}  // namespace levelhawk_host
