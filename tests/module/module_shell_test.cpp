// The envelope module's description, pins and lifecycle, compiled from its
// sources and driven through its record by the host harness.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "EnvelopeGateModule.h"
#include "module_harness.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;

// The factory each harness here is given. It hands out only the record, so the tests reach the
// module object through Record()->object.
SEModuleRecord* SE_CALL CreateEnvelope(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

// A known byte in every field lets a test tell a word the module wrote from one it left alone.
PinInfo FilledWith(unsigned char byte) {
  PinInfo info;
  std::memset(&info, byte, sizeof info);
  return info;
}

// What GetPinInfo must write for one pin. A null list_items means the same as a null
// default_value: the module must leave that word alone.
struct ExpectedPin {
  const char* name;
  PinDirection direction;
  PinDataType datatype;
  const char* default_value;  // null: the word stays as the host put it
  const char* list_items;
};

// The index in this table is the pin number sent to the module, so the order of the rows is part
// of what is tested.
const ExpectedPin kExpectedPins[] = {
    {"In", PinDirection::In, PinDataType::Audio, "0", nullptr},
    {"Denoise", PinDirection::In, PinDataType::Audio, ".01", nullptr},
    {"Width ms", PinDirection::In, PinDataType::Audio, "1", nullptr},
    {"Nopump ms", PinDirection::In, PinDataType::Audio, "100", nullptr},
    {"Output", PinDirection::Out, PinDataType::Audio, nullptr, nullptr},
    {"Preroll", PinDirection::Out, PinDataType::Audio, nullptr, nullptr},
    {"Math", PinDirection::Setting, PinDataType::List, "0", "peak=0,avgabs=1,rms=2"},
    {"Mode", PinDirection::Setting, PinDataType::List, "0", "continuous=0,rectangle=1,trapezoid=2"},
};

TEST(EnvelopePinTable, EveryPinIsDescribedExactlyAsTheTableGivesIt) {
  ModuleHarness host(&CreateEnvelope);
  const unsigned char* object = static_cast<const unsigned char*>(host.Record()->object);
  for (int32_t number = 0; number < 8; ++number) {
    SCOPED_TRACE(number);
    const ExpectedPin& expected = kExpectedPins[number];
    PinInfo info = FilledWith(0xAB);
    // Taken before the dispatch, this copy holds the fill pattern that unwritten words are
    // compared with.
    const PinInfo untouched = info;
    ASSERT_EQ(1, host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), number, 0, &info));
    EXPECT_STREQ(expected.name, info.name);
    EXPECT_EQ(ToCode(expected.direction), info.direction);
    EXPECT_EQ(ToCode(expected.datatype), info.datatype);
    if (expected.default_value != nullptr) {
      EXPECT_STREQ(expected.default_value, info.default_value);
    } else {
      // Compared as a pointer, not as a string: the word still holds the 0xAB fill, which is no
      // address to read from.
      EXPECT_EQ(untouched.default_value, info.default_value);
    }
    if (expected.list_items != nullptr) {
      EXPECT_STREQ(expected.list_items, info.list_items);
    } else {
      EXPECT_EQ(untouched.list_items, info.list_items);
    }
    EXPECT_EQ(0, std::memcmp(untouched.reserved, info.reserved, sizeof info.reserved));
    // The variable is a field of this very instance.
    const unsigned char* variable = static_cast<const unsigned char*>(info.variable);
    // The address must lie in the half-open range from the object's start to its size, which a
    // static or a separately allocated variable would not.
    EXPECT_GE(variable, object);
    EXPECT_LT(variable, object + sizeof(EnvelopeGateModule));
  }
}

TEST(EnvelopePinTable, FieldsLieInTheirDeclaredOrderWithModeBeforeMath) {
  ModuleHarness host(&CreateEnvelope);
  const auto pins = host.ReadPins();
  ASSERT_EQ(8u, pins.size());
  // Buffers In..Preroll, then m_mode (pin 7), then m_math (pin 6).
  const int order[] = {0, 1, 2, 3, 4, 5, 7, 6};
  // Each step compares one field's address with that of the field before it in the order, so the
  // seven steps together fix the whole sequence.
  for (int i = 1; i < 8; ++i) {
    EXPECT_LT(static_cast<char*>(pins[order[i - 1]].variable),
              static_cast<char*>(pins[order[i]].variable))
        << "pin " << order[i];
  }
}

