// The harness's own side of the lifecycle, against a module that only counts
// what reaches it: process calls and events are refused before Open and
// after Close unless a test turns checking off.
#include "module_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "stand_in_module.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::HostContractError;
using levelhawk_harness::ModuleHarness;

// One instance at a time; it describes no pin.
struct CountingModule {
  // Kept inside the global, so the pointer CountingMain returns stays valid after Close and the
  // counters can still be read then.
  SEModuleRecord record;
  int events = 0;
  int process_calls = 0;
  bool alive = false;
};
CountingModule g_module;

// Counts events and answers 0 to whatever it does not handle. Close answers 1 and clears alive;
// NoPendingEvents answers 1 because no queue is kept.
int32_t SE_CALL CountingDispatcher(SEModuleRecord*, int32_t opcode, int32_t, int32_t, void*,
                                   float) {
  if (opcode == ToCode(ModuleOpcode::AddEvent)) ++g_module.events;
  if (opcode == ToCode(ModuleOpcode::Close)) {
    g_module.alive = false;
    return 1;
  }
  return opcode == ToCode(ModuleOpcode::NoPendingEvents) ? 1 : 0;
}

void SE_CALL CountingProcess(SEModuleRecord*, int32_t, int32_t) {
  ++g_module.process_calls;
}

// Resets the whole global first, so each new harness starts from zero counts. The reset has to
// come before FillRecord, or it would wipe the record just filled.
SEModuleRecord* SE_CALL CountingMain(HostCallback) {
  g_module = CountingModule{};
  stand_in::FillRecord(g_module.record, &g_module, &CountingDispatcher, &CountingProcess);
  g_module.alive = true;
  return &g_module.record;
}

enum class Stage { Fresh, Opened, Closed };
enum class Call { Process, QueueListValue, AddEvent };

struct LifecycleCase {
  const char* name;
  Stage stage;
  Call call;
  bool checks;
  bool refused;  // HostContractError, and nothing reaches the module
};

// Closed means opened and then closed, not merely never opened. Buffers are allocated at every
// stage, so a refused call cannot be put down to missing ones.
void Bring(ModuleHarness& host, Stage stage) {
  if (stage != Stage::Fresh) host.Open();
  host.AllocateBuffers(4);
  if (stage == Stage::Closed) host.Close();
}

// The block of 4 samples matches what Bring allocates. The event is zeroed because only its
// arrival is counted, not its contents.
void Make(ModuleHarness& host, Call call) {
  TimedEvent event;
  std::memset(&event, 0, sizeof event);
  switch (call) {
    case Call::Process:
      host.Process(0, 4);
      return;
    case Call::QueueListValue:
      host.QueueListValue(0, 7, 1);
      return;
    case Call::AddEvent:
      host.AddEvent(event);
      return;
  }
}

class HostLifecycle : public ::testing::TestWithParam<LifecycleCase> {};

TEST_P(HostLifecycle, CallsOutsideOpenAreRefusedWhileChecking) {
  const LifecycleCase& c = GetParam();
  ModuleHarness host(&CountingMain);
  Bring(host, c.stage);
  // Switched only after Bring, so the setup itself runs under the harness's default setting.
  host.SetContractChecks(c.checks);
  // Taken after Bring, so that anything opening or closing sends to the module is left out of the
  // comparison.
  const int events_before = g_module.events;
  const int calls_before = g_module.process_calls;
  if (c.refused) {
    // The exception alone would not show that the call was stopped in time; the unchanged counters
    // show that nothing reached the module first.
    EXPECT_THROW(Make(host, c.call), HostContractError);
    EXPECT_EQ(events_before, g_module.events);
    EXPECT_EQ(calls_before, g_module.process_calls);
    return;
  }
  EXPECT_NO_THROW(Make(host, c.call));
  // A closed instance is gone: nothing can reach it, checked or not.
  const bool reaches = c.stage != Stage::Closed;
  const bool is_event = c.call != Call::Process;
  // Exactly one counter may move, and by one. An unchecked event before Open gives events + 1 and
  // process calls + 0; the same event after Close gives + 0 for both, still without an exception.
  EXPECT_EQ(events_before + (reaches && is_event ? 1 : 0), g_module.events);
  EXPECT_EQ(calls_before + (reaches && !is_event ? 1 : 0), g_module.process_calls);
}

// A row is refused exactly when checks are on and the stage is not Opened. The name becomes part
// of the test's name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Stages, HostLifecycle,
    ::testing::Values(
        LifecycleCase{"ProcessBeforeOpen", Stage::Fresh, Call::Process, true, true},
        LifecycleCase{"ListValueBeforeOpen", Stage::Fresh, Call::QueueListValue, true, true},
        LifecycleCase{"EventBeforeOpen", Stage::Fresh, Call::AddEvent, true, true},
        LifecycleCase{"ProcessAfterClose", Stage::Closed, Call::Process, true, true},
        LifecycleCase{"EventAfterClose", Stage::Closed, Call::AddEvent, true, true},
        LifecycleCase{"ProcessWhenOpen", Stage::Opened, Call::Process, true, false},
        LifecycleCase{"EventWhenOpen", Stage::Opened, Call::AddEvent, true, false},
        LifecycleCase{"UncheckedProcessBeforeOpen", Stage::Fresh, Call::Process, false, false},
        LifecycleCase{"UncheckedEventBeforeOpen", Stage::Fresh, Call::AddEvent, false, false},
        LifecycleCase{"UncheckedProcessAfterClose", Stage::Closed, Call::Process, false, false},
        LifecycleCase{"UncheckedEventAfterClose", Stage::Closed, Call::AddEvent, false, false}),
    [](const ::testing::TestParamInfo<LifecycleCase>& info) { return info.param.name; });

// Opens are not counted: after two of them a single Close ends the instance. If they nested, alive
// would still be true and the last Process would not throw.
TEST(HostLifecycle, ASecondOpenKeepsTheInstanceOpen) {
  ModuleHarness host(&CountingMain);
  host.Open();
  host.Open();
  host.Process(0, 1);
  EXPECT_EQ(1, g_module.process_calls);
  host.Close();
  EXPECT_FALSE(g_module.alive);
  EXPECT_THROW(host.Process(0, 1), HostContractError);
}

}  // namespace
