// Control-port values as they enter: clamped to the ranges the plug-ins
// declare, with NaN taking the default.
#pragma once

#include <cstdint>

namespace levelhawk_lv2 {

// Sample rates the module's window supports: 1 Hz to 2^24 Hz.
constexpr double kLowestSampleRate = 1.0;
constexpr double kHighestSampleRate = 16777216.0;
inline bool IsSupportedSampleRate(double hz) {
  return hz >= kLowestSampleRate && hz <= kHighestSampleRate;  // NaN fails both
}

// `value` within [lowest, highest]; NaN gives `fallback`.
inline float ClampControl(float value, float lowest, float highest, float fallback) {
  if (!(value == value)) return fallback;
  if (value < lowest) return lowest;
  if (value > highest) return highest;
  return value;
}

// An enumeration port's value as a list number in [0, highest]: truncated,
// as hosts send whole numbers; NaN gives 0.
inline int32_t ListValueFromControl(float value, int32_t highest) {
  const float clamped = ClampControl(value, 0.0f, static_cast<float>(highest), 0.0f);
  return static_cast<int32_t>(clamped);
}

}  // namespace levelhawk_lv2
