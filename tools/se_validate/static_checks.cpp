// The checks that read the library's file and its description records.
#include <algorithm>
#include <cmath>
#include <set>

#include "binary_exports.h"
#include "checks.h"
#include "module_harness.h"
#include "module_runs.h"

namespace se_validate {

using levelhawk_host::PinDescriptionCopy;

// Reads the file without loading it, so main can report on the exports even of a library that then
// fails to load. A file that cannot be read gives one failure and no further checks.
CheckResult CheckExports(const std::string& path) {
  CheckResult result{"exports"};
  BinaryExports binary;
  std::string error;
  if (!ReadBinaryExports(path, &binary, &error)) {
    result.Fail(error);
    return result;
  }
  std::vector<std::string> others;
  bool has_main = false;
  for (const ExportedName& name : binary.exports) {
    if (name.name == "main") {
      has_main = true;
      // The ordinal is tested only for PE files. A main at ordinal 2 fails, even when it is the
      // sole export.
      if (binary.format == BinaryExports::Format::Pe && name.ordinal != 1) {
        result.Fail("main is at ordinal " + std::to_string(name.ordinal) +
                    ", not 1 (se_add_module's .def file puts it there)");
      }
    } else {
      // An export may have no name, only a number; it is then reported as, say, "ordinal 2". The
      // extras are collected first so that a missing main is reported before them.
      others.push_back(name.name.empty() ? "ordinal " + std::to_string(name.ordinal) : name.name);
    }
  }
  if (!has_main) result.Fail("main is not exported: SE_MODULE_ENTRY(YourClass) defines it");
  for (const std::string& other : others) {
    result.Fail("exports " + other + " besides main: the host expects main alone");
  }
  if (binary.format == BinaryExports::Format::Pe) {
    if (binary.library_name != "Module.sep") {
      result.Fail("the export directory names the library '" + binary.library_name +
                  "', not Module.sep");
    }
    for (const std::string& dll : binary.imported_libraries) {
      if (!IsSystemLibrary(dll)) {
        result.Fail("imports " + dll + ", which a host's machine may not have: link -static");
      }
    }
    if (result.passed) {
      result.Note("a PE DLL named Module.sep: main alone at ordinal 1; imports " +
                  std::to_string(binary.imported_libraries.size()) + " system DLLs");
    }
  } else if (result.passed) {
    result.Note("an ELF shared object exporting main alone");
  }
  return result;
}

// Creates an instance to read its description, judges each pin, and fills module->table. The
// checks that run instances read that table, so this one has to come before them; main stops when
// it fails.
CheckResult CheckDescription(ModuleUnderTest* module) {
  CheckResult result{"description"};
  levelhawk_harness::ModuleHarness host(module->library->Main());
  const levelhawk_host::ModuleDescriptionCopy info = host.ReadModuleInfo();
  if (info.name.empty()) result.Fail("GetModuleInfo gives no name");
  if (info.unique_id.empty()) result.Fail("GetModuleInfo gives no unique id");
  std::vector<PinDescriptionCopy> pins = host.ReadPins();
  // Faults are collected after both reads, so those raised while reading the module's record and
  // its pins are reported together.
  for (const std::string& fault : host.Faults()) result.Fail(fault);
  if (pins.empty()) result.Fail("the module describes no pin");

  std::set<std::string> names;
  bool any_output = false;
  for (size_t number = 0; number < pins.size(); ++number) {
    const PinDescriptionCopy& pin = pins[number];
    const std::string which = "pin " + std::to_string(number) + " '" + pin.name + "'";
    if (pin.name.empty()) result.Fail("pin " + std::to_string(number) + " has no name");
    // insert reports false in its second member when the name is already there. Names must be
    // unique because a list's items are looked up by pin name, and reports tell pins apart by it.
    if (!names.insert(pin.name).second) result.Fail(which + ": a second pin of this name");
    const int32_t type = pin.datatype;
    const bool known_type =
        type == ToCode(PinDataType::List) || type == ToCode(PinDataType::Forwarded) ||
        type == ToCode(PinDataType::Bool) || type == ToCode(PinDataType::Audio) ||
        type == ToCode(PinDataType::Int32);
    if (!known_type)
      result.Fail(which + ": data type " + std::to_string(type) + " is none a host knows");
    const int32_t direction = pin.direction;
    if (direction != ToCode(PinDirection::In) && direction != ToCode(PinDirection::Out) &&
        direction != ToCode(PinDirection::Setting)) {
      result.Fail(which + ": direction " + std::to_string(direction) + " is none a host knows");
    }
    any_output |= type == ToCode(PinDataType::Audio) && direction == ToCode(PinDirection::Out);
    if (pin.variable == nullptr && type != ToCode(PinDataType::Forwarded)) {
      result.Fail(which + ": no variable bound");
    }
    double number_value = 0.0;
    // Whether the text reads is only noted here, because the meaning depends on the type: the
    // branches for Audio inputs, Bool and Int32 use it, while a List goes through the pin table.
    const bool reads = levelhawk_host::ReadDecimal(pin.default_value, &number_value);
    if (type == ToCode(PinDataType::List)) {
      // A list that cannot be read becomes a failure of this pin, and the loop goes on to the
      // remaining pins.
      try {
        const levelhawk_host::ListPin list = levelhawk_host::PinTable(pins).List(pin.name);
        bool default_is_item = false;
        for (const levelhawk_host::ListItem& item : list.items) {
          // An item value has to fit a signed 16-bit number: 32767 passes, 32768 fails.
          if (item.value < -32768 || item.value > 32767) {
            result.Fail(which + ": item '" + item.name + "' = " + std::to_string(item.value) +
                        " does not fit the pin's 16 bits");
          }
          default_is_item |= item.value == list.default_value;
        }
        // A list without items fails here too, since nothing can match its default.
        if (!default_is_item) {
          result.Fail(which + ": the default " + pin.default_value + " is no item's number");
        }
      } catch (const levelhawk_host::PinTableError& e) {
        result.Fail(which + ": " + e.what());
      }
    } else if (type == ToCode(PinDataType::Audio) && direction != ToCode(PinDirection::Out)) {
      if (!pin.default_value.empty() && !reads) {
        result.Fail(which + ": the default '" + pin.default_value + "' is no number");
      }
    } else if (type == ToCode(PinDataType::Bool) || type == ToCode(PinDataType::Int32)) {
      // An empty default is accepted. Otherwise "1.5" fails for both types and "2" fails for Bool
      // only. DefaultValue would cut 1.5 to 1 without a word, so the fraction has to be caught
      // here.
      if (!pin.default_value.empty() &&
          (!reads || number_value != std::floor(number_value) ||
           (type == ToCode(PinDataType::Bool) && number_value != 0.0 && number_value != 1.0))) {
        result.Fail(which + ": the default '" + pin.default_value + "' is no " +
                    (type == ToCode(PinDataType::Bool) ? "0 or 1" : "whole number"));
      }
    }
  }
  // A module without pins has already failed above, so it is not blamed for the missing output as
  // well.
  if (!pins.empty() && !any_output) result.Fail("the module has no Audio output");
  if (result.passed) {
    result.Note("\"" + info.name + "\" (" + info.unique_id + "), " + std::to_string(pins.size()) +
                " pins");
  }
  // This comes last because the move gives the pins away, and the loop and the note above still
  // need them. The table is filled even when the check failed.
  module->table = levelhawk_host::PinTable(std::move(pins));
  return result;
}

}  // namespace se_validate
