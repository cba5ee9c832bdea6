// Control-port values as they enter: clamped to the ranges the plug-ins
// declare, with NaN taking the default.
#pragma once

#include <cstdint>

#include "denoise/controls.h"

namespace levelhawk_lv2 {

// Sample rates the module's window supports: 1 Hz to 2^24 Hz.
constexpr double kLowestSampleRate = 1.0;
constexpr double kHighestSampleRate = 16777216.0;
inline bool IsSupportedSampleRate(double hz) {
  return hz >= kLowestSampleRate && hz <= kHighestSampleRate;  // NaN fails both
}

// An enumeration port's value as a list number: the de-noiser's one rule.
using levelhawk_denoise::ListValueFromControl;

}  // namespace levelhawk_lv2
