// However a host cuts the stream into process calls, and wherever in its
// buffers it puts them, the outputs are the same to the bit; so are they
// wherever the host's clock starts, the wrap included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelope_test_support.h"
#include "reference_run.h"
#include "scenario_generator.h"

namespace {

using levelhawk_scenarios::GenerateScenario;
using levelhawk_scenarios::kPinMath;
using levelhawk_scenarios::kPinMode;
using levelhawk_scenarios::Partition;
using levelhawk_scenarios::Scenario;
using levelhawk_scenarios::ScenarioShape;
using levelhawk_test::RunModule;
using levelhawk_test::SameSamples;

struct SplitCase {
  const char* name;
  ScenarioShape shape;
};

// Sets only seed, length and start clock. The other fields keep the defaults of ScenarioShape
// unless a case overrides them, as the first two cases do with math and mode.
ScenarioShape Shape(uint64_t seed, uint32_t start_clock = 0) {
  ScenarioShape shape;
  shape.seed = seed;
  shape.length = 5000;
  shape.start_clock = start_clock;
  return shape;
}

void PrintTo(const SplitCase& split, std::ostream* os) {
  *os << split.name;
}

std::vector<SplitCase> SplitCases() {
  ScenarioShape peak = Shape(11);
  peak.math = 0;
  ScenarioShape rms_trapezoid = Shape(12);
  rms_trapezoid.math = 2;
  rms_trapezoid.mode = 2;
  // The wrap has to fall inside the 5000 samples: from 0xFFFFFFFF - 1700, sample 1701 (counted
  // from 0) is the first with clock 0.
  return {
      {"PeakWithChangingShapes", peak},
      {"RmsTrapezoid", rms_trapezoid},
      {"EverythingChanging", Shape(13)},
      {"ClockStartingJustBelowTheWrap", Shape(14, 0xFFFFFFFFu - 1700u)},
      // An event stamped with the very last clock cannot be delivered, so the
      // lists are set one clock earlier.
      {"ClockStartingOneSampleBeforeItsLastValue", Shape(15, 0xFFFFFFFEu)},
  };
}

std::vector<Partition> Partitions() {
  std::vector<Partition> partitions;
  for (int32_t block : {1, 2, 3, 7, 31, 32, 33, 64, 127, 813}) {
    partitions.push_back(Partition::Fixed(block));
    // The same cut again at a nonzero offset, from 2 to 5 for these sizes: block 7 gives 1 + 7 % 5
    // = 3.
    partitions.push_back(Partition::Fixed(block, 1 + block % 5));
  }
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    partitions.push_back(Partition::Random(seed, seed % 2 ? 64 : 900, 24));
  }
  return partitions;
}

class BlockSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BlockSplitTest, EveryBlockSplitAndBufferOffsetGivesTheSameBits) {
  const Scenario scenario = GenerateScenario(GetParam().shape);
  const auto whole = RunModule(scenario, Partition::Fixed(scenario.Length()));
  // The single call is the yardstick for every partition below, so a fault in it ends the test
  // here.
  ASSERT_TRUE(whole.faults.empty());
  const auto partitions = Partitions();
  for (size_t p = 0; p < partitions.size(); ++p) {
    SCOPED_TRACE("partition " + std::to_string(p) + ", first block " +
                 std::to_string(partitions[p].blocks[0]) + ", first offset " +
                 std::to_string(partitions[p].offsets[0]));
    const auto split = RunModule(scenario, partitions[p]);
    EXPECT_TRUE(split.faults.empty());
    EXPECT_TRUE(SameSamples(whole.output, split.output)) << "Output";
    EXPECT_TRUE(SameSamples(whole.preroll, split.preroll)) << "Preroll";
  }
}

// Equal bits across splits would also come from a module that is wrong in the same way each time.
// Comparing the one-call run with the model rules that out, and through the test above it covers
// the other partitions too.
TEST_P(BlockSplitTest, WholeRunAgreesWithTheReferenceModel) {
  const Scenario scenario = GenerateScenario(GetParam().shape);
  const auto module = RunModule(scenario, Partition::Fixed(scenario.Length()));
  const auto model = levelhawk_reference::RunReference(scenario);
  EXPECT_TRUE(SameSamples(model.output, module.output)) << "Output";
  EXPECT_TRUE(SameSamples(model.preroll, module.preroll)) << "Preroll";
}

TEST_P(BlockSplitTest, OutputsDoNotDependOnWhereTheHostClockStarts) {
  Scenario scenario = GenerateScenario(GetParam().shape);
  // Both runs use the same random partition, so the start clock is the only thing that differs
  // between them.
  const auto original = RunModule(scenario, Partition::Random(3, 200, 4));
  // From 0x7FFFFFFF the top bit flips after one sample; from 0xFFFFF000 the clock wraps at sample
  // 4096, late in the run.
  for (uint32_t start : {0u, 0x7FFFFFFFu, 0xFFFFF000u}) {
    SCOPED_TRACE(start);
    scenario.start_clock = start;
    const auto moved = RunModule(scenario, Partition::Random(3, 200, 4));
    EXPECT_TRUE(SameSamples(original.output, moved.output)) << "Output";
    EXPECT_TRUE(SameSamples(original.preroll, moved.preroll)) << "Preroll";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeded, BlockSplitTest, ::testing::ValuesIn(SplitCases()),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           // The name becomes part of the test's name, so it must be unique among
                           // the cases and hold only letters, digits or underscores.
                           return std::string(info.param.name);
                         });

// List changes on the first and on the last sample of 32-sample calls take
// effect at exactly their sample, as the one-sample calls and the model say.
TEST(ListChangesAtBlockEdges, TakeEffectAtTheirExactSample) {
  ScenarioShape shape = Shape(21);
  shape.math = 0;
  shape.mode = 0;
  Scenario scenario = GenerateScenario(shape);
  const int32_t values[] = {2, 1, 0, 1, 2, 0};
  int n = 0;
  // Block 1 puts a Mode change on sample 31, the last of the first call, and a Math change on
  // sample 32, the first of the second; block 4 does so at 127 and 128. The loop's bound keeps
  // both samples inside the scenario.
  for (int32_t block = 1; block * 32 < scenario.Length(); block += 3) {
    scenario.changes.push_back({block * 32 - 1, kPinMode, values[n % 6]});
    // Math reads the table one step ahead of Mode, so the pairs vary: Mode 2 with Math 1, then 1
    // with 0, then 0 with 1.
    scenario.changes.push_back({block * 32, kPinMath, values[(n + 1) % 6]});
    ++n;
  }
  const auto edges = RunModule(scenario, Partition::Fixed(32, 7));
  // In one-sample calls each change lands on a call of its own, so a change applied a sample early
  // or late at a 32-sample edge shows up as a difference.
  const auto single = RunModule(scenario, Partition::Fixed(1));
  const auto model = levelhawk_reference::RunReference(scenario);
  EXPECT_TRUE(SameSamples(single.output, edges.output));
  EXPECT_TRUE(SameSamples(model.output, edges.output));
  EXPECT_TRUE(SameSamples(model.preroll, edges.preroll));
}

}  // namespace
