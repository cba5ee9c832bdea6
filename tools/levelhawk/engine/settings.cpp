#include "engine/settings.h"

namespace levelhawk_tool {

uint64_t ResolveSample(const TimePosition& change, int sample_rate) {
  if (change.in_milliseconds) {
    return static_cast<uint64_t>(change.milliseconds * static_cast<double>(sample_rate) / 1000.0);
  }
  if (!change.in_seconds) return change.samples;
  // Seconds are at most 1e9 and rates fit an int: the product fits exactly
  // enough in double and in uint64.
  return static_cast<uint64_t>(change.seconds * static_cast<double>(sample_rate));
}

}  // namespace levelhawk_tool
