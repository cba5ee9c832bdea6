// A module's pin table declared with the framework's rows: opcode 6 answers
// from it with the asking instance's own fields, leaves alone what a row
// does not give, and writes nothing for a pin that is not there. The
// member-function form of SetProcessFunction installs a module's routine.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "SEModule_base.h"
#include "module_harness.h"
#include "se_pin_table.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;

// Checks a static pin table through the dispatcher, using a module whose six rows cover five data
// types and both given and omitted texts. Descriptions are filled with a marker byte before each
// request, so the tests can tell a word that was written from one left alone. Two instances share
// the table, which shows that a row resolves to a field of the instance that asks. A further test
// opens the module and runs its installed routine, and the last one asks the plain base class,
// which has no table.
class TableModule : public SEModule_base {
 public:
  // The enumerators follow the order of the table's rows, since the pin number picks the row.
  // kCount comes last, so it equals 6 and also sizes the table.
  enum Pin : int32_t { kAudioIn, kAudioOut, kList, kBool, kInt32, kForwarded, kCount };

  static SEModuleRecord* SE_CALL Create(HostCallback host) {
    return (new TableModule(host))->Record();
  }
  static TableModule* Of(const ModuleHarness& host) {
    // The cast is unchecked, so the harness must have been built with this class's Create.
    return static_cast<TableModule*>(host.Record()->object);
  }

  explicit TableModule(HostCallback host) : SEModule_base(host) {}

  bool GetPinInfo(int index, PinInfo* info) override {
    return kPinTable.Describe(*this, index, info);
  }
  void Open() override {
    SetProcessFunction(&TableModule::CountSamples);
    SEModule_base::Open();
  }
  // Only adds up the frames, so the total shows that each sample was handed over once, however the
  // calls were split.
  void CountSamples(int32_t, int32_t sampleFrames) { processed += sampleFrames; }

  float* m_in = nullptr;
  float* m_out = nullptr;
  int16_t m_choice = 0;
  bool m_switch = false;
  int32_t m_count = 0;
  int32_t processed = 0;

  static const SEPinTable<TableModule, kCount> kPinTable;
};

const SEPinTable<TableModule, TableModule::kCount> TableModule::kPinTable = {{
    SEAudioPin<&TableModule::m_in>("In", PinDirection::In, "0.5"),
    SEAudioPin<&TableModule::m_out>("Out", PinDirection::Out),
    SEListPin<&TableModule::m_choice>("Choice", PinDirection::Setting, "1", "a=0,b=1"),
    SEBoolPin<&TableModule::m_switch>("Switch", PinDirection::In, "1"),
    SEInt32Pin<&TableModule::m_count>("Count", PinDirection::Setting),
    SEForwardedPin<TableModule>("Passed on", PinDirection::Out),
}};

// A description whose every word holds a marker, so that a word left alone
// is seen to be left alone.
PinInfo Marked() {
  PinInfo info;
  // The marker also fills the pointer members. They may be compared afterwards, but not followed
  // until a row has replaced them.
  std::memset(&info, 0x5A, sizeof info);
  return info;
}

int32_t Describe(ModuleHarness& host, int32_t index, PinInfo* info) {
  return host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), index, 0, info);
}

