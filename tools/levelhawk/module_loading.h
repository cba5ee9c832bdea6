// Finding and loading the module library the tool drives.
#pragma once

#include <memory>
#include <string>

#include "module_library.h"

namespace levelhawk_tool {

// The Module.sep built in the same tree as the tool, or else the one next to
// the executable.
std::string DefaultModulePath();

// Loads `path` (DefaultModulePath() when empty). Throws ToolError(kModuleFailed).
std::unique_ptr<levelhawk_host::ModuleLibrary> LoadModuleLibrary(const std::string& path);

}  // namespace levelhawk_tool
