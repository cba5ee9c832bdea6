/*
 * Converts times and levels into pin values and derives the analysis window in samples, saturating
 * wherever a double would not fit an int32_t.
 */
#include "pin_values.h"

#include <cmath>
#include <limits>

namespace levelhawk_host {

float MillisecondsToPinValue(double milliseconds) {
  return static_cast<float>(milliseconds / kMillisecondsPerPinUnit);
}

double DecibelsToLinear(double decibels) {
  return std::pow(10.0, decibels / 20.0);
}

int32_t SaturatingTruncate(double value) {
  // Only NaN differs from itself. It would fail both range checks below, and casting it is
  // undefined.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t WindowSamples(float sample_rate, float width_pin_value) {
  // The module stores the width in ms as a float before it uses it, and
  // scales by the single-precision thousandth.
  const float width_ms =
      static_cast<float>(static_cast<double>(width_pin_value) * kMillisecondsPerPinUnit);
  // At 48000 Hz a pin value of 1 means 10 ms, hence 480 samples.
  const double samples = (static_cast<double>(sample_rate) * static_cast<double>(width_ms)) *
                         static_cast<double>(0.001f);
  int32_t window = SaturatingTruncate(samples);
  if (window < 1) window = 1;
  // A rate of 0.5 Hz truncates to 0 here, so the lower bound is applied again.
  if (sample_rate < static_cast<float>(window)) window = SaturatingTruncate(sample_rate);
  if (window < 1) window = 1;
  return window < kLongestWindowSamples ? window : kLongestWindowSamples;
}

}  // namespace levelhawk_host
