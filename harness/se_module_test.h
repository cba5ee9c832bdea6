// For a module's own tests, built by se_add_module_test: the library under
// test, loaded once from SE_MODULE_PATH, and harnessed instances of it.
//
//   TEST(MyModule, HalvesIn) {
//     auto harness = se_module_test::NewInstance();  // a ModuleHarness
//     harness->Open();
//     ...
//   }
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "module_harness.h"
#include "module_library.h"

#ifndef SE_MODULE_PATH
#error "SE_MODULE_PATH names the Module.sep under test (se_add_module_test defines it)"
#endif

namespace se_module_test {

// The module library under test, loaded at the first call and kept for the
// program's life. Throws std::runtime_error with the loader's reason.
inline levelhawk_host::ModuleLibrary& Library() {
  static std::unique_ptr<levelhawk_host::ModuleLibrary> library = [] {
    std::string error;
    auto loaded = levelhawk_host::ModuleLibrary::Load(SE_MODULE_PATH, &error);
    if (!loaded) throw std::runtime_error("cannot load " SE_MODULE_PATH ": " + error);
    return loaded;
  }();
  return *library;
}

// A new instance of the module under test, in a harness of its own.
inline std::unique_ptr<levelhawk_harness::ModuleHarness> NewInstance(
    levelhawk_harness::HarnessSettings settings = {}) {
  return std::make_unique<levelhawk_harness::ModuleHarness>(Library().Main(), settings);
}

}  // namespace se_module_test
