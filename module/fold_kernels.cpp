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
// float. The folds stay in registers as doubles that hold float values.
void SquaresSse2(float* folds, int32_t count, const float* samples, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    const __m128 low4 = _mm_loadu_ps(folds + i);
    const __m128 high4 = _mm_loadu_ps(folds + i + 4);
    __m128d a = _mm_cvtps_pd(low4);
    __m128d b = _mm_cvtps_pd(_mm_movehl_ps(low4, low4));
    __m128d c = _mm_cvtps_pd(high4);
    __m128d d = _mm_cvtps_pd(_mm_movehl_ps(high4, high4));
    for (int32_t s = 0; s < n; ++s) {
      const double value = samples[s];
      const __m128d term = _mm_set1_pd(value * value);
      a = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(a, term)));
      b = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(b, term)));
      c = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(c, term)));
      d = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(d, term)));
    }
    _mm_storeu_ps(folds + i, _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b)));
    _mm_storeu_ps(folds + i + 4, _mm_movelh_ps(_mm_cvtpd_ps(c), _mm_cvtpd_ps(d)));
  }
#endif
  for (; i < count; ++i) {
    float fold = folds[i];
    for (int32_t s = 0; s < n; ++s) {
      const double value = samples[s];
      fold = static_cast<float>(value * value + static_cast<double>(fold));
    }
    folds[i] = fold;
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
  float largest = 0.0f;
  float smallest = std::numeric_limits<float>::infinity();
  bool finite = true;
  for (int32_t s = 0; s < n; ++s) {
    const float magnitude = std::fabs(samples[s]);
    finite = finite && magnitude < std::numeric_limits<float>::infinity();
    largest = magnitude > largest ? magnitude : largest;
    smallest = magnitude > 0.0f && magnitude < smallest ? magnitude : smallest;
  }
  if (!finite) return false;
  if (largest == 0.0f) return true;                           // fmaf(0, 0, f) is f, as is f + 0
  const double top = static_cast<double>(largest) * largest;  // exact
  const double least_fold = top * 0x1p-26;
  bool zero_fold = false;
  for (int32_t i = 0; i < count; ++i) {
    const float fold = folds[i];
    if (fold == 0.0f) {
      zero_fold = true;
    } else if (!(static_cast<double>(fold) >= least_fold)) {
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