// The numbers are the first past the table, the next one, -1 and both ends of the 32-bit range.
// The lowest is spelled as a subtraction because 2147483648 does not fit an int literal.
TEST(EnvelopePinTable, NumbersOutsideZeroToSevenWriteNothing) {
  ModuleHarness host(&CreateEnvelope);
  for (int32_t number : {8, 9, -1, -2147483647 - 1, 2147483647}) {
    PinInfo info = FilledWith(0x5A);
    const PinInfo before = info;
    EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), number, 0, &info)) << number;
    EXPECT_EQ(0, std::memcmp(&before, &info, sizeof info)) << number;
  }
}

TEST(EnvelopeDescription, ModuleInfoGivesNameIdAndHelpAndWritesNothingElse) {
  ModuleHarness host(&CreateEnvelope);
  // The words in beyond follow the info directly, so a module that writes more than a ModuleInfo
  // changes them and the last loop sees it.
  struct {
    ModuleInfo info;
    uint32_t beyond[4];
  } record;
  std::memset(&record, 0xEE, sizeof record);
  ASSERT_EQ(1, host.Dispatch(ToCode(ModuleOpcode::GetModuleInfo), 0, 0, &record.info));
  EXPECT_STREQ("Levelhawk2", record.info.name);
  EXPECT_STREQ("QDM Levelhawk2", record.info.unique_id);
  ASSERT_NE(nullptr, record.info.help_text);
  for (uint32_t word : record.beyond) EXPECT_EQ(0xEEEEEEEEu, word);
}

// Splits at each newline and keeps empty lines: "a\n\nb" gives "a", "" and "b". The rest after the
// last newline is added even when empty, so the result has at least one entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(EnvelopeDescription, HelpTextHasItsTitleParagraphsAndHistoryInShape) {
  ModuleHarness host(&CreateEnvelope);
  const std::string help = host.ReadModuleInfo().help_text;
  const auto lines = Lines(help);
  // This has to stop the test on failure: the indexes below reach 15, and the history is counted
  // back from the end.
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ("Levelhawk v.2.0.1 ", lines[0]);
  EXPECT_EQ("", lines[3]);
  EXPECT_EQ("", lines[6]);
  for (const std::string& line : lines) {
    if (!line.empty()) {
      EXPECT_EQ(' ', line.back()) << line;
    }
    EXPECT_EQ(std::string::npos, line.find('\r')) << line;
  }
  // With no newline at the end, the last entry of lines is real text, which the count back to the
  // history heading relies on.
  EXPECT_NE('\n', help.back());
  EXPECT_EQ(' ', help.back());

  // The five paragraphs, one line each, separated by empty lines.
  for (size_t line = 7; line <= 15; line += 2) EXPECT_FALSE(lines[line].empty()) << line;
  for (size_t line = 8; line <= 14; line += 2) EXPECT_TRUE(lines[line].empty()) << line;
  for (const char* phrase :
       {"peak, average absolute value, or RMS", "(default 1 ms)", "(DENOISE=.0001 by default)",
        "continuous envelope, rectangle", "WIDTH-delayed"}) {
    EXPECT_NE(std::string::npos, help.find(phrase)) << phrase;
  }

  // The history is the last three lines: heading, rule and all entries on one line.
  const size_t history = lines.size() - 3;
  EXPECT_EQ("Revision History ", lines[history]);
  // Sixteen dashes match the sixteen characters of "Revision History", each line then closing with
  // its space.
  EXPECT_EQ(std::string(16, '-') + " ", lines[history + 1]);
  const std::string& entries = lines[history + 2];
  // The space after "v.2.0" keeps that phrase from being found inside "v.2.0.1".
  for (const char* version : {"v.1.01", "v.2.0 ", "v.2.0.1"}) {
    EXPECT_NE(std::string::npos, entries.find(version)) << version;
  }
}

