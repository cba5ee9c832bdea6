// Open: the pin array from the module's descriptions and the host's count.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recording_assertions.h"
#include "recording_module.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;

// Opens a recording module through a harness that plays the host, and checks the pin array, clock
// and variables that result. ResetRecordingModule comes first in each test, because the declared
// pin types and the journal are static state that outlives an instance. Values then travel one
// path: queued for a pin, delivered by Process, stored in the pin's variable and journaled as a
// notification. The list holds the declared data types by pin number; the queued values go to pins
// 6 and 7, of type 0, or to extras that copy pin 7.
const std::vector<int32_t> kEightPins = {5, 5, 5, 5, 5, 5, 0, 0};

// The expected count is the larger of 8 and the host's count, cut to 65536: -1 gives 8, 10 gives
// 10 and 65537 gives 65536.
struct CountCase {
  int32_t host_count;
  int32_t expected_pins;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in failure
// messages.
void PrintTo(const CountCase& c, std::ostream* out) {
  std::ostream& os = *out;
  os << "host count " << c.host_count;
}

class PinArraySize : public ::testing::TestWithParam<CountCase> {};

TEST_P(PinArraySize, IsTheLargerOfDeclaredAndHostCounts) {
  ResetRecordingModule(kEightPins);
  HarnessSettings settings;
  settings.pin_count = GetParam().host_count;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  RecordingModule* module = RecordingModule::Of(host);
  ASSERT_EQ(GetParam().expected_pins, module->PinCount());
  for (int32_t number = 0; number < module->PinCount(); ++number) {
    SEPin* pin = module->PinAt(number);
    // Pin 9 of 10, for example, keeps its own index 9 but has the type and variable of pin 7.
    const int32_t described = number < 8 ? number : 7;  // extras share the last pin
    EXPECT_EQ(number, pin->Index());
    EXPECT_EQ(kEightPins[static_cast<size_t>(described)], pin->DataType());
    EXPECT_EQ(module->variables[described], pin->Variable());
    EXPECT_EQ(0, pin->Status());
    EXPECT_EQ(module, pin->Module());
  }
  EXPECT_TRUE(RecordedAssertions().empty());
}

// The lowest int32_t is written as a subtraction because the literal 2147483648 does not fit an
// int.
INSTANTIATE_TEST_SUITE_P(Counts, PinArraySize,
                         ::testing::Values(CountCase{8, 8}, CountCase{10, 10}, CountCase{3, 8},
                                           CountCase{0, 8}, CountCase{-1, 8},
                                           CountCase{-2147483647 - 1, 8}, CountCase{65536, 65536},
                                           CountCase{65537, 65536}, CountCase{2147483647, 65536}));

TEST(ModuleOpen, AHugeHostCountGivesTheCappedArrayAndIgnoresUpdatesBeyondIt) {
  ResetRecordingModule(kEightPins);
  HarnessSettings settings;
  settings.pin_count = 2147483647;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  ASSERT_EQ(SEModule_base::kMaxPins, RecordingModule::Of(host)->PinCount());
  host.AllocateBuffers(4);
  // The last pin of the array feeds pin 7's variable; the ones past it do not exist.
  host.QueueListValue(0, SEModule_base::kMaxPins - 1, 42);
  // These two fall due one sample after the 42, so if either reached pin 7's variable it would
  // overwrite that value, and would add a second notification.
  host.QueueListValue(1, SEModule_base::kMaxPins, 43);
  host.QueueListValue(1, 2147483646, 44);
  host.Process(0, 4);
  ASSERT_EQ(1u, RecordingModule::Journal().notifications.size());
  EXPECT_EQ(SEModule_base::kMaxPins - 1, RecordingModule::Journal().notifications[0].pin);
  int16_t value;
  std::memcpy(&value, RecordingModule::Of(host)->variables[7], sizeof value);
  EXPECT_EQ(42, value);
  EXPECT_TRUE(RecordedAssertions().empty());
}

TEST(ModuleOpen, AsksForTheDescriptionsInTheFrameworksOrder) {
  ResetRecordingModule(kEightPins);
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  // Counting 0..8, binding 0..8 again, then the last declared pin once more.
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 7};
  // Only the start of the call list is compared, so further calls are allowed. The size check must
  // stay fatal, since the range below would otherwise run past the end.
  const auto& calls = RecordingModule::Journal().pin_info_calls;
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(expected, std::vector<int>(calls.begin(), calls.begin() + expected.size()));
}

