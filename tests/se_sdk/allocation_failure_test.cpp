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

using levelhawk_host::ModuleHost;

SEModuleRecord* SE_CALL CreateEnvelope(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecordingModule({0, 0, 0});
  }
  void TearDown() override {
    g_refuse_objects = false;
    g_refuse_arrays = false;
  }
};

TEST_F(AllocationFailure, WithoutItsPinArrayTheModuleIgnoresUpdatesSilently) {
  ModuleHost host(&RecordingModule::Create);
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
  ModuleHost host(&CreateEnvelope);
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
  ModuleHost host(&RecordingModule::Create);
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

}  // namespace
