// The sample rates a plug-in of this kit accepts: a module's rate is a
// float, which holds every whole rate up to 2^24 Hz exactly, and a rate
// below 1 Hz leaves no whole sample in a second.
#pragma once

namespace se_lv2 {

constexpr double kLowestSampleRate = 1.0;
constexpr double kHighestSampleRate = 16777216.0;

inline bool IsSupportedSampleRate(double hz) {
  return hz >= kLowestSampleRate && hz <= kHighestSampleRate;  // NaN fails both
}

}  // namespace se_lv2
