// The level measures' direct full passes over the analysis window. The window
// lives in a ring of `window` samples whose oldest sample sits at slot
// `oldest` (0 <= oldest < window); walking upward from there, modulo the
// window, visits it oldest first. Only the newest `written` positions hold
// samples written since the ring was rebuilt; the older ones read as 0 and
// are not visited, which changes nothing: a zero never becomes the peak, and
// adding +0 to a sum that starts at +0 and never turns negative leaves it as
// it was.
#pragma once

#include <cmath>
#include <cstdint>

namespace levelhawk {

// Samples between two full passes of the averaging measures.
constexpr uint32_t kFullPassInterval = 1000;

// The ring as a full pass sees it once the current sample has been written.
struct WindowView {
  const float* ring;
  int32_t window;   // W
  int32_t oldest;   // slot of position 0
  int64_t written;  // samples written since the rebuild, the current one included
};

struct PeakPass {
  float peak;        // largest magnitude in the window
  int32_t position;  // its position, 0 oldest .. window - 1 newest
};

// Calls visit(sample, position) for the newest min(written, window) positions,
// oldest first, in at most two contiguous pieces of the ring.
template <typename Visit>
inline void VisitWrittenPositions(const float* ring, int32_t window, int32_t oldest,
                                  int64_t written, Visit visit) {
  const int32_t first = written < window ? window - static_cast<int32_t>(written) : 0;
  int32_t slot = oldest + first;
  if (slot >= window) slot -= window;
  int32_t position = first;
  const int32_t run = window - slot < window - first ? window - slot : window - first;
  for (const int32_t end = slot + run; slot < end; ++slot) visit(ring[slot], position++);
  for (slot = 0; position < window; ++slot) visit(ring[slot], position++);
}

// The largest magnitude, oldest of equals. A window of zeros reports the
// newest position, so that silence costs one pass per window length.
inline PeakPass FullPassPeak(const float* ring, int32_t window, int32_t oldest, int64_t written) {
  PeakPass pass{0.0f, 0};
  VisitWrittenPositions(ring, window, oldest, written, [&pass](float sample, int32_t position) {
    const float magnitude = std::fabs(sample);
    if (magnitude > pass.peak) {
      pass.peak = magnitude;
      pass.position = position;
    }
  });
  if (pass.peak == 0.0f) pass.position = window - 1;
  return pass;
}

// Sum of magnitudes, oldest first, rounded to float after every addition.
inline float FullPassSumOfMagnitudes(const float* ring, int32_t window, int32_t oldest,
                                     int64_t written) {
  float sum = 0.0f;
  VisitWrittenPositions(ring, window, oldest, written, [&sum](float sample, int32_t) {
    sum = static_cast<float>(static_cast<double>(std::fabs(sample)) + static_cast<double>(sum));
  });
  return sum;
}

// Sum of squares, oldest first, rounded to float after every addition. A
// float's square is exact in double.
inline float FullPassSumOfSquares(const float* ring, int32_t window, int32_t oldest,
                                  int64_t written) {
  float sum = 0.0f;
  VisitWrittenPositions(ring, window, oldest, written, [&sum](float sample, int32_t) {
    const double value = sample;
    sum = static_cast<float>(value * value + static_cast<double>(sum));
  });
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
