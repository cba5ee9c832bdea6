// Why the running update is a single rounding on a PCM grid. The update is
// RN24(((double)sum - l) + e) with l and e the leaving and entering terms.
//  - Magnitudes: if |x| and |y| (entering, leaving) are multiples of 2^-24
//    no larger than 1, and sum is a multiple of 2^-24 below 2^28, every
//    value here is a multiple of 2^-24 below 2^29, so both double steps are
//    exact and the update is RN24(sum + (|x| - |y|)). |x| - |y| is a
//    multiple of 2^-24 within [-1, 1], exact in float, so one float
//    addition gives the update.
//  - Squares: if x and y are multiples of 2^-15 no larger than 1 in
//    magnitude, and sum is a multiple of 2^-30 below 2^22, every value is a
//    multiple of 2^-30 below 2^23, so the double steps are exact again and
//    the update is RN24(sum + (|x| - |y|) * (|x| + |y|)), the two factors
//    exact in float (multiples of 2^-15 within [-2, 2]). A fused
//    multiply-add makes that in one rounding; without one, the product and
//    the sum are exact in double and rounded once to float.
//  - Rounding to float keeps a multiple of the grid's unit (the spacing of
//    floats below the ceilings is a multiple of it), so the sum stays on the
//    grid, and the sign of an exact result survives rounding: the hold at
//    +0 applies where the double update's does.
// OnGrid checks all of that once per stretch.
#include "sum_chain_kernels.h"

#include <cmath>

#include "fold_kernels.h"
#include "kernel_choice.h"
#include "window_measures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace levelhawk {
namespace sum_chain_kernels {
namespace {

bool IsWhole(double value) {
  return std::floor(value) == value;
}

// The sums after a chain made without the hold at zero: from the first that
// fell below zero on, the chain is made again with it. Rare: only a sum
// worn below zero by rounding does.
template <typename Step>
void HoldAtZero(float start, const float* entering, const float* leaving, int32_t n, float* sums,
                Step step) {
  int32_t k = 0;
  while (k < n && !(sums[k] < 0.0f)) ++k;
  float sum = k == 0 ? start : sums[k - 1];
  for (; k < n; ++k) {
    sum = step(sum, entering[k], leaving[k]);
    sum = sum < 0.0f ? 0.0f : sum;
    sums[k] = sum;
  }
}

}  // namespace

void Literal(float sum, const float* entering, const float* leaving, int32_t n, bool squares,
             float* sums) {
  for (int32_t k = 0; k < n; ++k) {
    const double in = entering[k];
    const double out = leaving[k];
    sum = squares ? RunningSumUpdate(sum, out * out, in * in)
                  : RunningSumUpdate(sum, std::fabs(out), std::fabs(in));
    sums[k] = sum;
  }
}

bool OnGrid(float sum, const float* entering, const float* leaving, int32_t n, float unit,
            double sum_unit, double ceiling) {
  if (!(sum >= 0.0f) || !(static_cast<double>(sum) + n < ceiling) ||
      !IsWhole(static_cast<double>(sum) / sum_unit)) {
    return false;
  }
  const float scale = 1.0f / unit;  // a power of two: exact
  const float* both[] = {entering, leaving};
  for (const float* samples : both) {
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128 no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scales = _mm_set1_ps(scale);
    __m128 good = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; k + 4 <= n; k += 4) {
      const __m128 magnitude = _mm_and_ps(_mm_loadu_ps(samples + k), no_sign);
      // Within [0, 1] the scaled value fits an int32, and NaN fails both.
      const __m128 scaled = _mm_mul_ps(magnitude, scales);
      const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(scaled));
      good =
          _mm_and_ps(good, _mm_and_ps(_mm_cmple_ps(magnitude, one), _mm_cmpeq_ps(whole, scaled)));
    }
    if (_mm_movemask_ps(good) != 0xf) return false;
#endif
    for (; k < n; ++k) {
      const float magnitude = std::fabs(samples[k]);
      if (!(magnitude <= 1.0f)) return false;
      const float scaled = magnitude * scale;
      if (static_cast<float>(static_cast<int32_t>(scaled)) != scaled) return false;
    }
  }
  return true;
}

void GridMagnitudes(float sum, const float* entering, const float* leaving, int32_t n,
                    float* sums) {
  const float start = sum;
  for (int32_t k = 0; k < n; ++k) {
    sum = sum + (std::fabs(entering[k]) - std::fabs(leaving[k]));
    sums[k] = sum;
  }
  HoldAtZero(start, entering, leaving, n, sums, [](float before, float in, float out) {
    return before + (std::fabs(in) - std::fabs(out));
  });
}

void GridSquaresSse2(float sum, const float* entering, const float* leaving, int32_t n,
                     float* sums) {
  const auto step = [](float before, float in, float out) {
    const float a = std::fabs(in);
    const float b = std::fabs(out);
    return static_cast<float>(static_cast<double>(before) +
                              static_cast<double>(a - b) * static_cast<double>(a + b));
  };
  const float start = sum;
  for (int32_t k = 0; k < n; ++k) {
    sum = step(sum, entering[k], leaving[k]);
    sums[k] = sum;
  }
  HoldAtZero(start, entering, leaving, n, sums, step);
}

}  // namespace sum_chain_kernels

void AverageLevels(const float* sums, int32_t n, int32_t window, bool squares, double* levels) {
#if defined(__i386__) || defined(__x86_64__)
  if (ActiveKernels() == KernelSet::kAvx2Fma) {
    sum_chain_kernels::AverageLevelsAvx2(sums, n, window, squares, levels);
    return;
  }
#endif
  // Division and square root are correctly rounded in every lane width.
  const double length = static_cast<double>(window);
  if (squares) {
    for (int32_t k = 0; k < n; ++k) levels[k] = std::sqrt(static_cast<double>(sums[k]) / length);
  } else {
    for (int32_t k = 0; k < n; ++k) levels[k] = static_cast<double>(sums[k]) / length;
  }
}

void RunningSums(float sum, const float* entering, const float* leaving, int32_t n, bool squares,
                 float* sums) {
  namespace kernels = sum_chain_kernels;
  if (!squares) {
    if (kernels::OnGrid(sum, entering, leaving, n, 0x1p-24f, 0x1p-24, 0x1p28)) {
      kernels::GridMagnitudes(sum, entering, leaving, n, sums);
      return;
    }
  } else if (sum >= 0.0f && !std::signbit(sum) && fold_kernels::SquaresVanish(entering, n) &&
             fold_kernels::SquaresVanish(leaving, n)) {
    // Squares below 2^-152 move no sum: the double result lies within
    // 2^-151 of it, less than half its spacing, and a sum of 0 meets a
    // result below 2^-150 in magnitude, which rounds (or is held) to +0.
    for (int32_t k = 0; k < n; ++k) sums[k] = sum;
    return;
  } else if (kernels::OnGrid(sum, entering, leaving, n, 0x1p-15f, 0x1p-30, 0x1p22)) {
#if defined(__i386__) || defined(__x86_64__)
    if (ActiveKernels() == KernelSet::kAvx2Fma) {
      kernels::GridSquaresFma(sum, entering, leaving, n, sums);
      return;
    }
#endif
    kernels::GridSquaresSse2(sum, entering, leaving, n, sums);
    return;
  }
  kernels::Literal(sum, entering, leaving, n, squares, sums);
}

}  // namespace levelhawk
