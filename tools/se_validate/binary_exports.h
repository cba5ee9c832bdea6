// What a module library's file says of its exports and imports, read from
// the file itself: an ELF shared object's defined dynamic symbols, or a PE
// DLL's export directory (its name, ordinals) and the DLLs it imports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace se_validate {

struct ExportedName {
  std::string name;
  uint32_t ordinal = 0;  // PE: the export's ordinal; ELF: 0
};

struct BinaryExports {
  enum class Format { Elf, Pe };
  Format format = Format::Elf;
  std::string library_name;  // PE: the export directory's name; ELF: empty
  std::vector<ExportedName> exports;
  std::vector<std::string> imported_libraries;  // PE: DLL names; ELF: DT_NEEDED
};

// Reads the file at `path`. False with the reason in *error when it is no
// ELF or PE file, or its tables do not read.
bool ReadBinaryExports(const std::string& path, BinaryExports* out, std::string* error);

// A DLL of Windows itself (KERNEL32.dll, msvcrt.dll, ...), case-insensitive.
bool IsSystemLibrary(const std::string& dll_name);

}  // namespace se_validate
