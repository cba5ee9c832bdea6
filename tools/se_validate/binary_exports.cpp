/*
 * Loads a whole library file into memory and picks an ELF or a PE reader by its first bytes. Both
 * readers go through a bounds-checked view that throws when an offset falls outside the file, and
 * ReadBinaryExports turns that exception into false and a message. The readers append to the
 * result as they go, so after a failure it may hold part of the tables. The system-library test at
 * the end stands apart and works on the name alone.
 */
#include "binary_exports.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace se_validate {
namespace {

// The file's bytes, read little-endian with every offset checked.
class Bytes {
 public:
  explicit Bytes(std::vector<unsigned char> data) : m_data(std::move(data)) {}
  size_t Size() const { return m_data.size(); }
  // Subtracting from the size, once the first test has shown that offset fits, avoids the
  // wrap-around that offset + count could have.
  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= m_data.size() && count <= m_data.size() - offset;
  }
  uint64_t Read(uint64_t offset, int width) const {
    if (!Has(offset, static_cast<uint64_t>(width))) throw std::out_of_range("past the file's end");
    uint64_t value = 0;
    // Goes from the highest byte down, so the bytes 4D 5A give 0x5A4D.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | m_data[offset + i];
    return value;
  }
  uint32_t U16(uint64_t offset) const { return static_cast<uint32_t>(Read(offset, 2)); }
  uint32_t U32(uint64_t offset) const { return static_cast<uint32_t>(Read(offset, 4)); }
  uint64_t U64(uint64_t offset) const { return Read(offset, 8); }
  // A zero-ended text, at most `limit` bytes.
  std::string Text(uint64_t offset, size_t limit = 4096) const {
    std::string text;
    while (Has(offset, 1) && m_data[offset] != 0 && text.size() < limit) {
      text.push_back(static_cast<char>(m_data[offset++]));
    }
    // A text that reaches `limit` is cut there without an error as long as the file goes on.
    if (!Has(offset, 1)) throw std::out_of_range("a name runs past the file's end");
    return text;
  }

 private:
  std::vector<unsigned char> m_data;
};

struct PeSection {
  uint32_t virtual_address, virtual_size, raw_offset, raw_size;
};

// A PE image's relative virtual address as a file offset.
uint64_t FileOffset(const std::vector<PeSection>& sections, uint32_t rva) {
  for (const PeSection& s : sections) {
    // Either size may be the larger: raw data is padded to the file alignment, while the virtual
    // size may include zero-filled space that has no bytes in the file.
    const uint32_t size = std::max(s.virtual_size, s.raw_size);
    if (rva >= s.virtual_address && rva - s.virtual_address < size) {
      // With virtual_address 0x2000 and raw_offset 0x600, the address 0x2010 gives 0x610.
      return static_cast<uint64_t>(s.raw_offset) + (rva - s.virtual_address);
    }
  }
  throw std::out_of_range("an address outside every section");
}

void ReadPe(const Bytes& bytes, BinaryExports* out) {
  out->format = BinaryExports::Format::Pe;
  // The DOS header keeps the offset of the PE signature at 0x3C. The 4-byte signature and the
  // 20-byte file header come before the optional header, hence the 24 below.
  const uint32_t pe = bytes.U32(0x3C);
  if (bytes.U32(pe) != 0x00004550u) throw std::runtime_error("no PE signature");
  const uint32_t section_count = bytes.U16(pe + 6);
  const uint32_t optional_size = bytes.U16(pe + 20);
  const uint64_t optional = pe + 24;
  const uint32_t magic = bytes.U16(optional);
  uint64_t directories;
  // 0x10B is PE32 and 0x20B is PE32+, whose wider fields push the data directories 16 bytes
  // further.
  if (magic == 0x10B) {
    directories = optional + 96;
  } else if (magic == 0x20B) {
    directories = optional + 112;
  } else {
    throw std::runtime_error("an optional header of unknown kind");
  }
  std::vector<PeSection> sections;
  // The section table starts where the optional header ends by its own stated size, so that size
  // must be read and not assumed.
  const uint64_t table = optional + optional_size;
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint64_t s = table + 40ull * i;
    // The file stores the virtual size before the address and the raw size before the offset, so
    // the reads are swapped to fit PeSection's order.
    sections.push_back(
        PeSection{bytes.U32(s + 12), bytes.U32(s + 8), bytes.U32(s + 20), bytes.U32(s + 16)});
  }
  const uint32_t export_rva = bytes.U32(directories);
  if (export_rva != 0) {
    const uint64_t e = FileOffset(sections, export_rva);
    out->library_name = bytes.Text(FileOffset(sections, bytes.U32(e + 12)));
    const uint32_t base = bytes.U32(e + 16);
    const uint32_t name_count = bytes.U32(e + 24);
    const uint64_t names = FileOffset(sections, bytes.U32(e + 32));
    const uint64_t ordinals = FileOffset(sections, bytes.U32(e + 36));
    // Bounds the loops below when a damaged file gives a huge count.
    if (name_count > 65536) throw std::runtime_error("an export table beyond reason");
    for (uint32_t i = 0; i < name_count; ++i) {
      ExportedName name;
      name.name = bytes.Text(FileOffset(sections, bytes.U32(names + 4ull * i)));
      // The table holds zero-based indexes into the function table. With base 1, an entry of 4 is
      // ordinal 5.
      name.ordinal = base + bytes.U16(ordinals + 2ull * i);
      out->exports.push_back(name);
    }
    // Exports by ordinal alone count too, with an empty name.
    const uint32_t function_count = bytes.U32(e + 20);
    if (function_count > name_count) {
      for (uint32_t i = 0; i < function_count && i < 65536; ++i) {
        bool named = false;
        for (uint32_t n = 0; n < name_count; ++n) named |= bytes.U16(ordinals + 2ull * n) == i;
        const uint64_t functions = FileOffset(sections, bytes.U32(e + 28));
        // A zero function address marks an unused ordinal, which is no export.
        if (!named && bytes.U32(functions + 4ull * i) != 0) {
          out->exports.push_back(ExportedName{"", base + i});
        }
      }
    }
  }
  // The import directory is the second entry, and entries are 8 bytes long. Its 20-byte
  // descriptors end with one whose name address is zero.
  const uint32_t import_rva = bytes.U32(directories + 8);
  if (import_rva != 0) {
    for (uint64_t d = FileOffset(sections, import_rva);; d += 20) {
      const uint32_t name_rva = bytes.U32(d + 12);
      if (name_rva == 0) break;
      out->imported_libraries.push_back(bytes.Text(FileOffset(sections, name_rva)));
      if (out->imported_libraries.size() > 4096) throw std::runtime_error("endless imports");
    }
  }
}