TEST(ModuleOpen, ReadsTheClockThenThePinCount) {
  ResetRecordingModule(kEightPins);
  HarnessSettings settings;
  // A value that needs all 32 bits, so a clock cut short on its way would not match.
  settings.sample_clock = 0x89ABCDEFu;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  ASSERT_EQ(2u, host.Requests().size());
  EXPECT_EQ(ToCode(HostOpcode::GetSampleClock), host.Requests()[0].opcode);
  EXPECT_EQ(ToCode(HostOpcode::GetPinCount), host.Requests()[1].opcode);
  EXPECT_EQ(0x89ABCDEFu, RecordingModule::Of(host)->SampleClock());
}

TEST(ModuleOpen, AnExtraPinFeedsTheSameVariableAsTheLastDeclaredPin) {
  ResetRecordingModule(kEightPins);
  HarnessSettings settings;
  // Pins 8 and 9 are the extras here.
  settings.pin_count = 10;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  host.AllocateBuffers(4);
  host.QueueListValue(0, 8, 42);
  host.Process(0, 2);
  int16_t value;
  std::memcpy(&value, RecordingModule::Of(host)->variables[7], sizeof value);
  EXPECT_EQ(42, value);
  // The declared pin now writes over the 42 that came through pin 8, which shows that both store
  // in one place.
  host.QueueListValue(2, 7, 43);
  host.Process(2, 2);
  std::memcpy(&value, RecordingModule::Of(host)->variables[7], sizeof value);
  EXPECT_EQ(43, value);
}

TEST(ModuleOpen, WithoutDeclaredPinsExtraHostPinsStoreNothingButStillNotify) {
  // With nothing declared there is no last pin to share, so both host pins have a null variable.
  ResetRecordingModule({});
  HarnessSettings settings;
  settings.pin_count = 2;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  RecordingModule* module = RecordingModule::Of(host);
  ASSERT_EQ(2, module->PinCount());
  EXPECT_EQ(nullptr, module->PinAt(1)->Variable());
  host.AllocateBuffers(2);
  host.QueueListValue(0, 1, 7);
  host.Process(0, 2);
  ASSERT_EQ(1u, RecordingModule::Journal().notifications.size());
  EXPECT_EQ(1, RecordingModule::Journal().notifications[0].pin);
}

TEST(ModuleOpen, ANullHostGivesTheDeclaredPinsAtClockZero) {
  ResetRecordingModule(kEightPins);
  HarnessSettings settings;
  // The clock 77 and the count 12 differ from the expected 0 and 8, so the test would notice if
  // either still reached the module.
  settings.null_callback = true;
  settings.sample_clock = 77;
  settings.pin_count = 12;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  EXPECT_EQ(8, RecordingModule::Of(host)->PinCount());
  EXPECT_EQ(0u, RecordingModule::Of(host)->SampleClock());
  EXPECT_TRUE(host.Requests().empty());
}

TEST(ModuleOpen, AFurtherOpenRebindsAFreshArrayAtTheNewClock) {
  ResetRecordingModule(kEightPins);
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(4);
  // The last argument is the status, which the pin must show as 2 before the second Open can be
  // seen to clear it.
  host.QueueListValue(0, 6, 1, 2);
  host.Process(0, 4);
  ASSERT_EQ(2, RecordingModule::Of(host)->PinAt(6)->Status());
  host.SetHostClock(900);
  host.Open();
  // The pin is looked up again because Open has built a new array; a pointer taken before it must
  // not be reused.
  EXPECT_EQ(0, RecordingModule::Of(host)->PinAt(6)->Status());
  EXPECT_EQ(900u, RecordingModule::Of(host)->SampleClock());
}

TEST(ModuleClose, RunsCloseBeforeAnyDestructorAndAnswersOne) {
  ResetRecordingModule(kEightPins);
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  // Close destroys the instance, so only the static journal is read afterwards.
  EXPECT_EQ(1, host.Close());
  EXPECT_EQ((std::vector<std::string>{"close", "destroyed"}), RecordingModule::Journal().steps);
}

TEST(ModulePins, PinAtBeforeOpenIsReportedAndGivesNoPin) {
  ResetRecordingModule(kEightPins);
  ModuleHarness host(&RecordingModule::Create);
  EXPECT_EQ(nullptr, RecordingModule::Of(host)->PinAt(0));
  // Taking the recorded expressions checks that the one assertion expected was reported, and no
  // other.
  EXPECT_EQ((std::vector<std::string>{"m_pins != 0"}), TakeRecordedExpressions());
}

}  // namespace
