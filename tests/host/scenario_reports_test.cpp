// The scenario runner lists every framework report raised during a run among
// the run's faults, and leaves none behind for the test to trip over.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "EnvelopeGateModule.h"
#include "recording_assertions.h"
#include "scenario.h"
#include "se_assert.h"

namespace {

// The module, raising one report on the first segment of every instance.
class ReportingModule : public EnvelopeGateModule {
 public:
  using EnvelopeGateModule::EnvelopeGateModule;
  void ProcessSamples(int32_t bufferOffset, int32_t sampleFrames) override {
    if (!m_reported) SEReportAssertion("segment_was_checked", "SEModule_base", 77);
    m_reported = true;
    EnvelopeGateModule::ProcessSamples(bufferOffset, sampleFrames);
  }

 private:
  bool m_reported = false;
};

SEModuleRecord* SE_CALL ReportingMain(HostCallback host) {
  return (new ReportingModule(host))->Record();
}

SEModuleRecord* SE_CALL QuietMain(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

levelhawk_scenarios::Scenario Steady() {
  levelhawk_scenarios::Scenario scenario;
  scenario.name = "steady";
  scenario.Append(300, 0.5f, 0.1f, 0.1f, 1.0f);
  return scenario;
}

TEST(ScenarioReports, AReportDuringARunIsAFaultOfTheRun) {
  const auto outputs = levelhawk_scenarios::RunThroughHost(
      &ReportingMain, Steady(), levelhawk_scenarios::Partition::Fixed(64));
  EXPECT_EQ(
      (std::vector<std::string>{"framework report: segment_was_checked (SEModule_base, line 77)"}),
      outputs.faults);
  EXPECT_TRUE(RecordedAssertions().empty());
}

TEST(ScenarioReports, ARunWithoutReportsHasNoFaults) {
  const auto outputs = levelhawk_scenarios::RunThroughHost(
      &QuietMain, Steady(), levelhawk_scenarios::Partition::Fixed(64));
  EXPECT_TRUE(outputs.faults.empty());
  EXPECT_EQ(300u, outputs.output.size());
}

}  // namespace
