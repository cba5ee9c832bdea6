// The tool's copy of the window length, which it needs to line its output up
// with its input, against the module's own, across rates and widths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "length_conversions.h"
#include "pin_values.h"

namespace {

TEST(WindowLengthTest, TheToolsCopyIsTheModulesOwnAtEveryRateAndWidth) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float rates[] = {8000.0f,  11025.0f, 22050.0f,  44100.0f,    48000.0f,
                         88200.0f, 96000.0f, 192000.0f, 384000.0f,   1.0f,
                         0.5f,     0.0f,     -44100.0f, 1e9f,        3e38f,
                         inf,      -inf,     nan,       16777216.0f, 16777217.0f};
  // Pin values: width in ms / 10.
  const float widths[] = {1.0f, 0.1f, 0.01f, 0.001f, 0.0001f, 1e-7f, 1e-30f, 1e-45f, 0.0f, -0.0f,
                          -1.0f, -1e30f, 100.0f, 1e4f, 1e6f, 3e38f, inf, -inf, nan,
                          // Widths where the single-precision thousandth decides.
                          0.3f, 0.7f, 2.3f, 0.0441f, 0.000441f, 1.0f / 3.0f, 0.9999999f};
  for (float rate : rates) {
    for (float width : widths) {
      const int32_t module = levelhawk::WindowLength(rate, levelhawk::MillisecondsFromPin(width));
      EXPECT_EQ(module, levelhawk_host::WindowSamples(rate, width))
          << "rate " << rate << ", width pin " << width;
    }
  }
}

}  // namespace
