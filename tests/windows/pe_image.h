// Reads what a 32-bit PE image tells the loader about its exports and
// imports, straight from the file, without loading it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pe_image {

struct Export {
  std::string name;  // empty for an export by ordinal only
  uint32_t ordinal;  // the ordinal base plus the address table index
};

struct Image {
  uint16_t machine = 0;                    // COFF machine code; 0x14C for i386
  bool is_dll = false;                     // IMAGE_FILE_DLL
  bool is_pe32 = false;                    // optional header magic 0x10B (32-bit)
  std::string export_dll_name;             // the name the export directory gives the library
  std::vector<Export> exports;             // each name, then each slot no name reaches
  std::vector<std::string> imported_dlls;  // ordinary and delay-loaded imports
};

// Reads the file at path. False, with the reason in *error, when the file
// cannot be read or any offset, count or name in it leads outside the file.
bool Read(const std::string& path, Image* image, std::string* error);
bool Parse(const std::vector<unsigned char>& bytes, Image* image, std::string* error);

}  // namespace pe_image
