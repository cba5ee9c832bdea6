// The module validator's checks: each loads what it needs from the library
// and says pass or fail, with the reasons an author can act on.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module_library.h"
#include "pin_table.h"

namespace se_validate {

struct CheckResult {
  explicit CheckResult(std::string check) : name(std::move(check)) {}

  std::string name;
  bool passed = true;
  bool skipped = false;
  std::vector<std::string> lines;  // failures first, then what was seen

  void Fail(const std::string& why) {
    passed = false;
    lines.push_back(why);
  }
  void Note(const std::string& what) { lines.push_back(what); }
};

// What the processing checks share: the library, its pins as the table
// reader sees them, and the validator's settings.
struct ModuleUnderTest {
  std::string path;
  levelhawk_host::ModuleLibrary* library = nullptr;
  levelhawk_host::PinTable table;
  uint32_t seed = 1;
};

CheckResult CheckExports(const std::string& path);
// Fills module->table when the description reads.
CheckResult CheckDescription(ModuleUnderTest* module);
CheckResult CheckLifecycle(const ModuleUnderTest& module);
CheckResult CheckEventDelivery(const ModuleUnderTest& module);
CheckResult CheckBlockSplits(const ModuleUnderTest& module);
CheckResult CheckSpecialInputs(const ModuleUnderTest& module);
CheckResult CheckRealTimeCalls(const ModuleUnderTest& module);
CheckResult CheckThreads(const ModuleUnderTest& module);

}  // namespace se_validate
