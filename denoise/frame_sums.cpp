#include "denoise/frame_sums.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace levelhawk_denoise {
namespace {

struct Scan {
  bool finite = true;
  bool on_grid = true;   // every sample within [-1, 1] and a multiple of 1 / grid_scale
  float largest = 0.0f;  // of |x|
};

// `grid_scale`: a power of two of at most 2^24, so that a sample of at most 1
// scales to a float that an int32 holds.
Scan ScanStretch(const float* samples, size_t count, float grid_scale) {
  Scan scan;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 ones = _mm_set1_ps(1.0f);
  const __m128 finite_top = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 scales = _mm_set1_ps(grid_scale);
  __m128 largest = _mm_setzero_ps();
  __m128 finite = _mm_castsi128_ps(_mm_set1_epi32(-1));
  __m128 on_grid = finite;
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(samples + i);
    const __m128 magnitude = _mm_andnot_ps(sign, x);
    // NaN fails both comparisons.
    finite = _mm_and_ps(finite, _mm_cmple_ps(magnitude, finite_top));
    const __m128 scaled = _mm_mul_ps(x, scales);
    const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(scaled));
    on_grid =
        _mm_and_ps(on_grid, _mm_and_ps(_mm_cmple_ps(magnitude, ones), _mm_cmpeq_ps(whole, scaled)));
    // A NaN lane keeps `largest`; the stretch is refused then anyway.
    largest = _mm_max_ps(magnitude, largest);
  }
  scan.finite = _mm_movemask_ps(finite) == 0xf;
  scan.on_grid = _mm_movemask_ps(on_grid) == 0xf;
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, largest);
  scan.largest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    scan.finite = scan.finite && std::isfinite(magnitude);
    const float scaled = samples[i] * grid_scale;
    scan.on_grid = scan.on_grid && magnitude <= 1.0f && std::floor(scaled) == scaled;
    scan.largest = std::max(scan.largest, magnitude);
  }
  return scan;
}

// Whether `sum` is a multiple of `unit` (a power of two) with room for
// `more` below `limit`, with a factor of two to spare for the rounding of
// the check itself.
bool OnGridWithRoom(double sum, double unit, double more, double limit) {
  const double units = sum / unit;  // exact: a power of two
  return std::floor(units) == units && sum + more < 0.5 * limit;
}

// The sum of |x| or x^2 over the samples, in lanes.
template <bool kSquares>
double LaneSum(const float* samples, size_t count) {
  size_t i = 0;
  double total = 0.0;
#if defined(__SSE2__)
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128d low_sum = _mm_setzero_pd();
  __m128d high_sum = _mm_setzero_pd();
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(samples + i);
    const __m128 term = kSquares ? x : _mm_andnot_ps(sign, x);
    const __m128d low = _mm_cvtps_pd(term);
    const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(term, term));
    low_sum = _mm_add_pd(low_sum, kSquares ? _mm_mul_pd(low, low) : low);
    high_sum = _mm_add_pd(high_sum, kSquares ? _mm_mul_pd(high, high) : high);
  }
  alignas(16) double lanes[2];
  _mm_store_pd(lanes, _mm_add_pd(low_sum, high_sum));
  total = lanes[0] + lanes[1];
#endif
  for (; i < count; ++i) {
    const double x = samples[i];
    total += kSquares ? x * x : std::fabs(x);
  }
  return total;
}

bool RoomFor(const StretchSums& frame, const StretchSums& reach, double unit, double more,
             double limit) {
  return OnGridWithRoom(frame.sum, unit, more, limit) &&
         OnGridWithRoom(reach.sum, unit, more, limit);
}

}  // namespace

double SumInLanes(SumKind kind, const float* samples, size_t count) {
  return kind == SumKind::kSquares ? LaneSum<true>(samples, count) : LaneSum<false>(samples, count);
}

bool AddStretch(SumKind kind, const float* samples, size_t count, StretchSums* frame,
                StretchSums* reach) {
  const double n = static_cast<double>(count);
  double total = 0.0;
  switch (kind) {
    case SumKind::kPeak: {
      const Scan scan = ScanStretch(samples, count, 1.0f);
      if (!scan.finite) return false;
      frame->peak = std::max(frame->peak, static_cast<double>(scan.largest));
      reach->peak = std::max(reach->peak, static_cast<double>(scan.largest));
      return true;
    }
    case SumKind::kMagnitudes: {
      // Multiples of 2^-24 of at most 1 each.
      const Scan scan = ScanStretch(samples, count, 0x1p24f);
      if (!scan.finite || !scan.on_grid || !RoomFor(*frame, *reach, 0x1p-24, n, 0x1p29)) {
        return false;
      }
      total = LaneSum<false>(samples, count);
      break;
    }
    case SumKind::kSquares: {
      // 16-bit PCM: squares are multiples of 2^-30 of at most 1.
      const Scan scan = ScanStretch(samples, count, 0x1p15f);
      if (!scan.finite) return false;
      bool exact = scan.on_grid && RoomFor(*frame, *reach, 0x1p-30, n, 0x1p23);
      if (!exact && scan.largest <= 1.0f) {
        // 24-bit PCM: multiples of 2^-46, with room for quiet frames.
        const double largest = scan.largest;
        exact = ScanStretch(samples, count, 0x1p23f).on_grid &&
                RoomFor(*frame, *reach, 0x1p-46, n * (largest * largest), 0x1p7);
      }
      if (!exact) return false;
      total = LaneSum<true>(samples, count);
      break;
    }
  }
  frame->sum += total;
  reach->sum += total;
  return true;
}

}  // namespace levelhawk_denoise
