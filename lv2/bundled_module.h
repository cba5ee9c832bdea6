// The Module.sep that travels in the plug-in's own bundle folder.
#pragma once

#include <memory>
#include <string>

#include "module_library.h"

namespace levelhawk_lv2 {

// The folder that holds this plug-in's shared object, with a trailing
// slash; empty when it cannot be found.
std::string BundleFolder();

// Loads BundleFolder() + "Module.sep". Null when it cannot be loaded.
std::unique_ptr<levelhawk_host::ModuleLibrary> LoadBundledModule() noexcept;

}  // namespace levelhawk_lv2
