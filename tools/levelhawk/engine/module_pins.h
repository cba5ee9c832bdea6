// What the tool knows of the module, looked up by name in the pin table the
// loaded library declares (through the host's reader): the pins it drives;
// the Math and Mode lists' item names; and the defaults of the settings it
// takes from the module, in the options' units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_library.h"
#include "pin_table.h"

namespace levelhawk_tool {

using levelhawk_host::ListItem;

struct ModuleList : levelhawk_host::ListPin {
  // The value of the item named `name`. Throws ToolError(kUsage) naming
  // `option` and every item when there is none.
  int32_t ValueOf(const std::string& option, const std::string& name) const;
  // The value of an item the tool itself uses. Throws
  // ToolError(kModuleFailed) when there is none.
  int32_t Item(const std::string& name) const;
};

struct ModulePins {
  int32_t in = 0;
  int32_t denoise = 0;
  int32_t width = 0;
  int32_t hold = 0;
  int32_t output = 0;
  int32_t preroll = 0;
  ModuleList math;
  ModuleList mode;
  // The default texts of "Denoise" (linear), "Width ms" and "Nopump ms"
  // (in ms, the pins carrying a tenth of them).
  double default_threshold = 0.0;
  double default_width_ms = 0.0;
  double default_hold_ms = 0.0;
};

// The facts of a pin table. Throws ToolError(kModuleFailed) with one line
// when a pin is missing, named twice or of another type, or when a default
// or list text cannot be read.
ModulePins ReadModulePins(const std::vector<levelhawk_host::PinDescriptionCopy>& pins);

// The same, from a fresh instance of `library`. Throws ToolError(kModuleFailed).
ModulePins ReadModulePins(const levelhawk_host::ModuleLibrary& library);

}  // namespace levelhawk_tool
