// The shipped Module.sep, loaded and driven by the host harness through its
// one export, as the host does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "module_harness.h"
#include "module_library.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;
using levelhawk_host::ModuleLibrary;

// Loads the library afresh for each test; the test bodies then wrap its main function in one or
// more harnesses and check what comes back through the record, the dispatcher and the process
// routine. A harness is a local of the test body, so it is gone before the fixture lets go of the
// library it was made from.
class ShippedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library = ModuleLibrary::Load(LEVELHAWK_MODULE_PATH, &error);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use library
    // without a null check.
    ASSERT_NE(nullptr, library) << error;
  }
  std::unique_ptr<ModuleLibrary> library;
};

TEST_F(ShippedLibrary, TheRecordReadsWordByWordAsTheHostExpects) {
  ModuleHarness host(library->Main());
  const SEModuleRecord* record = host.Record();
  uint32_t magic_bytes;
  std::memcpy(&magic_bytes, record, sizeof magic_bytes);
  EXPECT_EQ(0x5345504Cu, magic_bytes);
  const unsigned char* first = reinterpret_cast<const unsigned char*>(record);
  // Lowest byte first: 0x4C leads and 0x53 comes last, which pins the word to little-endian order
  // in memory.
  EXPECT_EQ(0x4C, first[0]);
  EXPECT_EQ(0x53, first[3]);
  EXPECT_NE(nullptr, reinterpret_cast<void*>(record->dispatcher));
  for (int32_t word : record->reserved_a) EXPECT_EQ(0, word);
  EXPECT_NE(nullptr, record->object);
  EXPECT_EQ(0, record->reserved_b);
  EXPECT_EQ(1, record->fixed_one);
  EXPECT_NE(nullptr, reinterpret_cast<void*>(record->process));
  for (int32_t word : record->reserved_c) EXPECT_EQ(0, word);
  // The record lives inside the object it names.
  EXPECT_GE(reinterpret_cast<const char*>(record), static_cast<const char*>(record->object));
}

TEST_F(ShippedLibrary, UnknownOpcodesAnswerZeroAndChangeNothing) {
  ModuleHarness host(library->Main());
  // The lowest int32_t is written as a subtraction because 2147483648 does not fit an int;
  // negating it would give the list two element types and the loop would not compile.
  for (int32_t opcode : {11, 255, -1, -2147483647 - 1}) {
    EXPECT_EQ(0, host.Dispatch(opcode, 1, 1, nullptr, 1.0f)) << opcode;
  }
  EXPECT_EQ(1, host.NoPendingEvents());
  EXPECT_EQ("Levelhawk2", host.ReadModuleInfo().name);
}

TEST_F(ShippedLibrary, QueriesFourAndFiveAnswerZeroWhateverDataHolds) {
  ModuleHarness host(library->Main());
  int32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int32_t opcode : {4, 5}) {
    EXPECT_EQ(0, host.Dispatch(opcode, 0, 0, data)) << opcode;
    EXPECT_EQ(0, host.Dispatch(opcode, 0, 0, nullptr)) << opcode;
  }
  EXPECT_EQ(8, data[7]);
}

TEST_F(ShippedLibrary, DescriptionQueriesWithoutARecordAnswerZero) {
  ModuleHarness host(library->Main());
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), 0, 0, nullptr));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::GetModuleInfo), 0, 0, nullptr));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::AddEvent), 0, 0, nullptr));
  EXPECT_EQ(1, host.NoPendingEvents());
}

