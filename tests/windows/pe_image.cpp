/*
 * Parses a PE image held in memory in one pass from the DOS header to the import tables, with each
 * read checked against the end of the buffer. Parse clears the result and hands it to a Reader,
 * whose Run goes through the headers, then the section table, then the export, import and
 * delay-import directories. That order matters: directories hold addresses relative to the image
 * base, and these can be turned into file offsets only once the sections are known. The first
 * failure stores its reason and passes false up through every caller, and the image may then be
 * partly filled.
 */
#include "pe_image.h"

#include <fstream>
#include <iterator>

namespace pe_image {
namespace {

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint32_t kExportDirectory = 0;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kDelayImportDirectory = 13;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kImportDescriptorSize = 20;
constexpr size_t kDelayDescriptorSize = 32;
// No real image comes near these; they stop a corrupt count or an
// unterminated table early.
constexpr uint32_t kMaxExports = 65536;
// The limit holds for the ordinary and the delay-load table separately. The closing descriptor
// counts too, so a table can name at most 4095 DLLs.
constexpr uint32_t kMaxImportedDlls = 4096;
// The closing zero counts towards this limit: a text of 4095 characters is accepted, one of 4096
// is refused.
constexpr size_t kMaxName = 4096;

struct Section {
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_size;
  uint32_t raw_offset;
};

// Little-endian reads that fail instead of leaving the buffer.
class Bytes {
 public:
  explicit Bytes(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

  bool U16(size_t offset, uint16_t* out) const {
    if (!Has(offset, 2)) return false;
    *out = static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    return true;
  }
  bool U32(size_t offset, uint32_t* out) const {
    if (!Has(offset, 4)) return false;
    *out = static_cast<uint32_t>(m_bytes[offset]) |
           static_cast<uint32_t>(m_bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(m_bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(m_bytes[offset + 3]) << 24;
    return true;
  }
  // A zero-terminated text that ends inside the buffer.
  bool Text(size_t offset, std::string* out) const {
    out->clear();
    // A refused text leaves the characters read so far in *out, so callers may use it only after
    // true.
    for (size_t i = offset; i < m_bytes.size() && out->size() < kMaxName; ++i) {
      if (m_bytes[i] == 0) return true;
      out->push_back(static_cast<char>(m_bytes[i]));
    }
    return false;
  }

 private:
  bool Has(size_t offset, size_t width) const {
    // Comparing the offset first keeps the subtraction from wrapping, and no sum of offset and
    // width is formed that could overflow. With 100 bytes, offset 98 and width 4, the test is 4 <=
    // 2 and fails.
    return offset <= m_bytes.size() && width <= m_bytes.size() - offset;
  }
  // A reference, not a copy: the caller's vector must outlive this object.
  const std::vector<unsigned char>& m_bytes;
};

class Reader {
 public:
  Reader(const std::vector<unsigned char>& bytes, std::string* error)
      : m_bytes(bytes), m_error(error) {}

  bool Run(Image* image) {
    uint16_t mz = 0;
    uint32_t pe_offset = 0, signature = 0;
    if (!m_bytes.U16(0, &mz) || mz != 0x5A4D) return Fail("no MZ header");
    if (!m_bytes.U32(0x3C, &pe_offset)) return Fail("no PE header offset");
    if (!m_bytes.U32(pe_offset, &signature) || signature != 0x00004550) {
      return Fail("no PE signature");
    }
    // Widened before adding, so that where size_t has 64 bits an offset near the 32-bit limit does
    // not wrap to the start of the file.
    const size_t coff = size_t{pe_offset} + 4;
    uint16_t sections = 0, optional_size = 0, characteristics = 0, magic = 0;
    if (!m_bytes.U16(coff, &image->machine) || !m_bytes.U16(coff + 2, &sections) ||
        !m_bytes.U16(coff + 16, &optional_size) || !m_bytes.U16(coff + 18, &characteristics)) {
      return Fail("truncated COFF header");
    }
    image->is_dll = (characteristics & kFileDll) != 0;
    const size_t optional = coff + 20;
    if (!m_bytes.U16(optional, &magic)) return Fail("truncated optional header");
    image->is_pe32 = magic == kPe32Magic;
    // This counts as success with empty export and import lists. Callers must look at machine and
    // is_pe32 before they trust those lists; ModuleSepFaults reports such an image as not 32-bit
    // x86. The offsets 92 and 96 used below hold for PE32 only, as the 64-bit optional header is
    // laid out differently.
    if (!image->is_pe32 || image->machine != kMachineI386) return true;  // not ours to read

    // The section table starts where the optional header ends, and that header's length comes from
    // the file because the number of data directories varies.
    if (!ReadSections(optional + optional_size, sections)) return false;
    uint32_t directory_count = 0;
    if (!m_bytes.U32(optional + 92, &directory_count)) return Fail("truncated optional header");
    m_directories = optional + 96;
    m_directory_count = directory_count;
    // Ordinary imports come before delay-loaded ones, which fixes the order of imported_dlls.
    return ReadExports(image) && ReadImports(image) && ReadDelayImports(image);
  }

 private:
  // Returns false so that a caller can record the reason and leave in one statement.
  bool Fail(const std::string& why) {
    *m_error = why;
    return false;
  }

  bool ReadSections(size_t table, uint16_t count) {
    for (size_t i = 0; i < count; ++i) {
      const size_t header = table + i * kSectionHeaderSize;
      Section s{};
      if (!m_bytes.U32(header + 8, &s.virtual_size) ||
          !m_bytes.U32(header + 12, &s.virtual_address) || !m_bytes.U32(header + 16, &s.raw_size) ||
          !m_bytes.U32(header + 20, &s.raw_offset)) {
        return Fail("truncated section table");
      }
      m_sections.push_back(s);
    }
    return true;
  }

  // The file offset of an address relative to the image base, if a
  // section's raw data holds it.
  bool FileOffset(uint32_t rva, size_t* offset) const {
    for (const Section& s : m_sections) {
      // The raw size decides, not the virtual size: memory past the raw data is zero-filled by the
      // loader and has no place in the file. With a section at address 0x1000, raw size 0x200 and
      // raw offset 0x400, address 0x1010 maps to 0x410, while 0x1200 maps to nothing. The first
      // comparison keeps the unsigned subtraction from wrapping.
      if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
        *offset = size_t{s.raw_offset} + (rva - s.virtual_address);
        return true;
      }
    }
    return false;
  }
  bool U32At(uint32_t rva, uint32_t* out) const {
    size_t offset = 0;
    return FileOffset(rva, &offset) && m_bytes.U32(offset, out);
  }
  bool U16At(uint32_t rva, uint16_t* out) const {
    size_t offset = 0;
    return FileOffset(rva, &offset) && m_bytes.U16(offset, out);
  }
  bool TextAt(uint32_t rva, std::string* out) const {
    size_t offset = 0;
    return FileOffset(rva, &offset) && m_bytes.Text(offset, out);
  }

  // The RVA of data directory `index`, or 0 when the image has none.
  bool Directory(uint32_t index, uint32_t* rva) {
    *rva = 0;
    // A short table is valid. With a count of 2, for example, index 13 does not exist, so the
    // image has no delay imports.
    if (index >= m_directory_count) return true;
    uint32_t size = 0;
    if (!m_bytes.U32(m_directories + index * 8, rva) ||
        !m_bytes.U32(m_directories + index * 8 + 4, &size)) {
      return Fail("truncated data directories");
    }
    // An entry of size zero counts as absent even when its address is set.
    if (size == 0) *rva = 0;
    return true;
  }

  bool ReadExports(Image* image) {
    uint32_t directory = 0;
    if (!Directory(kExportDirectory, &directory)) return false;
    if (directory == 0) return true;
    uint32_t name = 0, base = 0, functions = 0, names = 0, addresses = 0, name_pointers = 0,
             name_ordinals = 0;
    if (!U32At(directory + 12, &name) || !U32At(directory + 16, &base) ||
        !U32At(directory + 20, &functions) || !U32At(directory + 24, &names) ||
        !U32At(directory + 28, &addresses) || !U32At(directory + 32, &name_pointers) ||
        !U32At(directory + 36, &name_ordinals)) {
      return Fail("export directory outside the file");
    }
    if (!TextAt(name, &image->export_dll_name)) return Fail("export directory name unreadable");
    // Checked before the vector below is sized by one count and the loops run by both.
    if (functions > kMaxExports || names > kMaxExports) return Fail("implausible export counts");

    // Every name is an export, even when two names share one slot; a slot
    // that no name reaches is an export by ordinal only.
    std::vector<bool> named(functions, false);
    for (uint32_t i = 0; i < names; ++i) {
      uint32_t name_rva = 0;
      uint16_t index = 0;
      std::string text;
      if (!U32At(name_pointers + 4 * i, &name_rva) || !U16At(name_ordinals + 2 * i, &index) ||
          !TextAt(name_rva, &text)) {
        return Fail("export name table outside the file");
      }
      // The name table holds plain indices without the ordinal base. With base 1, index 0 gives
      // ordinal 1. The check must come before the index is used on the vector.
      if (index >= functions) return Fail("export name points past the address table");
      named[index] = true;
      image->exports.push_back({text, base + index});
    }
    for (uint32_t i = 0; i < functions; ++i) {
      uint32_t address = 0;
      if (!U32At(addresses + 4 * i, &address)) return Fail("export address table outside the file");
      // A zero address marks an unused slot, a gap in the ordinals: exports at 1 and 5 alone leave
      // three such slots, and none of them is an export.
      if (address != 0 && !named[i]) image->exports.push_back({"", base + i});
    }
    return true;
  }

  bool ReadImports(Image* image) {
    uint32_t directory = 0;
    if (!Directory(kImportDirectory, &directory)) return false;
    if (directory == 0) return true;
    for (uint32_t i = 0; i < kMaxImportedDlls; ++i) {
      const uint32_t descriptor = directory + i * static_cast<uint32_t>(kImportDescriptorSize);
      uint32_t lookup = 0, name = 0, thunks = 0;
      if (!U32At(descriptor, &lookup) || !U32At(descriptor + 12, &name) ||
          !U32At(descriptor + 16, &thunks)) {
        return Fail("import directory outside the file");
      }
      // The table has no count; a descriptor with these three fields zero closes it.
      if (lookup == 0 && name == 0 && thunks == 0) return true;
      std::string text;
      if (!TextAt(name, &text)) return Fail("import name unreadable");
      image->imported_dlls.push_back(text);
    }
    return Fail("import directory has no end");
  }

  bool ReadDelayImports(Image* image) {
    uint32_t directory = 0;
    if (!Directory(kDelayImportDirectory, &directory)) return false;
    if (directory == 0) return true;
    for (uint32_t i = 0; i < kMaxImportedDlls; ++i) {
      const uint32_t descriptor = directory + i * static_cast<uint32_t>(kDelayDescriptorSize);
      uint32_t name = 0;
      if (!U32At(descriptor + 4, &name)) return Fail("delay import directory outside the file");
      // Here a zero name alone closes the table. Names are added without looking for duplicates,
      // so a DLL imported both ways is listed twice.
      if (name == 0) return true;
      std::string text;
      if (!TextAt(name, &text)) return Fail("delay import name unreadable");
      image->imported_dlls.push_back(text);
    }
    return Fail("delay import directory has no end");
  }

  Bytes m_bytes;
  std::string* m_error;
  std::vector<Section> m_sections;
  // A file offset, unlike the addresses stored in the directories. Run sets it and the count
  // before the first call of Directory.
  size_t m_directories = 0;
  uint32_t m_directory_count = 0;
};

}  // namespace

// Starting from an empty image keeps results of an earlier parse from mixing in. On success *error
// is left as it was.
bool Parse(const std::vector<unsigned char>& bytes, Image* image, std::string* error) {
  *image = Image{};
  return Reader(bytes, error).Run(image);
}

bool Read(const std::string& path, Image* image, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  // This failure returns before Parse, so the caller's image keeps its old contents.
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  if (file.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return Parse(bytes, image, error);
}

}  // namespace pe_image
