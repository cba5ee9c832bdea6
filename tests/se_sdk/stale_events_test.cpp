// The harness reports events that a module still holds at Close although
// their time has passed: the trace of a routine that replaced the block
// splitting (a ProcessSamples named Process, with override so it compiles).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SEModule_base.h"
#include "module_harness.h"
#include "recording_assertions.h"
#include "se_pin_table.h"

namespace {

using levelhawk_harness::ModuleHarness;

// In -> Out, with a list whose updates a correct module receives.
class CopyModule : public SEModule_base {
 public:
  explicit CopyModule(HostCallback host) : SEModule_base(host) {}
  void Open() override {
    SetProcessFunction(&CopyModule::ProcessSamples);
    SEModule_base::Open();
  }
  bool GetPinInfo(int index, PinInfo* info) override { return kPins.Describe(*this, index, info); }
  void ProcessSamples(int32_t offset, int32_t frames) {
    for (int32_t i = offset; i < offset + frames; ++i) m_out[i] = m_in[i] + m_edge;
  }

 protected:
  static const SEPinTable<CopyModule, 3> kPins;
  float* m_in = nullptr;
  float* m_out = nullptr;
  int16_t m_edge = 0;
};

const SEPinTable<CopyModule, 3> CopyModule::kPins = {{
    SEAudioPin<&CopyModule::m_in>("In", PinDirection::In, "0"),
    SEAudioPin<&CopyModule::m_out>("Out", PinDirection::Out),
    SEListPin<&CopyModule::m_edge>("Edge", PinDirection::Setting, "0", "rising=0,falling=1"),
}};

// Its routine named Process: the base's block splitting never runs.
class DispatcherReplacingModule : public CopyModule {
 public:
  explicit DispatcherReplacingModule(HostCallback host) : CopyModule(host) {}
  void Process(int32_t offset, int32_t frames) override { ProcessSamples(offset, frames); }
};

template <typename Module>
SEModuleRecord* SE_CALL Create(HostCallback host) {
  return (new Module(host))->Record();
}

struct StaleCase {
  const char* name;
  bool replaces_dispatcher;
  std::vector<uint32_t> event_clocks;
  int32_t processed;  // samples, in one call
  bool fault;
};

class StaleEventsAtClose : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleEventsAtClose, AreAFaultOnlyWhenTheirTimeHasPassed) {
  const StaleCase& c = GetParam();
  ModuleHarness host(c.replaces_dispatcher ? &Create<DispatcherReplacingModule> : &Create<CopyModule>);
  host.Open();
  host.AllocateBuffers(256);
  for (uint32_t clock : c.event_clocks) host.QueueListValue(clock, 2, 1);
  host.Process(0, c.processed);
  host.Close();
  const std::vector<std::string>& faults = host.Faults();
  const bool reported = std::any_of(faults.begin(), faults.end(), [](const std::string& f) {
    return f.find("never delivered") != std::string::npos;
  });
  EXPECT_EQ(c.fault, reported) << ::testing::PrintToString(faults);
  if (c.fault) {
    EXPECT_NE(std::string::npos,
              faults.back().find("due at sample " + std::to_string(c.event_clocks.front())));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Harness, StaleEventsAtClose,
    ::testing::Values(StaleCase{"ReplacedDispatcherMissesAnEvent", true, {10}, 64, true},
                      StaleCase{"ReplacedDispatcherMissesSeveral", true, {3, 3, 40}, 64, true},
                      StaleCase{"DeliveredEventsLeaveNothing", false, {10, 40}, 64, false},
                      StaleCase{"AnEventAtTheEndClockMayWait", true, {64}, 64, false},
                      StaleCase{"AFutureEventMayWait", false, {200}, 64, false},
                      StaleCase{"NoEventsNoFault", true, {}, 64, false}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

TEST(StaleEventsAtClose, ResumeRaisesOverdueEventsToTheClock) {
  // Host clock moved ahead: the module raises the events, which are then
  // due at the next block, not stale.
  ModuleHarness host(&Create<CopyModule>);
  host.Open();
  host.AllocateBuffers(64);
  host.QueueListValue(10, 2, 1);
  host.SetHostClock(1000);
  host.Resume();
  host.Close();
  EXPECT_TRUE(host.Faults().empty()) << ::testing::PrintToString(host.Faults());
}

}  // namespace
