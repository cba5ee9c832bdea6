// A module's pin table as it declares it through GetPinInfo, and the one
// reader of what others know of a module: pin numbers found by name, list
// items read from their texts, defaults read from theirs. Nothing here knows
// which module it reads; the names callers look up are their only keys.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "se_protocol.h"

namespace levelhawk_host {

// A pin description as read with opcode 6, with its texts copied.
struct PinDescriptionCopy {
  void* variable = nullptr;
  int32_t direction = 0;
  int32_t datatype = 0;
  std::string name;
  std::string default_value;  // empty when the module left the word alone
  std::string list_items;
};

// The most pins a module may describe. Far more than any module needs, and
// few enough that a module describing a pin for every number it is asked
// about cannot make its host allocate without end.
constexpr int32_t kMostPins = 1024;

// Opcode 6 from pin 0 on until the module answers 0, every description
// copied. `get_pin_info` makes the call: (pin number, zeroed PinInfo) to the
// module's answer. What the module did wrong on the way (an answer other
// than 0 or 1, a reserved word written, more than kMostPins pins) goes to
// `faults`, one line each; the reading stops at the kMostPins'th pin.
std::vector<PinDescriptionCopy> ReadPinDescriptions(
    const std::function<int32_t(int32_t, PinInfo*)>& get_pin_info,
    std::vector<std::string>* faults);

// `text` as a finite decimal number, nothing before or after it. Read the
// same in every locale (a host running with a decimal comma still reads
// ".01" as a hundredth); hex and infinities are refused.
bool ReadDecimal(const std::string& text, double* value);

// A PinUpdate event: `value` for `pin` from sample clock `clock` on.
TimedEvent PinUpdateEvent(uint32_t clock, int32_t pin, int32_t value, int32_t status = 0);

// A table that lacks what a caller looks up, or whose texts do not read.
// The message is one line, starting "the module library's pin table".
class PinTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One item of a list pin: "peak=0" is the name "peak" for the value 0.
struct ListItem {
  std::string name;
  int32_t value = 0;
};

struct ListPin {
  int32_t pin = 0;
  int32_t default_value = 0;
  std::vector<ListItem> items;  // in the list text's order

  // The item named `name`, or null.
  const ListItem* Find(const std::string& name) const;
  // The value of the item named `name`. Throws PinTableError when there is none.
  int32_t Item(const std::string& name) const;
  // The name of `value`'s item, "?" when no item has it.
  std::string NameOf(int32_t value) const;
};

class PinTable {
 public:
  PinTable() = default;
  explicit PinTable(std::vector<PinDescriptionCopy> pins) : m_pins(std::move(pins)) {}

  const std::vector<PinDescriptionCopy>& Pins() const { return m_pins; }
  int32_t Count() const { return static_cast<int32_t>(m_pins.size()); }
  const PinDescriptionCopy& At(int32_t pin) const { return m_pins.at(static_cast<size_t>(pin)); }

  // The number of pin `name`, which must be there once, of type `datatype`.
  // Throws PinTableError.
  int32_t Find(const std::string& name, PinDataType datatype) const;
  int32_t Audio(const std::string& name) const { return Find(name, PinDataType::Audio); }
  // The default text of pin `name` (an audio pin) as a finite decimal number.
  // Throws PinTableError.
  double DefaultNumber(const std::string& name) const;
  // List pin `name`: its items and default value. An item without "=N"
  // takes the value after the one before it (0 first). Throws PinTableError.
  ListPin List(const std::string& name) const;

 private:
  std::vector<PinDescriptionCopy> m_pins;
};

}  // namespace levelhawk_host
