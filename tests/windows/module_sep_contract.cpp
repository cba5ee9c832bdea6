#include "module_sep_contract.h"

#include <algorithm>
#include <cctype>

namespace pe_image {
namespace {

// The DLLs every Windows installation has. KERNEL32 and the C runtime are
// all the module needs; anything else would have to ship beside it.
const char* const kSystemDlls[] = {"kernel32.dll", "msvcrt.dll"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsSystemDll(const std::string& name) {
  const std::string lower = Lower(name);
  return std::any_of(std::begin(kSystemDlls), std::end(kSystemDlls),
                     [&](const char* system) { return lower == system; });
}

}  // namespace

std::vector<std::string> ModuleSepFaults(const Image& image) {
  std::vector<std::string> faults;
  if (image.machine != 0x14C || !image.is_pe32) faults.push_back("not a 32-bit x86 image");
  if (!image.is_dll) faults.push_back("not a DLL");
  // The host finds the library by the name in its export directory.
  if (image.export_dll_name != "Module.sep") {
    faults.push_back("export directory names \"" + image.export_dll_name + "\"");
  }
  bool has_main = false;
  for (const Export& e : image.exports) {
    if (e.name == "main") {
      has_main = true;
      if (e.ordinal != 1) faults.push_back("main at ordinal " + std::to_string(e.ordinal));
    } else if (e.name.empty()) {
      faults.push_back("extra export by ordinal " + std::to_string(e.ordinal));
    } else {
      faults.push_back("extra export " + e.name);
    }
  }
  if (!has_main) faults.push_back("no export named main");
  for (const std::string& dll : image.imported_dlls) {
    if (!IsSystemDll(dll)) faults.push_back("imports " + dll);
  }
  return faults;
}

}  // namespace pe_image
