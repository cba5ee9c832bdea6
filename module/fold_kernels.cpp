#include "fold_kernels.h"

#include <cmath>
#include <limits>

#include "kernel_choice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace levelhawk {

void AddMagnitudesInTurn(float* folds, int32_t count, const float* samples, int32_t n) {
  if (count <= 0 || n <= 0) return;
#if defined(LEVELHAWK_HAS_AVX2_KERNELS)
  if (ActiveKernels() == KernelSet::kAvx2Fma) {
    fold_kernels::MagnitudesAvx2(folds, count, samples, n);
    return;
  }
#endif
  fold_kernels::MagnitudesSse2(folds, count, samples, n);
}

void AddSquaresInTurn(float* folds, int32_t count, const float* samples, int32_t n) {
  if (count <= 0 || n <= 0) return;
  if (fold_kernels::SquaresVanish(samples, n) && fold_kernels::NoNegativeZero(folds, count)) return;
#if defined(LEVELHAWK_HAS_AVX2_KERNELS)
  if (ActiveKernels() == KernelSet::kAvx2Fma) {
    fold_kernels::SquaresAvx2(folds, count, samples, n);
    return;
  }
#endif
  fold_kernels::SquaresSse2(folds, count, samples, n);
}

namespace fold_kernels {

// A float addition of two floats is the double addition rounded to float,
// since double holds more than twice float's precision. Four folds share a
// register and four registers run side by side, so that the additions'
// latency overlaps.
void MagnitudesSse2(float* folds, int32_t count, const float* samples, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    __m128 a = _mm_loadu_ps(folds + i);
    __m128 b = _mm_loadu_ps(folds + i + 4);
    __m128 c = _mm_loadu_ps(folds + i + 8);
    __m128 d = _mm_loadu_ps(folds + i + 12);
    for (int32_t s = 0; s < n; ++s) {
      const __m128 term = _mm_set1_ps(std::fabs(samples[s]));
      a = _mm_add_ps(a, term);
      b = _mm_add_ps(b, term);
      c = _mm_add_ps(c, term);
      d = _mm_add_ps(d, term);
    }
    _mm_storeu_ps(folds + i, a);
    _mm_storeu_ps(folds + i + 4, b);
    _mm_storeu_ps(folds + i + 8, c);
    _mm_storeu_ps(folds + i + 12, d);
  }
  for (; i + 4 <= count; i += 4) {
    __m128 a = _mm_loadu_ps(folds + i);
    for (int32_t s = 0; s < n; ++s) a = _mm_add_ps(a, _mm_set1_ps(std::fabs(samples[s])));
    _mm_storeu_ps(folds + i, a);
  }
#endif
  for (; i < count; ++i) {
    float fold = folds[i];
    for (int32_t s = 0; s < n; ++s) fold = fold + std::fabs(samples[s]);
    folds[i] = fold;
  }
}

// The square is exact in double; the sum is rounded to double and then to
// float. Sample after sample over all the folds, which are independent, so
// that the conversions' latency overlaps (a fold held in a register would
// wait for its own conversions on every sample).
void SquaresSse2(float* folds, int32_t count, const float* samples, int32_t n) {
  for (int32_t s = 0; s < n; ++s) {
    const double value = samples[s];
    const double square = value * value;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d term = _mm_set1_pd(square);
    for (; i + 4 <= count; i += 4) {
      const __m128 four = _mm_loadu_ps(folds + i);
      const __m128d low = _mm_add_pd(_mm_cvtps_pd(four), term);
      const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(four, four)), term);
      _mm_storeu_ps(folds + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
#endif
    for (; i < count; ++i) folds[i] = static_cast<float>(square + static_cast<double>(folds[i]));
  }
}

// A square below 2^-152 is less than a quarter of the smallest float's
// spacing, 2^-149, so f + x*x rounds back to f for every fold f but -0 (+0,
// a subnormal, a normal, an infinity, NaN), in double and then float as in
// one rounding: such samples change no fold, and their conversions, which
// underflow, need not be made.
bool SquaresVanish(const float* samples, int32_t n) {
  for (int32_t s = 0; s < n; ++s) {
    if (!(std::fabs(samples[s]) < 0x1p-76f)) return false;
  }
  return true;
}

