// Conversions from the audio-rate length pins to the sample counts the
// envelope works with. Each one saturates, and NaN falls to the safe side.
#pragma once

#include <cstdint>
#include <limits>

namespace levelhawk {

// Milliseconds carried by a "Width ms" or "Nopump ms" sample: ten times the
// sample, in double, rounded to float.
inline float MillisecondsFromPin(float sample) {
  return static_cast<float>(static_cast<double>(sample) * 10.0);
}

// Truncation toward zero into int32. NaN gives 0; a value beyond the range
// gives the nearer limit.
inline int32_t SaturatingTruncate(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  if (value > 0.0) return std::numeric_limits<int32_t>::max();
  if (value < 0.0) return std::numeric_limits<int32_t>::min();
  return 0;
}

// Whole samples in `ms` milliseconds at `sample_rate` Hz: (rate * ms) times
// the single-precision 0.001, multiplied in that order in double. Any int32.
inline int32_t SamplesFromMilliseconds(float sample_rate, float ms) {
  constexpr double kSecondsPerMillisecond = static_cast<double>(0.001f);
  return SaturatingTruncate((static_cast<double>(sample_rate) * static_cast<double>(ms)) *
                            kSecondsPerMillisecond);
}

// The longest analysis window: a ring of 64 MiB, one second at 16,777,216 Hz,
// far above any audio rate. Without it a huge or infinite sample rate would
// ask for billions of samples, more than a 32-bit process can even address.
constexpr int32_t kLongestWindow = int32_t{1} << 24;

// Analysis window in samples: at least 1, and no more than the whole part of
// the sample rate or kLongestWindow. A rate below 1 (or NaN) still gives a
// one-sample window, since ring indices are reduced modulo the window.
inline int32_t WindowLength(float sample_rate, float width_ms) {
  int32_t window = SamplesFromMilliseconds(sample_rate, width_ms);
  if (window < 1) window = 1;
  if (sample_rate < static_cast<float>(window)) window = SaturatingTruncate(sample_rate);
  if (window < 1) window = 1;
  return window < kLongestWindow ? window : kLongestWindow;
}

// Hold (nopump) length in samples, unclamped: 0 and negative lengths are
// meaningful to the gate.
inline int32_t HoldLength(float sample_rate, float hold_ms) {
  return SamplesFromMilliseconds(sample_rate, hold_ms);
}

}  // namespace levelhawk
