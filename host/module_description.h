// What a module says of itself before any instance of it runs: its
// description (opcode 9) and its pin table (opcode 6), as a host reads them
// to list a module, with no harness and no instance opened.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pin_table.h"
#include "se_protocol.h"

namespace levelhawk_host {

// The texts of a module's GetModuleInfo answer, copied.
struct ModuleDescriptionCopy {
  std::string name;
  std::string unique_id;
  std::string help_text;
};

// Opcode 9 into a record larger than the three words the module may write,
// its texts copied. `get_module_info` makes the call. What the module did
// wrong (an answer other than 1, a word written beyond the three) goes to
// `faults`, one line each.
ModuleDescriptionCopy ReadModuleDescription(
    const std::function<int32_t(ModuleInfo*)>& get_module_info, std::vector<std::string>* faults);

// `main` gave no module record, so there is nothing to describe or close.
class ModuleRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ModuleDescription {
  ModuleDescriptionCopy info;
  std::vector<PinDescriptionCopy> pins;
  // What the module did wrong while describing itself, one line each, in
  // the order it happened: empty when it behaved.
  std::vector<std::string> faults;

  // Calls `main` once, reads the description and the pin table, and closes
  // the instance unopened. Throws ModuleRecordError when `main` is null or
  // returns null or something that is not a module record. Requests the
  // module makes meanwhile are answered as before Open: clock 0, no pins.
  static ModuleDescription Describe(ModuleMainFunction main);
};

}  // namespace levelhawk_host
