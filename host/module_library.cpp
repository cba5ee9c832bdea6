#include "module_library.h"

#include "float_environment.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace levelhawk_host {

#if defined(_WIN32)
std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
  // The library's start-up code runs inside the load.
  FloatEnvironmentScope environment;
  HMODULE handle = LoadLibraryA(path.c_str());
  if (handle == nullptr) {
    *error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(handle, "main");
  if (symbol == nullptr) {
    *error = path + " has no export named main";
    FreeLibrary(handle);
    return nullptr;
  }
  // GetProcAddress types every export as FARPROC; main's real type is the
  // protocol's, so the cast goes through an untyped address.
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(
      handle, reinterpret_cast<ModuleMainFunction>(reinterpret_cast<void*>(symbol)), path));
}

ModuleLibrary::~ModuleLibrary() {
  FloatEnvironmentScope environment;
  FreeLibrary(static_cast<HMODULE>(m_handle));
}

void* ModuleLibrary::Symbol(const std::string& name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name.c_str()));
}
#else
std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
  // A bare name would make dlopen search the system paths.
  const std::string resolved = path.find('/') == std::string::npos ? "./" + path : path;
  // The library's constructors run inside dlopen.
  FloatEnvironmentScope environment;
  void* handle = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load " + path;
    return nullptr;
  }
  void* symbol = dlsym(handle, "main");
  if (symbol == nullptr) {
    *error = path + " has no export named main";
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<ModuleLibrary>(
      new ModuleLibrary(handle, reinterpret_cast<ModuleMainFunction>(symbol), path));
}

ModuleLibrary::~ModuleLibrary() {
  FloatEnvironmentScope environment;
  dlclose(m_handle);
}

void* ModuleLibrary::Symbol(const std::string& name) const {
  return dlsym(m_handle, name.c_str());
}
#endif

}  // namespace levelhawk_host
