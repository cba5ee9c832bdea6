// Option units turned into what the module receives on its pins, and the
// module's own sample counts, computed exactly as the host and the module
// compute them, so that every front end (the command-line tool, the LV2
// edition) lines its output up with its input in the same way.
#pragma once

#include <cstdint>

#include "length_conversions.h"

namespace levelhawk_host {

// "Width ms" and "Nopump ms" carry a tenth of the time in milliseconds.
constexpr double kMillisecondsPerPinUnit = 10.0;

// Largest magnitude accepted for a time in milliseconds: far beyond any
// useful hold, and small enough that every later float step stays finite.
constexpr double kLargestMilliseconds = 1e30;

// ms / 10 in double, rounded once to float: what a host would send.
float MillisecondsToPinValue(double milliseconds);

// 10^(dB / 20) in double, rounded once to float: the linear level a
// threshold or floor in dB stands for. -inf dB gives 0.
float DecibelsToLinear(double decibels);

// The floor ratio r of a floor level in dB: the gain the de-noiser leaves in
// the gaps. -inf dB (no floor) gives 0.
float FloorRatio(double floor_decibels);

// One de-noised sample: Preroll x (r + (1 - r) x Output), in double, rounded
// once to float. With r = 0 it is Preroll x Output exactly, zeros' signs
// included.
// Inline, since the de-noisers call it on every sample.
inline float ApplyFloor(float preroll, float output, float floor_ratio) {
  const double p = static_cast<double>(preroll);
  const double o = static_cast<double>(output);
  if (floor_ratio == 0.0f) return static_cast<float>(p * o);
  const double r = static_cast<double>(floor_ratio);
  return static_cast<float>(p * (r + (1.0 - r) * o));
}

// The module's longest analysis window, in samples.
constexpr int32_t kLongestWindowSamples = levelhawk::kLongestWindow;

// The analysis window W in samples for a constant "Width ms" pin value at
// `sample_rate` (Hz): the module's own formula, at least 1, at most the
// whole part of the rate and kLongestWindowSamples.
inline int32_t WindowSamples(float sample_rate, float width_pin_value) {
  return levelhawk::WindowLength(sample_rate, levelhawk::MillisecondsFromPin(width_pin_value));
}

}  // namespace levelhawk_host
