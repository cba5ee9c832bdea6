// List values outside the documented ones: every Math value but 0 and 1
// measures RMS, every Mode value but 0 and 2 is the rectangle.
#include <gtest/gtest.h>

#include <string>

#include "envelope_test_support.h"
#include "scenario_generator.h"

namespace {

using levelhawk_scenarios::GenerateScenario;
using levelhawk_scenarios::ScenarioShape;
using levelhawk_test::RunModule;
using levelhawk_test::SameSamples;

// Seed, length and rate are fixed, so two calls differ only in the list values asked for and their
// outputs can be compared sample by sample.
levelhawk_scenarios::ScenarioOutputs RunWith(int32_t math, int32_t mode) {
  ScenarioShape shape;
  shape.seed = 4242;
  shape.length = 3000;
  shape.sample_rate = 8000.0f;
  shape.math = math;
  shape.mode = mode;
  return RunModule(GenerateScenario(shape));
}

TEST(ListValues, EveryOtherMathValueMeasuresRms) {
  const auto rms = RunWith(2, 0);
  // A guard: if 1 and 2 gave the same samples here, the equalities below would not tell which
  // measure the other values select.
  ASSERT_FALSE(SameSamples(RunWith(1, 0).output, rms.output)) << "RMS looks like the average";
  for (int32_t math : {3, -1, 7, 0x7FFF, -0x8000, 0x10005}) {
    EXPECT_TRUE(SameSamples(rms.output, RunWith(math, 0).output)) << "Math " << math;
  }
}

TEST(ListValues, EveryOtherModeValueIsTheRectangle) {
  const auto rectangle = RunWith(0, 1);
  ASSERT_FALSE(SameSamples(RunWith(0, 2).output, rectangle.output))
      << "the rectangle looks like the trapezoid";
  // Both ends of the 16-bit range are covered, and 0x10001, whose low half is 1, the rectangle
  // itself.
  for (int32_t mode : {3, -1, 7, 0x7FFF, -0x8000, 0x10001}) {
    EXPECT_TRUE(SameSamples(rectangle.output, RunWith(0, mode).output)) << "Mode " << mode;
  }
}

// 0x10001 reduces to 1 and 0x20002 to 2, so both runs must match.
TEST(ListValues, OnlyTheLowSixteenBitsOfAListValueCount) {
  EXPECT_TRUE(SameSamples(RunWith(1, 2).output, RunWith(0x10001, 0x20002).output));
}

}  // namespace
