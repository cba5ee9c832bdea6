// Finding and loading the module library the tool drives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "module_description.h"
#include "module_library.h"

namespace levelhawk_tool {

// The first that exists of: PREFIX/lib/levelhawk/Module.sep for a tool
// installed as PREFIX/bin/levelhawk (found from /proc/self/exe), the
// Module.sep built in the same tree as the tool, and one next to the
// executable.
std::string DefaultModulePath();

// The running tool's own path, from /proc/self/exe ("levelhawk" when it
// cannot be read).
std::string ToolPath();

// Loads `path` (DefaultModulePath() when empty). Throws ToolError(kModuleFailed).
std::unique_ptr<levelhawk_host::ModuleLibrary> LoadModuleLibrary(const std::string& path);

// What the module says of itself through its binary interface: its
// description and its pins, read from a fresh instance that processes
// nothing. Throws ToolError(kModuleFailed) when it breaks the host contract.
levelhawk_host::ModuleDescription DescribeModule(const levelhawk_host::ModuleLibrary& library);

}  // namespace levelhawk_tool
