// Seeded random scenarios over every measure, shape, width and hold,
// changes on every sample included: the module through the host harness,
// in random process calls, agrees with the reference model to the bit.
#include <gtest/gtest.h>

#include <cmath>

#include "envelope_test_support.h"
#include "reference_run.h"
#include "scenario_generator.h"

namespace {

using levelhawk_scenarios::GenerateScenario;
using levelhawk_scenarios::Partition;
using levelhawk_scenarios::ScenarioShape;
using levelhawk_test::SameSamples;

// What the scenarios made the module do, so that agreement is not the
// agreement of two silent outputs.
struct Coverage {
  int64_t full_height = 0;  // Output exactly 1.0
  int64_t fractional = 0;   // Output strictly between 0 and 1
  int64_t above_one = 0;    // continuous envelope above 1
  int64_t delayed = 0;      // Preroll non-zero
};

void Count(const levelhawk_scenarios::ScenarioOutputs& outputs, Coverage& coverage) {
  for (float y : outputs.output) {
    if (y == 1.0f) ++coverage.full_height;
    if (y > 0.0f && y < 1.0f) ++coverage.fractional;
    if (y > 1.0f) ++coverage.above_one;
  }
  for (float y : outputs.preroll) {
    if (y != 0.0f) ++coverage.delayed;
  }
}

TEST(ModelComparison, SeededScenariosAgreeWithTheReferenceModelToTheBit) {
  Coverage coverage;
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScenarioShape shape;
    shape.seed = seed * 7919;
    shape.length = 4000;
    if (seed % 4 == 1) shape.start_clock = 0xFFFFFFFEu - 1000u * static_cast<uint32_t>(seed % 3);
    if (seed % 5 == 0) shape.per_sample_lengths = false;
    const auto scenario = GenerateScenario(shape);
    const auto module =
        levelhawk_test::RunModule(scenario, Partition::Random(seed, seed % 3 == 0 ? 7 : 500, 9));
    const auto model = levelhawk_reference::RunReference(scenario);
    ASSERT_TRUE(module.faults.empty());
    EXPECT_TRUE(SameSamples(model.output, module.output)) << "Output";
    EXPECT_TRUE(SameSamples(model.preroll, module.preroll)) << "Preroll";
    Count(module, coverage);
  }
  EXPECT_GT(coverage.full_height, 25000);
  EXPECT_GT(coverage.fractional, 25000);
  EXPECT_GT(coverage.above_one, 100);
  EXPECT_GT(coverage.delayed, 120000);
}

// One measure and shape at a time, with steady lengths, over longer runs so
// that many thousand-sample full passes come and go.
TEST(ModelComparison, LongRunsOfEachMeasureAndShapeAgreeWithTheReferenceModel) {
  for (int32_t math = 0; math < 3; ++math) {
    for (int32_t mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE("math " + std::to_string(math) + " mode " + std::to_string(mode));
      ScenarioShape shape;
      shape.seed = 1000u + static_cast<uint64_t>(math * 3 + mode);
      shape.length = 12000;
      shape.math = math;
      shape.mode = mode;
      shape.per_sample_lengths = false;
      const auto scenario = GenerateScenario(shape);
      const auto module =
          levelhawk_test::RunModule(scenario, Partition::Random(shape.seed, 333, 3));
      const auto model = levelhawk_reference::RunReference(scenario);
      EXPECT_TRUE(SameSamples(model.output, module.output)) << "Output";
      EXPECT_TRUE(SameSamples(model.preroll, module.preroll)) << "Preroll";
    }
  }
}

}  // namespace