// The order of the requests is checked as well as their content: the clock is read first because
// both status reports carry it.
TEST(EnvelopeLifecycle, OpenReadsClockAndPinCountThenReportsBothOutputs) {
  HarnessSettings settings;
  // The top bit is set, so a clock widened with its sign would differ from the expected data word
  // where pointers have 64 bits.
  settings.sample_clock = 0xFFFFFF00u;
  ModuleHarness host(&CreateEnvelope, settings);
  host.Open();
  const auto& requests = host.Requests();
  // Exactly four requests, and a stop if not, since the lines below index all of them.
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ(ToCode(HostOpcode::GetSampleClock), requests[0].opcode);
  EXPECT_EQ(ToCode(HostOpcode::GetPinCount), requests[1].opcode);
  for (int i = 0; i < 2; ++i) {
    const auto& status = requests[2 + i];
    EXPECT_EQ(ToCode(HostOpcode::PinStatus), status.opcode);
    // Pins 4 and 5, Output and Preroll, in that order.
    EXPECT_EQ(4 + i, status.index);
    EXPECT_EQ(2, status.value);
    EXPECT_EQ(uintptr_t{0xFFFFFF00u}, status.data);  // the clock, zero-extended
    EXPECT_EQ(0.0f, status.float_value);
  }
  EXPECT_TRUE(host.Faults().empty());
}

TEST(EnvelopeLifecycle, ListValuesSurviveAFurtherOpen) {
  ModuleHarness host(&CreateEnvelope);
  host.Open();
  host.AllocateBuffers(8);
  host.QueueListValue(host.HostClock(), EnvelopeGateModule::kPinMode, 2);
  host.QueueListValue(host.HostClock(), EnvelopeGateModule::kPinMath, 0x10001);
  // The list values are queued at the current clock, so this block has to run before the second
  // Open for the fields to hold them.
  host.Process(0, 8);
  host.Open();
  const auto pins = host.ReadPins();
  int16_t mode;
  int16_t math;
  // The variable is an untyped address, so the two bytes of the field are copied out instead of
  // read through a cast pointer.
  std::memcpy(&mode, pins[EnvelopeGateModule::kPinMode].variable, sizeof mode);
  std::memcpy(&math, pins[EnvelopeGateModule::kPinMath].variable, sizeof math);
  EXPECT_EQ(2, mode);
  EXPECT_EQ(1, math);  // only the low 16 bits
}

// Read before any Open or list event, so the zeros come from construction alone.
TEST(EnvelopeLifecycle, ListFieldsStartAtTheirDefaultOfZero) {
  ModuleHarness host(&CreateEnvelope);
  const auto pins = host.ReadPins();
  int16_t values[2];
  std::memcpy(&values[0], pins[EnvelopeGateModule::kPinMath].variable, sizeof values[0]);
  std::memcpy(&values[1], pins[EnvelopeGateModule::kPinMode].variable, sizeof values[1]);
  EXPECT_EQ(0, values[0]);
  EXPECT_EQ(0, values[1]);
}

// No buffers are allocated and no block is processed, so closing must not depend on either.
TEST(EnvelopeLifecycle, CloseBeforeAnySampleAnswersOne) {
  ModuleHarness host(&CreateEnvelope);
  host.Open();
  EXPECT_EQ(1, host.Close());
  EXPECT_TRUE(host.IsClosed());
}

TEST(EnvelopeLifecycle, ANullHostCallbackStillOpensAtClockZero) {
  HarnessSettings settings;
  settings.null_callback = true;
  // A clock other than 0 shows that the module's 0 below is not taken from the host's setting.
  settings.sample_clock = 500;
  ModuleHarness host(&CreateEnvelope, settings);
  host.Open();
  EXPECT_TRUE(host.Requests().empty());
  const auto* module = static_cast<SEModule_base*>(host.Record()->object);
  EXPECT_EQ(0u, module->SampleClock());
  // The pin count is still 8 without a host to ask. The cast is needed because PinCount() cannot
  // be called through the const pointer, unlike SampleClock().
  EXPECT_EQ(8, const_cast<SEModule_base*>(module)->PinCount());
}

TEST(EnvelopeLifecycle, TwoInstancesAreIndependent) {
  ModuleHarness first(&CreateEnvelope);
  ModuleHarness second(&CreateEnvelope);
  EXPECT_NE(first.Record(), second.Record());
  first.Open();
  second.Open();
  second.QueueListValue(second.HostClock(), EnvelopeGateModule::kPinMode, 1);
  // The first instance is closed while the second still has its Mode event queued. The second must
  // then process its block, use up the event and report no faults.
  EXPECT_EQ(1, first.Close());
  second.AllocateBuffers(4);
  second.Process(0, 4);
  EXPECT_EQ(1, second.NoPendingEvents());
  EXPECT_TRUE(second.Faults().empty());
}

}  // namespace