bool NoNegativeZero(const float* values, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (values[i] == 0.0f && std::signbit(values[i])) return false;
  }
  return true;
}

bool FusedSquaresExact(const float* folds, int32_t count, const float* samples, int32_t n) {
  // The batch's largest magnitude and its smallest above 0; a NaN or an
  // infinity anywhere sends the batch to the double steps.
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  float largest = 0.0f;
  float smallest = kInfinity;
  bool finite = true;
  int32_t s = 0;
#if defined(__SSE2__)
  const __m128 no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 infinities = _mm_set1_ps(kInfinity);
  __m128 top4 = _mm_setzero_ps();
  __m128 least4 = infinities;
  __m128 finite4 = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (; s + 4 <= n; s += 4) {
    const __m128 magnitude = _mm_and_ps(_mm_loadu_ps(samples + s), no_sign);
    finite4 = _mm_and_ps(finite4, _mm_cmplt_ps(magnitude, infinities));
    top4 = _mm_max_ps(top4, magnitude);
    // Zeros take no part in the smallest: they become infinities.
    const __m128 zero = _mm_cmpeq_ps(magnitude, _mm_setzero_ps());
    least4 =
        _mm_min_ps(least4, _mm_or_ps(_mm_andnot_ps(zero, magnitude), _mm_and_ps(zero, infinities)));
  }
  alignas(16) float lanes[4];
  if (_mm_movemask_ps(finite4) != 0xf) return false;
  _mm_store_ps(lanes, top4);
  for (float lane : lanes) largest = lane > largest ? lane : largest;
  _mm_store_ps(lanes, least4);
  for (float lane : lanes) smallest = lane < smallest ? lane : smallest;
#endif
  for (; s < n; ++s) {
    const float magnitude = std::fabs(samples[s]);
    finite = finite && magnitude < kInfinity;
    largest = magnitude > largest ? magnitude : largest;
    smallest = magnitude > 0.0f && magnitude < smallest ? magnitude : smallest;
  }
  if (!finite) return false;
  if (largest == 0.0f) return true;                           // fmaf(0, 0, f) is f, as is f + 0
  const double top = static_cast<double>(largest) * largest;  // exact
  // Every fold must be 0 or at least top * 2^-26; as a float bound, rounded
  // up, so that a fold that passes it passes the exact one.
  const double least_fold = top * 0x1p-26;
  float bound = static_cast<float>(least_fold);
  if (static_cast<double>(bound) < least_fold) bound = std::nextafter(bound, kInfinity);
  bool zero_fold = false;
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 bounds = _mm_set1_ps(bound);
  __m128 good4 = _mm_castsi128_ps(_mm_set1_epi32(-1));
  __m128 zero4 = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) {
    const __m128 fold = _mm_loadu_ps(folds + i);
    const __m128 zero = _mm_cmpeq_ps(fold, _mm_setzero_ps());
    zero4 = _mm_or_ps(zero4, zero);
    // NaN fails the comparison.
    good4 = _mm_and_ps(good4, _mm_or_ps(zero, _mm_cmpge_ps(fold, bounds)));
  }
  if (_mm_movemask_ps(good4) != 0xf) return false;
  zero_fold = _mm_movemask_ps(zero4) != 0;
#endif
  for (; i < count; ++i) {
    const float fold = folds[i];
    if (fold == 0.0f) {
      zero_fold = true;
    } else if (!(fold >= bound)) {
      return false;  // tiny against a square, or NaN
    }
  }
  if (!zero_fold) return true;
  // A fold at 0 becomes its first nonzero square, rounded: that must be a
  // normal float no smaller than the largest square times 2^-25 (within
  // one rounding of 2^-26 of it).
  const double least = static_cast<double>(smallest) * smallest;
  return least >= 0x1p-126 && least >= top * 0x1p-25;
}

}  // namespace fold_kernels
}  // namespace levelhawk
