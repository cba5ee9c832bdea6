// The conversions from pin samples to lengths, on their own: saturation,
// NaN to the safe side, the exact multiplication order, and the clamps.
#include "length_conversions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>

#include "pin_units.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

TEST(SaturatingTruncate, TruncatesTowardZeroAndSaturatesOutsideTheRange) {
  const struct {
    double value;
    int32_t expected;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {2147483647.0, kMax},
      {2147483647.9, kMax},
      {2147483648.0, kMax},
      {1e300, kMax},
      {kInf, kMax},
      {-2147483648.0, kMin},
      {-2147483648.9, kMin},
      {-2147483649.0, kMin},
      {-kInf, kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, levelhawk::SaturatingTruncate(c.value)) << c.value;
  }
}

TEST(MillisecondsFromPin, IsTenTimesTheSampleRoundedToFloat) {
  EXPECT_EQ(1.0f, levelhawk::MillisecondsFromPin(0.1f));
  EXPECT_EQ(1000.0f, levelhawk::MillisecondsFromPin(100.0f));
  EXPECT_EQ(-2.5f, levelhawk::MillisecondsFromPin(-0.25f));
  // Beyond the float range ten times the sample is infinite.
  EXPECT_EQ(std::numeric_limits<float>::infinity(), levelhawk::MillisecondsFromPin(FLT_MAX));
}

TEST(WindowLength, FollowsTheRateTheWidthAndBothClamps) {
  const struct {
    float rate;
    float width_ms;
    int32_t expected;
  } cases[] = {
      {44100.0f, 1.0f, 44},  // 44.1000002...: 0.001f is slightly above a thousandth
      {44100.0f, 10.0f, 441},
      {44100.0f, 1000.0f, 44100},
      {44100.0f, 1010.0f, 44100},
      {44100.0f, 1e7f, 44100},
      {44100.0f, 1e31f, 44100},  // saturates, then the clamp to the rate
      {4000.0f, 1.0f, 4},
      {4000.0f, 2.0f, 8},
      {1000.0f, 1.0f, 1},  // exactly 1.0000000475
      {44100.0f, 0.0f, 1},
      {44100.0f, -5.0f, 1},
      {44100.0f, 0.01f, 1},
      {0.5f, 10.0f, 1},  // the rate clamp would give 0
      {0.0f, 10.0f, 1},
      {-44100.0f, 10.0f, 1},
      {kNaN, 10.0f, 1},
      {44100.0f, kNaN, 1},
      {100.5f, 1e9f, 100},
      // 305.0000055...: with a thousandth in double it would be 304.99999...
      {44100.0f, 6.91609955f, 305},
      // The longest ring: 2^24 samples, whatever the rate asks for.
      {16777216.0f, 1000.0f, 16777216},
      {16777218.0f, 1000.0f, 16777216},
      {16777216.0f, 999.99f, 16777048},  // just below the cap nothing changes
      {1e9f, 1000.0f, 16777216},
      {1e30f, 1.0f, 16777216},
      {kInfF, 1.0f, 16777216},
      {1e30f, 1e-34f, 1},  // a width far below one sample is still one sample
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, levelhawk::WindowLength(c.rate, c.width_ms))
        << c.rate << " Hz, " << c.width_ms << " ms";
  }
}

TEST(HoldLength, IsUnclampedButSaturated) {
  const struct {
    float rate;
    float hold_ms;
    int32_t expected;
  } cases[] = {
      {44100.0f, 100.0f, 4410}, {44100.0f, 0.0f, 0},        {44100.0f, 0.01f, 0},
      {4000.0f, -1.0f, -4},     {44100.0f, 1e30f, kMax},    {44100.0f, -1e30f, kMin},
      {44100.0f, kNaN, 0},      {-44100.0f, 100.0f, -4410},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, levelhawk::HoldLength(c.rate, c.hold_ms))
        << c.rate << " Hz, " << c.hold_ms << " ms";
  }
}

// The host's window length, which front ends use to line Preroll up with
// In, must be the module's own for every rate and "Width ms" sample.
TEST(WindowLength, HostAndModuleAgreeOnEveryRateAndWidth) {
  const float rates[] = {kNaN,      -kInfF,      -44100.0f,   0.0f,        1e-30f,
                         0.5f,      1.0f,        1000.0f,     44100.0f,    48000.0f,
                         192000.0f, 16777215.0f, 16777216.0f, 16777218.0f, 33554432.0f,
                         1e9f,      1e30f,       FLT_MAX,     kInfF};
  const float width_pins[] = {kNaN,   -kInfF,   -FLT_MAX, -1.0f, -0.0f,        0.0f, 1e-45f,
                              1e-30f, 0.001f,   0.0001f,  0.1f,  0.691609955f, 1.0f, 99.999f,
                              100.0f, 100.001f, 1e7f,     1e30f, FLT_MAX,      kInfF};
  for (float rate : rates) {
    for (float width_pin : width_pins) {
      const int32_t module_window =
          levelhawk::WindowLength(rate, levelhawk::MillisecondsFromPin(width_pin));
      EXPECT_EQ(module_window, levelhawk::WindowSamples(rate, width_pin))
          << rate << " Hz, \"Width ms\" " << width_pin;
      EXPECT_GE(module_window, 1);
      EXPECT_LE(module_window, levelhawk::kLongestWindow);
    }
  }
  EXPECT_EQ(levelhawk::kLongestWindow, levelhawk::kLongestWindowSamples);
}

}  // namespace
