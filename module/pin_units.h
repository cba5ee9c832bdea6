// Option units turned into what the module receives on its pins, and the
// module's own sample counts, computed exactly as the host and the module
// compute them, so that every front end (the command-line tool, the LV2
// edition) lines its output up with its input in the same way.
#pragma once

#include <cstdint>

#include "length_conversions.h"

namespace levelhawk {

// "Width ms" and "Nopump ms" carry a tenth of the time in milliseconds.
constexpr double kMillisecondsPerPinUnit = 10.0;

// Largest magnitude accepted for a time in milliseconds: far beyond any
// useful hold, and small enough that every later float step stays finite.
constexpr double kLargestMilliseconds = 1e30;

// ms / 10 in double, rounded once to float: what a host would send.
inline float MillisecondsToPinValue(double milliseconds) {
  return static_cast<float>(milliseconds / kMillisecondsPerPinUnit);
}

// The module's longest analysis window, in samples.
constexpr int32_t kLongestWindowSamples = kLongestWindow;

// The analysis window W in samples for a constant "Width ms" pin value at
// `sample_rate` (Hz): the module's own formula, at least 1, at most the
// whole part of the rate and kLongestWindowSamples.
inline int32_t WindowSamples(float sample_rate, float width_pin_value) {
  return WindowLength(sample_rate, MillisecondsFromPin(width_pin_value));
}

}  // namespace levelhawk
