/*
 * Chooses a module library file, loads it, and asks the module what it says about itself. Loading
 * resolves an empty path to the default first, and failures reach the caller as ToolError with the
 * module-failed status. The description is read from a short-lived host that is neither opened nor
 * run.
 */
#include "module_loading.h"

#include <unistd.h>

#include <vector>

#include "tool_error.h"

namespace levelhawk_tool {

// When neither file exists, the built path is returned all the same, so the later load error names
// that one.
std::string DefaultModulePath() {
  const std::string built = LEVELHAWK_DEFAULT_MODULE;
  if (access(built.c_str(), F_OK) == 0) return built;
  std::vector<char> executable(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return built;
  std::string beside(executable.data(), static_cast<size_t>(length));
  const size_t slash = beside.find_last_of('/');
  beside =
      (slash == std::string::npos ? std::string(".") : beside.substr(0, slash)) + "/Module.sep";
  return access(beside.c_str(), F_OK) == 0 ? beside : built;
}

std::unique_ptr<levelhawk_host::ModuleLibrary> LoadModuleLibrary(const std::string& path) {
  const std::string resolved = path.empty() ? DefaultModulePath() : path;
  std::string error;
  auto library = levelhawk_host::ModuleLibrary::Load(resolved, &error);
  if (!library) {
    throw ToolError(ExitStatus::kModuleFailed, "cannot load the module library: " + error);
  }
  return library;
}

ModuleSelfDescription DescribeModule(const levelhawk_host::ModuleLibrary& library) {
  ModuleSelfDescription described;
  try {
    levelhawk_host::ModuleHost host(library.Main());
    described.info = host.ReadModuleInfo();
    described.pins = host.ReadPins();
    // The host also collects faults without throwing, so they are checked after the reads; only
    // the first is reported.
    if (!host.Faults().empty()) {
      throw ToolError(ExitStatus::kModuleFailed, "the module misbehaved: " + host.Faults().front());
    }
  } catch (const levelhawk_host::HostContractError& error) {
    throw ToolError(ExitStatus::kModuleFailed,
                    std::string("the module misbehaved: ") + error.what());
  }
  return described;
}

}  // namespace levelhawk_tool
