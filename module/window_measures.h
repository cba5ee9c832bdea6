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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The largest magnitude in samples[0 .. n), at least `floor`; NaN is never
// larger. max is exact, so four lanes side by side find the same value.
inline float LargestMagnitude(const float* samples, int32_t n, float floor) {
  int32_t i = 0;
  float largest = floor;
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128 no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 a = _mm_set1_ps(floor);
    __m128 b = a;
    for (; i + 8 <= n; i += 8) {
      // max(m, acc) keeps acc when m is NaN.
      a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i), no_sign), a);
      b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i + 4), no_sign), b);
    }
    a = _mm_max_ps(a, b);
    a = _mm_max_ps(a, _mm_movehl_ps(a, a));
    a = _mm_max_ss(a, _mm_shuffle_ps(a, a, 1));
    largest = _mm_cvtss_f32(a);
  }
#endif
  for (; i < n; ++i) {
    const float magnitude = std::fabs(samples[i]);
    if (magnitude > largest) largest = magnitude;
  }
  return largest;
}

// The first index in samples[0 .. n) whose magnitude equals `value`, or n.
inline int32_t FirstMagnitude(const float* samples, int32_t n, float value) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 wanted = _mm_set1_ps(value);
  for (; i + 4 <= n; i += 4) {
    const int mask =
        _mm_movemask_ps(_mm_cmpeq_ps(_mm_and_ps(_mm_loadu_ps(samples + i), no_sign), wanted));
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n; ++i) {
    if (std::fabs(samples[i]) == value) return i;
  }
  return n;
}

// The largest magnitude, oldest of equals. A window of zeros reports the
// newest position, so that silence costs one pass per window length. The
// written positions lie in at most two contiguous pieces of the ring: the
// first from the oldest written slot up, the second from slot 0.
inline PeakPass FullPassPeak(const float* ring, int32_t window, int32_t oldest, int64_t written) {
  const int32_t first = written < window ? window - static_cast<int32_t>(written) : 0;
  int32_t slot = oldest + first;
  if (slot >= window) slot -= window;
  const int32_t run = window - slot < window - first ? window - slot : window - first;
  const int32_t rest = window - first - run;
  const float peak = LargestMagnitude(ring, rest, LargestMagnitude(ring + slot, run, 0.0f));
  if (peak == 0.0f) return PeakPass{0.0f, window - 1};
  const int32_t at = FirstMagnitude(ring + slot, run, peak);
  return PeakPass{peak, first + (at < run ? at : run + FirstMagnitude(ring, rest, peak))};
}

// The oldest position of a full window whose magnitude equals `value`
// (which it holds), as FullPassPeak finds it.
inline PeakPass FullPassPeakAt(const float* ring, int32_t window, int32_t oldest, int64_t written,
                               float value) {
  const int32_t first = written < window ? window - static_cast<int32_t>(written) : 0;
  int32_t slot = oldest + first;
  if (slot >= window) slot -= window;
  const int32_t run = window - slot < window - first ? window - slot : window - first;
  const int32_t rest = window - first - run;
  const int32_t at = FirstMagnitude(ring + slot, run, value);
  return PeakPass{value, first + (at < run ? at : run + FirstMagnitude(ring, rest, value))};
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
