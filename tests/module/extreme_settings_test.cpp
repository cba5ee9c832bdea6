// With finite "In" and "Denoise", no width, hold, threshold or sample rate,
// however extreme, makes "Output" anything but finite, in any measure or
// shape, with the lengths changing under way.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "envelope_test_support.h"
#include "seeded_random.h"

namespace {

using levelhawk_scenarios::kPinMath;
using levelhawk_scenarios::kPinMode;
using levelhawk_scenarios::Partition;
using levelhawk_scenarios::Scenario;
using levelhawk_scenarios::SeededRandom;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const float kWidths[] = {-FLT_MAX, -kInf, -1.0f, 0.0f,  -0.0f,   1e-30f, 1e-6f,
                         0.1f,     0.5f,  kNaN,  1e30f, FLT_MAX, kInf};
const float kHolds[] = {-FLT_MAX, -kInf, -1e30f, -1.0f, 0.0f,    1e-30f,
                        0.1f,     5.0f,  kNaN,   1e30f, FLT_MAX, kInf};
const float kThresholds[] = {-FLT_MAX, -1.0f, -FLT_MIN, 0.0f,  1e-45f,
                             0.01f,    0.5f,  1.0f,     1e30f, FLT_MAX};

struct RateCase {
  const char* name;
  float rate;
  // Positive widths at rates of 2^31 and more would ask for rings of 2^31
  // samples; those rates run with the rest of the widths.
  bool positive_widths;
};

void PrintTo(const RateCase& rate, std::ostream* os) {
  *os << rate.name;
}

class ExtremeSettings : public ::testing::TestWithParam<RateCase> {};

TEST_P(ExtremeSettings, OutputStaysFiniteForFiniteInputs) {
  SeededRandom random(std::string(GetParam().name).size() * 131 + 7);
  Scenario scenario;
  scenario.sample_rate = GetParam().rate;
  std::vector<float> widths;
  for (float width : kWidths) {
    if (GetParam().positive_widths || !(width > 0.0f)) widths.push_back(width);
  }
  const int32_t length = 6000;
  for (int32_t k = 0; k < length; ++k) {
    // Mostly steady stretches, with every setting changing on every sample
    // for a while.
    const int32_t step = (k / 700) % 3 == 2 ? k : k / 97;
    const float in = random.Below(50) == 0 ? random.Signed() * 1000.0f : random.Signed();
    scenario.Append(1, in, kThresholds[static_cast<size_t>(k / 43) % 10],
                    widths[static_cast<size_t>(step) % widths.size()],
                    kHolds[static_cast<size_t>(k / 61) % 12]);
  }
  for (int32_t k = 0; k < length; k += 250) {
    scenario.changes.push_back({k, kPinMath, (k / 250) % 3});
    scenario.changes.push_back({k, kPinMode, (k / 750) % 3});
  }
  const auto outputs = levelhawk_test::RunModule(scenario, Partition::Random(4, 300, 5));
  EXPECT_TRUE(outputs.faults.empty());
  int64_t non_zero = 0;
  for (size_t k = 0; k < outputs.output.size(); ++k) {
    ASSERT_TRUE(std::isfinite(outputs.output[k])) << "sample " << k << ": " << outputs.output[k];
    ASSERT_TRUE(std::isfinite(outputs.preroll[k])) << "sample " << k;
    if (outputs.output[k] != 0.0f) ++non_zero;
  }
  EXPECT_GT(non_zero, 0) << "the gate never opened";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ExtremeSettings,
    ::testing::Values(RateCase{"Zero", 0.0f, true}, RateCase{"Negative", -44100.0f, true},
                      RateCase{"Tiny", 1e-30f, true}, RateCase{"Half", 0.5f, true},
                      RateCase{"One", 1.0f, true}, RateCase{"Three", 3.0f, true},
                      RateCase{"Thousand", 1000.0f, true}, RateCase{"Usual", 48000.0f, true},
                      RateCase{"NotANumber", kNaN, true}, RateCase{"Largest", FLT_MAX, false},
                      RateCase{"Infinite", kInf, false}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

}  // namespace
