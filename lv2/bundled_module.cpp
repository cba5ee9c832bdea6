#include "bundled_module.h"

#include <dlfcn.h>

namespace levelhawk_lv2 {

std::string BundleFolder() {
  // Any address inside this shared object names it; the host's bundle_path
  // argument is not needed, and cannot point at another copy of the bundle.
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&BundleFolder), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::unique_ptr<levelhawk_host::ModuleLibrary> LoadBundledModule() noexcept {
  try {
    const std::string folder = BundleFolder();
    if (folder.empty()) return nullptr;
    std::string error;
    return levelhawk_host::ModuleLibrary::Load(folder + "Module.sep", &error);
  } catch (...) {
    return nullptr;  // out of memory: the host gets no instance
  }
}

}  // namespace levelhawk_lv2
