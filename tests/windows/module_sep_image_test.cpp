// The Windows Module.sep as the host's loader sees it: the export directory
// and import table read from the file, and the export resolved by the
// loader itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module_sep_contract.h"
#include "pe_image.h"

namespace {

using pe_image::Image;
using pe_image::ModuleSepFaults;

// EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a void function. After a
// failed read the test goes on with whatever the reader had filled in, so its later checks may
// fail as well.
Image ReadImage(const std::string& path) {
  Image image;
  std::string error;
  EXPECT_TRUE(pe_image::Read(path, &image, &error)) << path << ": " << error;
  return image;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "; ";
  return all;
}

// Every Module.sep that se_add_module builds: Levelhawk2's and the example's.
struct BuiltModule {
  const char* name;
  const char* path;
};

// GoogleTest finds this overload through the argument's namespace. Without it, a failing parameter
// would be printed as raw bytes.
void PrintTo(const BuiltModule& module, std::ostream* out) {
  *out << module.name;
}

class ModuleSepImage : public ::testing::TestWithParam<BuiltModule> {};

TEST_P(ModuleSepImage, ItsExportDirectoryNamesModuleSepWithMainAloneAtOrdinalOne) {
  const Image image = ReadImage(GetParam().path);
  EXPECT_EQ("Module.sep", image.export_dll_name);
  // This one is fatal because the next two lines index exports[0].
  ASSERT_EQ(1u, image.exports.size());
  EXPECT_EQ("main", image.exports[0].name);
  EXPECT_EQ(1u, image.exports[0].ordinal);
  // The same rules again through the shared check, which also covers the machine, the DLL flag and
  // the imports.
  const std::vector<std::string> faults = ModuleSepFaults(image);
  EXPECT_TRUE(faults.empty()) << Joined(faults);
}

TEST_P(ModuleSepImage, ItImportsFromKernel32AndTheCRuntimeOnly) {
  const Image image = ReadImage(GetParam().path);
  // An exact comparison, stricter than the contract check: spelling, letter case and table order
  // count, and a delay-loaded DLL would show up as an additional entry.
  EXPECT_EQ((std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}), image.imported_dlls);
}

TEST_P(ModuleSepImage, TheLoaderResolvesOrdinalOneAndTheNameMainToOneFunction) {
  HMODULE library = LoadLibraryA(GetParam().path);
  // Leaving here skips FreeLibrary, which is right: a null handle holds nothing to release.
  ASSERT_NE(nullptr, library) << GetLastError();
  FARPROC by_name = GetProcAddress(library, "main");
  // GetProcAddress takes a pointer value below 65536 as an ordinal instead of a name, and
  // MAKEINTRESOURCEA builds one.
  FARPROC by_ordinal = GetProcAddress(library, MAKEINTRESOURCEA(1));
  EXPECT_NE(nullptr, by_name);
  EXPECT_EQ(by_name, by_ordinal);
  EXPECT_EQ(nullptr, GetProcAddress(library, MAKEINTRESOURCEA(2)));
  EXPECT_EQ(nullptr, GetProcAddress(library, "DllMain"));
  FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(BuiltModules, ModuleSepImage,
                         ::testing::Values(BuiltModule{"Levelhawk2", LEVELHAWK_MODULE_PATH},
                                           BuiltModule{"SlewLimiter", SLEW_LIMITER_MODULE_PATH}),
                         [](const ::testing::TestParamInfo<BuiltModule>& info) {
                           // The text becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Each library breaks the rules in its own way; the check names exactly
// what is wrong, no more and no less.
struct MalformedLibrary {
  const char* file;
  // In the order ModuleSepFaults adds them, because the vectors are compared element by element:
  // library name, exports, missing main, then imports.
  std::vector<std::string> faults;
};

void PrintTo(const MalformedLibrary& library, std::ostream* out) {
  *out << library.file;
}

class ModuleSepCheck : public ::testing::TestWithParam<MalformedLibrary> {};

TEST_P(ModuleSepCheck, NamesEveryBreachOfTheExportRules) {
  const Image image = ReadImage(std::string(LEVELHAWK_PE_FIXTURE_DIR) + "/" + GetParam().file);
  EXPECT_EQ(GetParam().faults, ModuleSepFaults(image));
}

INSTANTIATE_TEST_SUITE_P(
    MalformedLibraries, ModuleSepCheck,
    ::testing::Values(
        MalformedLibrary{"wrong_library_name.dll", {"export directory names \"Other.sep\""}},
        MalformedLibrary{"extra_export.dll", {"extra export other"}},
        MalformedLibrary{"export_by_ordinal_only.dll", {"extra export by ordinal 2"}},
        MalformedLibrary{"main_at_ordinal_two.dll", {"main at ordinal 2"}},
        MalformedLibrary{"no_main.dll", {"extra export other", "no export named main"}},
        MalformedLibrary{"foreign_import.dll", {"imports fixture_dependency.dll"}},
        MalformedLibrary{"fixture_dependency.dll",
                         {"export directory names \"fixture_dependency.dll\"",
                          "extra export fixture_dependency_value", "no export named main"}}),
    [](const ::testing::TestParamInfo<MalformedLibrary>& info) {
      // A dot is not allowed in a test name, so "no_main.dll" becomes "no_main".
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// Binary mode keeps Windows from translating line ends inside the image. A file that cannot be
// opened gives an empty vector, which the size assertion in the test below catches.
std::vector<unsigned char> ModuleSepBytes() {
  std::ifstream file(LEVELHAWK_MODULE_PATH, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
}

// Writes little-endian: 0x7FFFFFF0 becomes F0 FF FF 7F. The caller must make sure that four bytes
// exist at the offset.
void PutU32(std::vector<unsigned char>* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

size_t PeHeaderOffset(const std::vector<unsigned char>& bytes) {
  return bytes[0x3C] | bytes[0x3D] << 8 | bytes[0x3E] << 16 | bytes[0x3F] << 24;
}

TEST(PeImageReader, RefusesTruncatedAndCorruptImagesWithAReason) {
  const std::vector<unsigned char> good = ModuleSepBytes();
  // Every slice and patch below relies on this size; the longest slice takes 1024 bytes.
  ASSERT_GT(good.size(), 4096u);
  const size_t pe = PeHeaderOffset(good);
  // Skips the 4-byte signature, the 20-byte COFF header and the 96 bytes of a PE32 optional header
  // that precede the data directories. The export directory's address is the first entry there.
  const size_t export_directory = pe + 4 + 20 + 96;

  std::vector<unsigned char> header_past_end = good;
  // An offset equal to the size is the boundary case: it is not beyond the end, yet no byte can be
  // read from it.
  PutU32(&header_past_end, 0x3C, static_cast<uint32_t>(good.size()));
  std::vector<unsigned char> exports_outside_sections = good;
  PutU32(&exports_outside_sections, export_directory, 0x7FFFFFF0u);
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"an empty file", {}},
      {"the MZ signature alone", {good.begin(), good.begin() + 2}},
      {"the DOS header alone", {good.begin(), good.begin() + 0x40}},
      {"a PE header offset past the end", header_past_end},
      {"an export directory outside every section", exports_outside_sections},
      {"the headers without the sections' data", {good.begin(), good.begin() + 1024}},
  };
  for (const auto& c : cases) {
    Image image;
    std::string error;
    EXPECT_FALSE(pe_image::Parse(c.bytes, &image, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  Image image;
  std::string error;
  // The undamaged bytes must parse, which shows that the refusals above come from the damage.
  EXPECT_TRUE(pe_image::Parse(good, &image, &error)) << error;
}

}  // namespace