void ReadElf(const Bytes& bytes, BinaryExports* out) {
  out->format = BinaryExports::Format::Elf;
  // Byte 4 is 2 for a 64-bit file. Byte 5 is 1 for little-endian, the only order that Bytes reads.
  const bool wide = bytes.Read(4, 1) == 2;
  if (bytes.Read(5, 1) != 1) throw std::runtime_error("a big-endian ELF file");
  auto word = [&](uint64_t offset) { return wide ? bytes.U64(offset) : bytes.U32(offset); };
  const uint64_t section_headers = word(wide ? 0x28 : 0x20);
  const uint32_t header_size = bytes.U16(wide ? 0x3A : 0x2E);
  const uint32_t count = bytes.U16(wide ? 0x3C : 0x30);
  struct Section {
    uint32_t type, link;
    uint64_t offset, size, entry_size;
  };
  std::vector<Section> sections;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t s = section_headers + static_cast<uint64_t>(header_size) * i;
    sections.push_back(Section{bytes.U32(s + 4), bytes.U32(s + (wide ? 0x28 : 0x18)),
                               word(s + (wide ? 0x18 : 0x10)), word(s + (wide ? 0x20 : 0x14)),
                               word(s + (wide ? 0x38 : 0x24))});
  }
  constexpr uint32_t kDynamicSymbols = 11, kDynamic = 6;
  for (const Section& s : sections) {
    if (s.type == kDynamicSymbols) {
      // A zero entry size would keep the loop below from ever advancing.
      if (s.link >= sections.size() || s.entry_size == 0) throw std::runtime_error("bad .dynsym");
      const uint64_t strings = sections[s.link].offset;
      // Starts at the second entry because symbol 0 is the reserved undefined one.
      for (uint64_t e = s.offset + s.entry_size; e + s.entry_size <= s.offset + s.size;
           e += s.entry_size) {
        const uint32_t name = bytes.U32(e);
        const uint32_t info = static_cast<uint32_t>(bytes.Read(e + (wide ? 4 : 12), 1));
        const uint32_t section = bytes.U16(e + (wide ? 6 : 14));
        // The binding is the upper four bits: info 0x12 gives 1, a global symbol.
        const uint32_t binding = info >> 4;
        const bool global = binding == 1 || binding == 2 || binding == 10;  // global, weak, unique
        // Section 0 means undefined here, so the symbol is an import.
        if (section != 0 && global)
          out->exports.push_back(ExportedName{bytes.Text(strings + name), 0});
      }
    } else if (s.type == kDynamic) {
      if (s.link >= sections.size()) throw std::runtime_error("bad .dynamic");
      // The linked section gives the strings' file offset directly, whereas the table's own
      // DT_STRTAB entry holds a virtual address.
      const uint64_t strings = sections[s.link].offset;
      const uint64_t step = wide ? 16 : 8;
      for (uint64_t e = s.offset; e + step <= s.offset + s.size; e += step) {
        const uint64_t tag = word(e);
        if (tag == 0) break;
        // Tag 1 is DT_NEEDED. Its value, in the entry's second half, is an offset into the
        // strings.
        if (tag == 1) out->imported_libraries.push_back(bytes.Text(strings + word(e + step / 2)));
      }
    }
  }
}

}  // namespace

bool ReadBinaryExports(const std::string& path, BinaryExports* out, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  Bytes bytes(std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));
  *out = BinaryExports{};
  try {
    // The constants are the bytes 7F 'E' 'L' 'F' and 'M' 'Z' as read little-endian.
    if (bytes.Has(0, 4) && bytes.U32(0) == 0x464C457Fu) {
      ReadElf(bytes, out);
    } else if (bytes.Has(0, 2) && bytes.U16(0) == 0x5A4Du) {
      ReadPe(bytes, out);
    } else {
      *error = "neither an ELF shared object nor a PE DLL";
      return false;
    }
  } catch (const std::exception& e) {
    *error = std::string("its tables do not read: ") + e.what();
    return false;
  }
  return true;
}

bool IsSystemLibrary(const std::string& dll_name) {
  std::string lower;
  for (char c : dll_name)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  static const char* const kSystem[] = {"kernel32.dll", "msvcrt.dll",   "user32.dll",
                                        "ntdll.dll",    "advapi32.dll", "ucrtbase.dll"};
  for (const char* name : kSystem) {
    if (lower == name) return true;
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  return lower.rfind("api-ms-win-", 0) == 0;
}

}  // namespace se_validate
