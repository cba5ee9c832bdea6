// The running sums' kernels for AVX2 and FMA: the sums of squares on the PCM
// grid with one fused multiply-add a step (sum_chain_kernels.cpp says why
// that is exact there), and the levels four lanes at a time. Compiled for
// the build's own target; each function carries its own.
#include <immintrin.h>

#include <cmath>

#include "sum_chain_kernels.h"

namespace levelhawk {
namespace sum_chain_kernels {

__attribute__((target("avx2,fma"))) void GridSquaresFma(float sum, const float* entering,
                                                        const float* leaving, int32_t n,
                                                        float* sums) {
  const float start = sum;
  __m128 running = _mm_set_ss(sum);
  bool below = false;
  for (int32_t k = 0; k < n; ++k) {
    const float a = std::fabs(entering[k]);
    const float b = std::fabs(leaving[k]);
    running = _mm_fmadd_ss(_mm_set_ss(a - b), _mm_set_ss(a + b), running);
    sums[k] = _mm_cvtss_f32(running);
  }
  for (int32_t k = 0; k < n; ++k) below = below || sums[k] < 0.0f;
  if (!below) return;
  // From the first sum below zero on, again with the hold at +0.
  int32_t k = 0;
  while (!(sums[k] < 0.0f)) ++k;
  running = _mm_set_ss(k == 0 ? start : sums[k - 1]);
  for (; k < n; ++k) {
    const float a = std::fabs(entering[k]);
    const float b = std::fabs(leaving[k]);
    running = _mm_fmadd_ss(_mm_set_ss(a - b), _mm_set_ss(a + b), running);
    if (_mm_cvtss_f32(running) < 0.0f) running = _mm_setzero_ps();
    sums[k] = _mm_cvtss_f32(running);
  }
}

__attribute__((target("avx2,fma"))) void AverageLevelsAvx2(const float* sums, int32_t n,
                                                           int32_t window, bool squares,
                                                           double* levels) {
  const __m256d length = _mm256_set1_pd(static_cast<double>(window));
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    __m256d level = _mm256_div_pd(_mm256_cvtps_pd(_mm_loadu_ps(sums + k)), length);
    if (squares) level = _mm256_sqrt_pd(level);
    _mm256_storeu_pd(levels + k, level);
  }
  for (; k < n; ++k) {
    const double mean = static_cast<double>(sums[k]) / static_cast<double>(window);
    levels[k] = squares ? std::sqrt(mean) : mean;
  }
}

}  // namespace sum_chain_kernels
}  // namespace levelhawk
