/*
 * Looks up the pins the tool uses by name and gathers them, with their defaults, in one ModulePins
 * value. ReadModulePins builds a PinTable and turns its errors into ToolError, so a module lacking
 * an expected pin is reported as a module failure. ModuleList adds lookup by item name, with a
 * different error depending on who supplied the name.
 */
#include "engine/module_pins.h"

#include "base/tool_error.h"
#include "engine/module_loading.h"
#include "pin_units.h"

namespace levelhawk_tool {
namespace {

using levelhawk_host::PinDescriptionCopy;
using levelhawk_host::PinTable;
using levelhawk_host::PinTableError;

ModuleList ToolList(const PinTable& table, const char* name) {
  ModuleList list;
  // Assigns only the ListPin part of the ModuleList, which gives the table's plain list the
  // lookups defined below.
  static_cast<levelhawk_host::ListPin&>(list) = table.List(name);
  return list;
}

}  // namespace

// For names typed by the user: a miss is a usage error that lists the choices, such as "A|B" for
// items A and B.
int32_t ModuleList::ValueOf(const std::string& option, const std::string& name) const {
  std::string choices;
  for (const ListItem& item : items) {
    if (item.name == name) return item.value;
    choices += (choices.empty() ? "" : "|") + item.name;
  }
  throw ToolError(ExitStatus::kUsage, option + ": '" + name + "' is not one of " + choices);
}

int32_t ModuleList::Item(const std::string& name) const {
  try {
    // The ListPin qualifier is needed; a bare Item(name) would call this method again without end.
    // A miss here is blamed on the module, not on the user.
    return ListPin::Item(name);
  } catch (const PinTableError& error) {
    throw ToolError(ExitStatus::kModuleFailed, error.what());
  }
}

ModulePins ReadModulePins(const std::vector<PinDescriptionCopy>& pins) {
  try {
    const PinTable table(pins);
    ModulePins facts;
    facts.in = table.Audio("In");
    facts.denoise = table.Audio("Denoise");
    facts.width = table.Audio("Width ms");
    facts.hold = table.Audio("Nopump ms");
    facts.output = table.Audio("Output");
    facts.preroll = table.Audio("Preroll");
    table.Find("Math", PinDataType::List);
    table.Find("Mode", PinDataType::List);
    facts.math = ToolList(table, "Math");
    facts.mode = ToolList(table, "Mode");
    using levelhawk::kMillisecondsPerPinUnit;
    facts.default_threshold = table.DefaultNumber("Denoise");
    // Time pins carry scaled values, so these defaults are multiplied back into milliseconds,
    // while the threshold default is kept as the pin gives it.
    facts.default_width_ms = table.DefaultNumber("Width ms") * kMillisecondsPerPinUnit;
    facts.default_hold_ms = table.DefaultNumber("Nopump ms") * kMillisecondsPerPinUnit;
    return facts;
  } catch (const PinTableError& error) {
    throw ToolError(ExitStatus::kModuleFailed, error.what());
  }
}

ModulePins ReadModulePins(const levelhawk_host::ModuleLibrary& library) {
  // Going through DescribeModule means a module with faults is rejected before its pins are looked
  // up.
  return ReadModulePins(DescribeModule(library).pins);
}

}  // namespace levelhawk_tool
