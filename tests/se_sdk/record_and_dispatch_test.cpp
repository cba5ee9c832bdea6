// The constructed instance, its record and the dispatcher's opcode switch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recording_assertions.h"
#include "recording_module.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;

// Sends opcodes straight to a module's dispatcher, mostly without opening it, and checks the
// answer together with what changed. The fixture declares two list pins before each test, and
// modules built afterwards copy that declaration. Answers alone would not show whether a handler
// ran, so the tests also look at the journal, the module's settings, the host requests and
// marker-filled buffers.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecordingModule({0, 0}); }
};

TEST_F(Dispatcher, AConstructedInstanceHasItsDefaultsAndAFilledRecord) {
  ModuleHarness host(&RecordingModule::Create);
  RecordingModule* module = RecordingModule::Of(host);
  EXPECT_EQ(44100.0f, module->SampleRate());
  EXPECT_EQ(1024, module->BlockSize());
  EXPECT_EQ(0u, module->SampleClock());
  EXPECT_EQ(1, host.NoPendingEvents());
  const SEModuleRecord* record = host.Record();
  EXPECT_EQ(kSEModuleMagic, record->magic);
  EXPECT_EQ(&SEModule_base::DispatcherEntry, record->dispatcher);
  EXPECT_EQ(&SEModule_base::ProcessEntry, record->process);
  // Cast to the base first, because the record holds the address of the base part, which is also
  // what the dispatcher works with.
  EXPECT_EQ(static_cast<SEModule_base*>(module), record->object);
  EXPECT_EQ(1, record->fixed_one);
  EXPECT_EQ(0, record->reserved_b);
  for (int32_t word : record->reserved_a) EXPECT_EQ(0, word);
  for (int32_t word : record->reserved_c) EXPECT_EQ(0, word);
  EXPECT_TRUE(host.Requests().empty());  // construction does not call the host
}

TEST_F(Dispatcher, SampleRateComesFromTheFloatAndBlockSizeFromTheValue) {
  ModuleHarness host(&RecordingModule::Create);
  RecordingModule* module = RecordingModule::Of(host);
  // The index 3 and value 777 are decoys that must be ignored. The half in 48000.5 is exact in a
  // float and would be lost if the rate passed through an integer.
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::SetSampleRate), 3, 777, nullptr, 48000.5f));
  EXPECT_EQ(48000.5f, module->SampleRate());
  EXPECT_EQ(1024, module->BlockSize());
  // The roles are swapped here: 64 is the real argument and the float is the decoy, so the earlier
  // rate must survive.
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::SetBlockSize), 3, 64, nullptr, 96000.0f));
  EXPECT_EQ(64, module->BlockSize());
  EXPECT_EQ(48000.5f, module->SampleRate());
}

TEST_F(Dispatcher, OpcodesOutsideTheTableAnswerZeroAndChangeNothing) {
  ModuleHarness host(&RecordingModule::Create);
  // 11 is the first number after the last opcode, 10. The lowest integer is written as a
  // subtraction because 2147483648 does not fit a 32-bit int before the minus sign is applied.
  for (int32_t opcode : {11, 12, 255, -1, -2147483647 - 1, 2147483647}) {
    EXPECT_EQ(0, host.Dispatch(opcode, 1, 1, nullptr, 1.0f)) << opcode;
  }
  EXPECT_TRUE(RecordingModule::Journal().steps.empty());
  EXPECT_TRUE(RecordingModule::Journal().pin_info_calls.empty());
  EXPECT_EQ(44100.0f, RecordingModule::Of(host)->SampleRate());
  EXPECT_EQ(0u, RecordingModule::Of(host)->PinCount());
}

TEST_F(Dispatcher, TheBaseAnswersNoToQueriesAndDescriptions) {
  // Replaces the fixture's two pins with none, so that pin 0 is out of range and the recording
  // module declines it. It must happen before the module is built.
  ResetRecordingModule({});
  ModuleHarness host(&RecordingModule::Create);
  PinInfo pin;
  std::memset(&pin, 0x33, sizeof pin);
  const PinInfo before = pin;
  ModuleInfo info;
  std::memset(&info, 0x44, sizeof info);
  int32_t data = 9;
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::Query4), 0, 0, &data));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::Query5), 0, 0, &data));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), 0, 0, &pin));
  EXPECT_EQ(0, std::memcmp(&before, &pin, sizeof pin));
  // The plain base, not the recording module: no description at all.
  SEModule_base base(nullptr);
  EXPECT_EQ(0, SEModule_base::DispatcherEntry(base.Record(), ToCode(ModuleOpcode::GetModuleInfo), 0,
                                              0, &info, 0.0f));
  // Looks at every byte of the description, so even a single member written by the base would
  // break the run of markers.
  unsigned char bytes[sizeof info];
  std::memcpy(bytes, &info, sizeof info);
  for (unsigned char byte : bytes) EXPECT_EQ(0x44, byte);
  EXPECT_EQ(9, data);
}

TEST_F(Dispatcher, GetPinInfoAnswersExactlyOneForAPinThatExists) {
  ModuleHarness host(&RecordingModule::Create);
  PinInfo pin;
  std::memset(&pin, 0, sizeof pin);
  // With two pins declared, 1 is the last valid number and 2 the first invalid one.
  EXPECT_EQ(1, host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), 1, 0, &pin));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), 2, 0, &pin));
}

TEST_F(Dispatcher, ANullRecordAddressOnDescriptionsAndEventsIsNeverUsed) {
  ModuleHarness host(&RecordingModule::Create);
  // Pin 0 exists, so the zero comes from the null address and not from the index.
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::GetPinInfo), 0, 0, nullptr));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::GetModuleInfo), 0, 0, nullptr));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::AddEvent), 0, 0, nullptr));
  // The recording module logs each GetPinInfo call before it checks anything. An empty log
  // therefore proves that the dispatcher turned the null away without calling it.
  EXPECT_TRUE(RecordingModule::Journal().pin_info_calls.empty());
  EXPECT_EQ(1, host.NoPendingEvents());
  EXPECT_TRUE(RecordedAssertions().empty());
}

TEST_F(Dispatcher, AddEventAndResumeAnswerZero) {
  ModuleHarness host(&RecordingModule::Create);
  TimedEvent event;
  std::memset(&event, 0, sizeof event);
  event.time_stamp = 5;
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::AddEvent), 0, 0, &event));
  EXPECT_EQ(0, host.Dispatch(ToCode(ModuleOpcode::Resume)));
  // Zero means that something is still queued: Resume has neither delivered nor dropped the event.
  EXPECT_EQ(0, host.NoPendingEvents());
}

TEST_F(Dispatcher, AnInstanceWithANullHostAnswersEveryRequestWithZero) {
  HarnessSettings settings;
  settings.null_callback = true;
  ModuleHarness host(&RecordingModule::Create, settings);
  RecordingModule* module = RecordingModule::Of(host);
  // These two requests would normally return a clock and a pin count, so zero has to serve as a
  // usable answer for both.
  EXPECT_EQ(0, module->HostRequest(ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.0f));
  EXPECT_EQ(0, module->HostRequest(ToCode(HostOpcode::GetPinCount), 0, 0, nullptr, 0.0f));
  EXPECT_TRUE(host.Requests().empty());
}

}  // namespace
