// The level measures' work on the analysis window: the full passes and the
// running sum update. The window lives in a ring of `window` samples whose
// oldest sample sits at slot `oldest` (0 <= oldest < window); walking upward
// from there, modulo the window, visits it oldest first.
#pragma once

#include <cmath>
#include <cstdint>

namespace levelhawk {

// Samples between two full passes of the averaging measures.
constexpr uint32_t kFullPassInterval = 1000;

struct PeakPass {
  float peak;        // largest magnitude in the window
  int32_t position;  // its position, 0 oldest .. window - 1 newest
};

// The largest magnitude, oldest of equals. A window of zeros reports the
// newest position, so that silence costs one pass per window length.
inline PeakPass FullPassPeak(const float* ring, int32_t window, int32_t oldest) {
  PeakPass pass{0.0f, 0};
  int32_t position = 0;
  auto visit = [&pass, &position](float sample) {
    const float magnitude = std::fabs(sample);
    if (magnitude > pass.peak) {
      pass.peak = magnitude;
      pass.position = position;
    }
    ++position;
  };
  for (int32_t slot = oldest; slot < window; ++slot) visit(ring[slot]);
  for (int32_t slot = 0; slot < oldest; ++slot) visit(ring[slot]);
  if (pass.peak == 0.0f) pass.position = window - 1;
  return pass;
}

// Sum of magnitudes, oldest first, rounded to float after every addition.
inline float FullPassSumOfMagnitudes(const float* ring, int32_t window, int32_t oldest) {
  float sum = 0.0f;
  auto add = [&sum](float sample) {
    sum = static_cast<float>(static_cast<double>(std::fabs(sample)) + static_cast<double>(sum));
  };
  for (int32_t slot = oldest; slot < window; ++slot) add(ring[slot]);
  for (int32_t slot = 0; slot < oldest; ++slot) add(ring[slot]);
  return sum;
}

// Sum of squares, oldest first, rounded to float after every addition. A
// float's square is exact in double.
inline float FullPassSumOfSquares(const float* ring, int32_t window, int32_t oldest) {
  float sum = 0.0f;
  auto add = [&sum](float sample) {
    const double value = sample;
    sum = static_cast<float>(value * value + static_cast<double>(sum));
  };
  for (int32_t slot = oldest; slot < window; ++slot) add(ring[slot]);
  for (int32_t slot = 0; slot < oldest; ++slot) add(ring[slot]);
  return sum;
}

// (sum - leaving) + entering in double, rounded once. A result below zero,
// which rounding can leave once large terms have gone, is held at +0 so that
// the average never turns negative and the RMS never becomes NaN.
inline float RunningSumUpdate(float sum, double leaving_term, double entering_term) {
  const double updated = (static_cast<double>(sum) - leaving_term) + entering_term;
  return updated < 0.0 ? 0.0f : static_cast<float>(updated);
}

}  // namespace levelhawk