TEST(PinTable, EachRowGivesItsTextsAndCodesAndTheAskingInstancesField) {
  ModuleHarness first(TableModule::Create);
  ModuleHarness second(TableModule::Create);
  const PinInfo marked = Marked();
  const struct {
    const char* name;
    PinDirection direction;
    PinDataType datatype;
    const char* default_value;  // null: left as it was
    const char* list_items;     // null: left as it was
    // Takes the instance as an argument, so one expected row yields a different address for each
    // module. The lambdas capture nothing, which lets them convert to this plain function pointer.
    void* (*field)(TableModule& module);
  } expected[] = {
      {"In", PinDirection::In, PinDataType::Audio, "0.5", nullptr,
       [](TableModule& m) -> void* { return &m.m_in; }},
      {"Out", PinDirection::Out, PinDataType::Audio, nullptr, nullptr,
       [](TableModule& m) -> void* { return &m.m_out; }},
      {"Choice", PinDirection::Setting, PinDataType::List, "1", "a=0,b=1",
       [](TableModule& m) -> void* { return &m.m_choice; }},
      {"Switch", PinDirection::In, PinDataType::Bool, "1", nullptr,
       [](TableModule& m) -> void* { return &m.m_switch; }},
      {"Count", PinDirection::Setting, PinDataType::Int32, nullptr, nullptr,
       [](TableModule& m) -> void* { return &m.m_count; }},
      {"Passed on", PinDirection::Out, PinDataType::Forwarded, nullptr, nullptr,
       [](TableModule&) -> void* { return nullptr; }},
  };
  // The loop below indexes the expected rows up to kCount, so a pin added without its row must
  // stop the test here.
  ASSERT_EQ(static_cast<size_t>(TableModule::kCount), std::size(expected));
  for (ModuleHarness* host : {&first, &second}) {
    for (int32_t pin = 0; pin < TableModule::kCount; ++pin) {
      SCOPED_TRACE(pin);
      PinInfo info = marked;
      ASSERT_EQ(1, Describe(*host, pin, &info));
      EXPECT_EQ(expected[pin].field(*TableModule::Of(*host)), info.variable);
      EXPECT_EQ(ToCode(expected[pin].direction), info.direction);
      EXPECT_EQ(ToCode(expected[pin].datatype), info.datatype);
      EXPECT_STREQ(expected[pin].name, info.name);
      if (expected[pin].default_value != nullptr) {
        EXPECT_STREQ(expected[pin].default_value, info.default_value);
      } else {
        // Compares addresses and not text: an untouched pointer still holds the marker and cannot
        // be read as a string.
        EXPECT_EQ(marked.default_value, info.default_value);
      }
      if (expected[pin].list_items != nullptr) {
        EXPECT_STREQ(expected[pin].list_items, info.list_items);
      } else {
        EXPECT_EQ(marked.list_items, info.list_items);
      }
      EXPECT_EQ(0, std::memcmp(marked.reserved, info.reserved, sizeof info.reserved));
    }
  }
  PinInfo info = marked;
  ASSERT_EQ(1, Describe(first, TableModule::kAudioIn, &info));
  PinInfo other = marked;
  ASSERT_EQ(1, Describe(second, TableModule::kAudioIn, &other));
  // Both instances are alive, so their fields cannot share an address. Equal values would mean
  // that the answer did not depend on who asked.
  EXPECT_NE(info.variable, other.variable);
}

TEST(PinTable, APinNumberOutsideTheTableAnswersZeroAndWritesNothing) {
  ModuleHarness host(TableModule::Create);
  // kCount is 6, the first number past the last row, and -1 is the nearest one below the table.
  // The two extremes catch index arithmetic that overflows or a check of one bound only.
  for (int32_t index : {-1, static_cast<int32_t>(TableModule::kCount), 1000, INT_MIN, INT_MAX}) {
    PinInfo info = Marked();
    const PinInfo marked = info;
    EXPECT_EQ(0, Describe(host, index, &info)) << index;
    EXPECT_EQ(0, std::memcmp(&marked, &info, sizeof info)) << index;
  }
}

TEST(PinTable, OpenBindsTheTablesPinsAndTheInstalledRoutineProcesses) {
  HarnessSettings settings;
  // The host side has to report the same number of pins as the table holds; PinCount is compared
  // with it after Open.
  settings.pin_count = TableModule::kCount;
  ModuleHarness host(TableModule::Create, settings);
  host.AllocateBuffers(8);
  host.Open();
  EXPECT_EQ(TableModule::kCount, TableModule::Of(host)->PinCount());
  EXPECT_EQ(host.Buffer(TableModule::kAudioIn), TableModule::Of(host)->m_in);
  host.Process(0, 5);
  host.Process(5, 3);
  // The calls of 5 and 3 frames add up to the 8 allocated samples.
  EXPECT_EQ(8, TableModule::Of(host)->processed);
}

TEST(PinTable, TheFrameworksOwnGetPinInfoStillDescribesNoPin) {
  struct Bare : SEModule_base {
    using SEModule_base::SEModule_base;
  };
  Bare bare(nullptr);
  PinInfo info = Marked();
  const PinInfo marked = info;
  // Calls the static entry directly with the instance's record, so no harness is needed, and the
  // null host is enough for this request.
  EXPECT_EQ(0, SEModule_base::DispatcherEntry(bare.Record(), ToCode(ModuleOpcode::GetPinInfo), 0, 0,
                                              &info, 0.0f));
  EXPECT_EQ(0, std::memcmp(&marked, &info, sizeof info));
}

}  // namespace