TEST_F(ShippedLibrary, TheHarnessOpensProcessesSplitBlocksAndCloses) {
  HarnessSettings settings;
  // A start other than 0 shows that event times are absolute host clock values, not offsets into a
  // block.
  settings.sample_clock = 4096;
  ModuleHarness host(library->Main(), settings);
  const auto info = host.ReadModuleInfo();
  EXPECT_EQ("Levelhawk2", info.name);
  EXPECT_EQ("QDM Levelhawk2", info.unique_id);
  EXPECT_EQ(8u, host.ReadPins().size());
  host.SetSampleRate(48000.0f);
  host.SetBlockSize(256);
  host.Open();
  host.AllocateBuffers(512);
  // Due at 4196 and 4396. The first block covers 4096 to 4351 and takes only the first event; the
  // second covers 4352 to 4607 and takes the other.
  host.QueueListValue(4096 + 100, 7, 2);
  host.QueueListValue(4096 + 300, 6, 1);
  EXPECT_EQ(0, host.NoPendingEvents());
  // The offset 64 only places the samples in the 512-sample buffer (64 + 256 = 320 fits). It does
  // not move time: the clock below advances by 256 + 256.
  host.Process(64, 256);
  EXPECT_EQ(0, host.NoPendingEvents());  // the second lies beyond this block
  host.Process(0, 256);
  EXPECT_EQ(1, host.NoPendingEvents());
  EXPECT_EQ(4096u + 512u, host.HostClock());
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(host.Faults().empty()) << host.Faults().front();
  EXPECT_EQ(1, host.Close());
}

TEST_F(ShippedLibrary, InstancesFromTwoMainCallsAreIndependent) {
  ModuleHarness first(library->Main());
  ModuleHarness second(library->Main());
  EXPECT_NE(first.Record(), second.Record());
  EXPECT_NE(first.Record()->object, second.Record()->object);
  first.Open();
  second.Open();
  // Closing the first before the second processes would bring out state shared between them.
  first.Close();
  second.AllocateBuffers(32);
  second.Process(0, 32);
  EXPECT_TRUE(second.Faults().empty());
}

using ShippedLibraryDeathTest = ShippedLibrary;

// A pin update falls due before Open: the process routine is still idle, and
// the update reaches for the missing pin array.
void DeliverAPinUpdateBeforeOpen(ModuleMainFunction main) {
  ModuleHarness host(main);
  // This sequence breaks the order of calls on purpose, with Process and no Open.
  host.SetContractChecks(false);
  host.QueueListValue(0, 7, 1);
  host.AllocateBuffers(4);
  host.Process(0, 4);
}

TEST_F(ShippedLibraryDeathTest, APinUpdateBeforeOpenAbortsWithThePlatformReport) {
  // In this style the child process runs the test binary again from the start, so it loads its own
  // copy of the library.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(_WIN32)
  // The runtime's report in a console program goes to stderr, and its abort
  // ends the process with exit code 3. GoogleTest's regular expressions on
  // Windows know \d but no bracket expressions.
  EXPECT_EXIT(DeliverAPinUpdateBeforeOpen(library->Main()), ::testing::ExitedWithCode(3),
              "Assertion failed: m_pins != 0, file SEModule_base, line \\d+");
#else
  EXPECT_DEATH(DeliverAPinUpdateBeforeOpen(library->Main()),
               "Assertion failed: m_pins != 0, file SEModule_base, line [0-9]+");
#endif
}

#if !defined(_WIN32)
TEST_F(ShippedLibrary, TheOnlyDefinedDynamicSymbolIsMain) {
  // The quotes keep a path with spaces in one piece, and 2>&1 sends nm's own errors down the pipe,
  // where they fail the name check and show in the message.
  const std::string command =
      std::string("nm -D --defined-only '") + LEVELHAWK_MODULE_PATH + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string names;
  char line[512];
  int symbols = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    names += text;
    // The name runs from the last space to the newline: in "0000000000001139 T main" the last
    // space is at 18 and the newline at 23, so 23 - 18 - 1 = 4 characters are taken.
    const size_t last = text.find_last_of(' ');
    const std::string name = text.substr(last + 1, text.find('\n') - last - 1);
    EXPECT_EQ("main", name) << text;
    ++symbols;
  }
  EXPECT_EQ(0, pclose(pipe)) << names;
  // Without this count, empty output would pass, since the loop would have checked nothing.
  EXPECT_EQ(1, symbols) << names;
}
#endif

}  // namespace
