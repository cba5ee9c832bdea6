// Memory that cannot be had never crashes the module: without its pin array
// it has no pins, and an event copy that cannot be stored is dropped. This
// program replaces the nothrow allocations, which only the framework and the
// module use, so that they can refuse on request.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <vector>

#include "EnvelopeGateModule.h"
#include "recording_assertions.h"
#include "recording_module.h"

namespace {

bool g_refuse_objects = false;
bool g_refuse_arrays = false;

}  // namespace

// Each replacement takes its block from the matching plain allocation, so
// that the usual deletes release it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_refuse_objects) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_refuse_arrays) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using levelhawk_harness::ModuleHarness;

SEModuleRecord* SE_CALL CreateEnvelope(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecordingModule({0, 0, 0}); }
  void TearDown() override {
    g_refuse_objects = false;
    g_refuse_arrays = false;
  }
};

TEST_F(AllocationFailure, WithoutItsPinArrayTheModuleIgnoresUpdatesSilently) {
  ModuleHarness host(&RecordingModule::Create);
  g_refuse_arrays = true;
  host.Open();
  g_refuse_arrays = false;
  RecordingModule* module = RecordingModule::Of(host);
  EXPECT_EQ(0, module->PinCount());
  host.AllocateBuffers(4);
  host.QueueListValue(1, 0, 5);
  host.Process(0, 4);
  EXPECT_TRUE(RecordingModule::Journal().notifications.empty());
  EXPECT_TRUE(RecordedAssertions().empty());
  EXPECT_EQ(1, host.NoPendingEvents());
  // A later Open that gets its array works as usual.
  host.Open();
  EXPECT_EQ(8, module->PinCount());  // the host's count
}

TEST_F(AllocationFailure, TheEnvelopeModuleSkipsItsStatusReportsWithoutPins) {
  ModuleHarness host(&CreateEnvelope);
  g_refuse_arrays = true;
  host.Open();
  g_refuse_arrays = false;
  ASSERT_EQ(2u, host.Requests().size());
  EXPECT_EQ(ToCode(HostOpcode::GetSampleClock), host.Requests()[0].opcode);
  EXPECT_EQ(ToCode(HostOpcode::GetPinCount), host.Requests()[1].opcode);
  EXPECT_TRUE(RecordedAssertions().empty());
  host.AllocateBuffers(8);
  host.QueueListValue(2, EnvelopeGateModule::kPinMode, 2);
  host.Process(0, 8);
  EXPECT_TRUE(RecordedAssertions().empty());
  EXPECT_TRUE(host.Faults().empty());
}

TEST_F(AllocationFailure, AnEventThatCannotBeCopiedIsDropped) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(4);
  g_refuse_objects = true;
  host.QueueListValue(1, 0, 5);
  g_refuse_objects = false;
  EXPECT_EQ(1, host.NoPendingEvents());
  host.QueueListValue(2, 1, 6);
  host.Process(0, 4);
  ASSERT_EQ(1u, RecordingModule::Journal().notifications.size());
  EXPECT_EQ(1, RecordingModule::Journal().notifications[0].pin);
}

std::vector<uint32_t> DataEventValues() {
  std::vector<uint32_t> values;
  for (const DataEventCall& call : RecordingModule::Journal().data_events) {
    values.push_back(static_cast<uint32_t>(call.value));
  }
  return values;
}

void AddDataEvent(ModuleHarness& host, uint32_t time_stamp, int32_t value) {
  TimedEvent event{};
  event.time_stamp = time_stamp;
  event.type = ToCode(TimedEventType::DataEvent);
  event.value = value;
  host.AddEvent(event);
}

TEST_F(AllocationFailure, ASteadyStreamOfEventsAllocatesNothingOnceWarm) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(512);
  // The same shuffled burst twice; the second one with every allocation
  // refused. Each event's value is its offset in the block.
  std::vector<int32_t> order(400);
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>((k * 263) % 400);
  std::vector<uint32_t> expected;
  for (int round = 0; round < 2; ++round) {
    const uint32_t start = host.HostClock();
    if (round == 1) g_refuse_objects = g_refuse_arrays = true;
    for (int32_t k : order) AddDataEvent(host, start + static_cast<uint32_t>(k), k);
    host.Process(0, 512);
    for (uint32_t k = 0; k < order.size(); ++k) expected.push_back(k);
  }
  EXPECT_EQ(expected, DataEventValues());
  EXPECT_EQ(1, host.NoPendingEvents());
}

TEST_F(AllocationFailure, AnEventWhosePlaceNeedsMemoryThatCannotBeHadIsDroppedAlone) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(16);
  AddDataEvent(host, 10, 1);
  g_refuse_arrays = true;  // an event out of time order needs the index
  AddDataEvent(host, 5, 2);
  AddDataEvent(host, 12, 3);  // in time order: needs none
  g_refuse_arrays = false;
  AddDataEvent(host, 7, 4);
  host.Process(0, 16);
  EXPECT_EQ((std::vector<uint32_t>{4, 1, 3}), DataEventValues());
  EXPECT_EQ(1, host.NoPendingEvents());
  EXPECT_TRUE(RecordedAssertions().empty());
}

}  // namespace
