#include "engine/settings.h"

#include <cstdio>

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

std::string BareSamplesNote(const TimePosition& time, int sample_rate, int64_t frames) {
  if (time.in_seconds || time.in_milliseconds || time.samples == 0 || sample_rate <= 0 ||
      time.samples >= static_cast<uint64_t>(sample_rate)) {
    return "";
  }
  // Below the rate, samples x rate fits easily in 64 bits.
  if (frames >= 0 &&
      time.samples * static_cast<uint64_t>(sample_rate) > static_cast<uint64_t>(frames)) {
    return "";
  }
  const unsigned long long n = time.samples;
  const double ms = 1000.0 * static_cast<double>(n) / static_cast<double>(sample_rate);
  // Under a second of samples is under the rate, at most 2^31 seconds:
  // its clock form is h:mm:ss past an hour.
  char clock[48];
  if (n < 3600) {
    std::snprintf(clock, sizeof clock, "%llu:%02llu", n / 60, n % 60);
  } else {
    std::snprintf(clock, sizeof clock, "%llu:%02llu:%02llu", n / 3600, n / 60 % 60, n % 60);
  }
  char text[160];
  std::snprintf(text, sizeof text, "%llu samples (%.1f ms); for seconds write %llus or %s", n, ms,
                n, clock);
  return text;
}

}  // namespace levelhawk_tool
