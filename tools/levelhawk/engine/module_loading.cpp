/*
 * Locates the module library, loads it and asks it to describe itself. DefaultModulePath tries its
 * candidates in a fixed order, and LoadModuleLibrary uses it only when the caller gives no path.
 * Load failures and broken module records both leave here as ToolError with kModuleFailed, so
 * callers have one kind of error to handle.
 */
#include "engine/module_loading.h"

#include <unistd.h>

#include <vector>

#include "base/paths.h"
#include "base/tool_error.h"

namespace levelhawk_tool {

namespace {

// The folder of the running executable, from /proc/self/exe; empty when it
// cannot be read.
std::string ExecutableFolder() {
  std::vector<char> executable(4096, '\0');
  // readlink does not add a terminating null, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return "";
  return FolderOf(std::string(executable.data(), static_cast<size_t>(length)));
}

bool Exists(const std::string& path) {
  // Tests existence only. A file that exists but cannot be loaded still ends the search, and the
  // later candidates are not tried.
  return access(path.c_str(), F_OK) == 0;
}

}  // namespace

std::string ToolPath() {
  std::vector<char> executable(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  return length <= 0 ? "levelhawk" : std::string(executable.data(), static_cast<size_t>(length));
}

std::string DefaultModulePath() {
  const std::string folder = ExecutableFolder();
  // Installed: PREFIX/bin/levelhawk beside PREFIX/lib/levelhawk/Module.sep.
  if (!folder.empty()) {
    const std::string installed = folder + "/../lib/levelhawk/Module.sep";
    if (Exists(installed)) return installed;
  }
  const std::string built = LEVELHAWK_DEFAULT_MODULE;
  // The path fixed at build time comes before the executable's own folder, so a module beside the
  // tool is used only when that one is absent.
  if (Exists(built)) return built;
  if (!folder.empty() && Exists(folder + "/Module.sep")) return folder + "/Module.sep";
  // Returned even though it does not exist, so the caller gets a path to try and the failure
  // surfaces when loading.
  return built;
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

levelhawk_host::ModuleDescription DescribeModule(const levelhawk_host::ModuleLibrary& library) {
  try {
    levelhawk_host::ModuleDescription described =
        levelhawk_host::ModuleDescription::Describe(library.Main());
    // Only the first fault is reported, though the module may have several. The handler below
    // covers the other route, where the description cannot be read and an exception is thrown.
    if (!described.faults.empty()) {
      throw ToolError(ExitStatus::kModuleFailed,
                      "the module misbehaved: " + described.faults.front());
    }
    return described;
  } catch (const levelhawk_host::ModuleRecordError& error) {
    throw ToolError(ExitStatus::kModuleFailed,
                    std::string("the module misbehaved: ") + error.what());
  }
}

}  // namespace levelhawk_tool
