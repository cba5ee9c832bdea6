// The conversions every front end shares, from the units people type to pin
// values and gains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "denoise/denoise_math.h"
#include "pin_units.h"

namespace {

using levelhawk::MillisecondsToPinValue;
using levelhawk_denoise::ApplyFloor;
using levelhawk_denoise::DecibelsToLinear;
using levelhawk_denoise::FloorRatio;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct DecibelCase {
  double decibels;
  float linear;
};

TEST(PinConversionsTest, DecibelsBecomeTheNearestFloatOfTheExactPower) {
  const DecibelCase cases[] = {
      {0.0, 1.0f},     {20.0, 10.0f},   {-20.0, 0.1f},  {-40.0, 0.01f},
      {-60.0, 0.001f}, {-120.0, 1e-6f}, {40.0, 100.0f}, {-kInf, 0.0f},
      {kInf, kInfF},   {800.0, kInfF},  // beyond float: infinity, not an out-of-range conversion
      {-1000.0, 0.0f},
  };
  for (const DecibelCase& c : cases) {
    EXPECT_EQ(Bits(c.linear), Bits(DecibelsToLinear(c.decibels))) << c.decibels << " dB";
  }
  EXPECT_TRUE(std::isnan(DecibelsToLinear(std::nan(""))));
  // Float's largest value is 770.63 dB.
  EXPECT_TRUE(std::isfinite(DecibelsToLinear(770.6)));
  EXPECT_EQ(kInfF, DecibelsToLinear(770.7));
}

TEST(PinConversionsTest, DecibelsRoundOnceFromDoubleNotThroughFloatArithmetic) {
  // Rounded once from double, the result is the float nearest the exact
  // power; float arithmetic on the way misses it for some levels. Over a
  // sweep, every result is within half a float step of the long-double power.
  int differs_from_float_math = 0;
  for (int tenth = -1600; tenth <= 200; ++tenth) {
    const double decibels = tenth / 10.0;
    const float value = DecibelsToLinear(decibels);
    const long double exact = std::pow(10.0L, static_cast<long double>(decibels) / 20.0L);
    const long double step =
        static_cast<long double>(std::nextafter(value, kInfF)) - static_cast<long double>(value);
    EXPECT_LE(std::fabs(static_cast<long double>(value) - exact), step / 2 * (1 + 1e-9L))
        << decibels << " dB";
    differs_from_float_math +=
        value != std::pow(10.0f, static_cast<float>(decibels) / 20.0f) ? 1 : 0;
  }
  EXPECT_GT(differs_from_float_math, 0);
}

TEST(PinConversionsTest, MillisecondsBecomeATenthRoundedOnce) {
  EXPECT_EQ(1.0f, MillisecondsToPinValue(10.0));
  EXPECT_EQ(100.0f, MillisecondsToPinValue(1000.0));
  EXPECT_EQ(static_cast<float>(0.3 / 10.0), MillisecondsToPinValue(0.3));
  // 0.3 / 10 in float arithmetic gives another float.
  EXPECT_NE(0.3f / 10.0f, MillisecondsToPinValue(0.3));
  EXPECT_EQ(-0.5f, MillisecondsToPinValue(-5.0));
}

TEST(PinConversionsTest, TheFloorRatioOfNoFloorIsZero) {
  EXPECT_EQ(0.0f, FloorRatio(-kInf));
  EXPECT_EQ(0.0f, FloorRatio(std::nan("")));
  EXPECT_EQ(0.01f, FloorRatio(-40.0));
  EXPECT_EQ(1.0f, FloorRatio(0.0));
}

TEST(PinConversionsTest, AFloorKeepsItsShareOfTheGapsAndLeavesOpenStretchesAlone) {
  const float r = FloorRatio(-20.0);
  EXPECT_EQ(0.5f * 0.1f, ApplyFloor(0.5f, 0.0f, r));        // closed: r of the input
  EXPECT_EQ(0.5f, ApplyFloor(0.5f, 1.0f, r));               // open: all of it
  EXPECT_EQ(static_cast<float>(-0.25 * (0.1 + 0.9 * 0.5)),  // on a ramp: in between
            ApplyFloor(-0.25f, 0.5f, static_cast<float>(0.1)));
}

TEST(PinConversionsTest, NoFloorIsThePlainProductToTheBit) {
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.3f, 1e-30f, -7.5e-41f, 3e38f, kInfF};
  for (float preroll : values) {
    for (float output : values) {
      const float product =
          static_cast<float>(static_cast<double>(preroll) * static_cast<double>(output));
      EXPECT_EQ(Bits(product), Bits(ApplyFloor(preroll, output, 0.0f)))
          << preroll << " x " << output;
    }
  }
}

}  // namespace
