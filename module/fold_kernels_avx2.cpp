// The fold kernels in 256-bit lanes. This file is compiled for the target
// every build has (SSE2 on 32-bit x86); each function here carries its own
// AVX2/FMA target and runs only where the processor offers both.
//
// Why one fused multiply-add may stand for the double step of a square.
// The step is f' = RN24(RN53(f + x*x)), x*x being exact in double (48
// significant bits at most); fmaf(x, x, f) is RN24(f + x*x), one rounding.
// Let s = f + x*x (f >= 0), ex the exponent of x*x and ef that of f, and u
// the unit of x*x's last bit, u >= 2^(ex - 47).
//  - f = 0: s = x*x is a double, so RN53 changes nothing.
//  - f >= x*x * 2^-26 and ef <= ex + 4: s < 2^(max(ef, ex) + 2), and its
//    last bit is no finer than min(u, 2^(ef - 23)) >= 2^(max(ef, ex) - 51),
//    so s has at most 53 significant bits, is a double, and RN53(s) = s.
//  - ef >= ex + 5, so x*x < f / 16: RN24(RN53(s)) differs from RN24(s) only
//    when RN53(s) is a float midpoint M and s != M. M is an odd multiple of
//    h, half the spacing of floats in M's binade, and s is within half a
//    double's spacing there: |s - M| <= h * 2^-29. f is a multiple of h, so
//    x*x = k * h + r with k >= 1 and 0 < |r| <= h * 2^-29. That needs u < h;
//    with x*x = m^2 * u (m < 2^24) and 2^T = h / u, m^2 = k * 2^T + r' with
//    0 < |r'| <= 2^(T - 29). No m below 2^24 and no T have that:
//    MidpointNeighbours (tests/module/fma_guard_check.h) checks every m in
//    long_runs/fma_guard.sh and a sample of them in the suite.
// So the fused step is exact while every fold is 0 or at least
// max(x*x) * 2^-26. A fold at 0 takes its first nonzero square rounded to
// float, which stays at least max(x*x) * 2^-26 if every nonzero square of
// the batch is a normal float's worth and within 2^25 of the largest.
// Folds only grow, so testing them once per batch covers every step.
// FusedSquaresExact makes these tests; infinities and NaN go to the double
// steps.
#include <immintrin.h>

#include <cmath>

#include "fold_kernels.h"

#define LEVELHAWK_AVX2 __attribute__((target("avx2,fma")))

namespace levelhawk {
namespace fold_kernels {
namespace {

// Registers of folds that one sweep over the samples keeps.
constexpr int32_t kGroupRegisters = 6;
constexpr int32_t kLanes = 8;

LEVELHAWK_AVX2 inline __m256i FirstLanes(int32_t lanes) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// kRegisters registers of folds, the last holding `last_lanes` of them
// (1 .. 8); the lanes past the folds are never stored.
template <int32_t kRegisters>
LEVELHAWK_AVX2 void MagnitudeGroup(float* folds, int32_t last_lanes, const float* samples,
                                   int32_t n) {
  const __m256i last = FirstLanes(last_lanes);
  __m256 acc[kRegisters];
  for (int32_t r = 0; r + 1 < kRegisters; ++r) acc[r] = _mm256_loadu_ps(folds + kLanes * r);
  acc[kRegisters - 1] = _mm256_maskload_ps(folds + kLanes * (kRegisters - 1), last);
  const __m256 no_sign = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (int32_t s = 0; s < n; ++s) {
    const __m256 term = _mm256_and_ps(_mm256_broadcast_ss(samples + s), no_sign);
    for (int32_t r = 0; r < kRegisters; ++r) acc[r] = _mm256_add_ps(acc[r], term);
  }
  for (int32_t r = 0; r + 1 < kRegisters; ++r) _mm256_storeu_ps(folds + kLanes * r, acc[r]);
  _mm256_maskstore_ps(folds + kLanes * (kRegisters - 1), last, acc[kRegisters - 1]);
}

// The same with one fused step per fold and sample.
template <int32_t kRegisters>
LEVELHAWK_AVX2 void FusedSquareGroup(float* folds, int32_t last_lanes, const float* samples,
                                     int32_t n) {
  const __m256i last = FirstLanes(last_lanes);
  __m256 acc[kRegisters];
  for (int32_t r = 0; r + 1 < kRegisters; ++r) acc[r] = _mm256_loadu_ps(folds + kLanes * r);
  acc[kRegisters - 1] = _mm256_maskload_ps(folds + kLanes * (kRegisters - 1), last);
  for (int32_t s = 0; s < n; ++s) {
    const __m256 x = _mm256_broadcast_ss(samples + s);
    for (int32_t r = 0; r < kRegisters; ++r) acc[r] = _mm256_fmadd_ps(x, x, acc[r]);
  }
  for (int32_t r = 0; r + 1 < kRegisters; ++r) _mm256_storeu_ps(folds + kLanes * r, acc[r]);
  _mm256_maskstore_ps(folds + kLanes * (kRegisters - 1), last, acc[kRegisters - 1]);
}

// The double steps, sample after sample over all the folds: held in
// registers, a fold would wait for its own conversions on every sample.
LEVELHAWK_AVX2 void DoubleSquares(float* folds, int32_t count, const float* samples, int32_t n) {
  for (int32_t s = 0; s < n; ++s) {
    const double value = samples[s];
    const double square = value * value;
    const __m256d term = _mm256_set1_pd(square);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
      const __m128 low = _mm_loadu_ps(folds + i);
      const __m128 high = _mm_loadu_ps(folds + i + 4);
      _mm_storeu_ps(folds + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(low), term)));
      _mm_storeu_ps(folds + i + 4, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(high), term)));
    }
    for (; i < count; ++i) folds[i] = static_cast<float>(square + static_cast<double>(folds[i]));
  }
}

struct Magnitudes {
  static constexpr int32_t kWidth = kLanes;
  template <int32_t kRegisters>
  LEVELHAWK_AVX2 static void Group(float* folds, int32_t last_lanes, const float* samples,
                                   int32_t n) {
    MagnitudeGroup<kRegisters>(folds, last_lanes, samples, n);
  }
};
struct FusedSquares {
  static constexpr int32_t kWidth = kLanes;
  template <int32_t kRegisters>
  LEVELHAWK_AVX2 static void Group(float* folds, int32_t last_lanes, const float* samples,
                                   int32_t n) {
    FusedSquareGroup<kRegisters>(folds, last_lanes, samples, n);
  }
};
// Kernel::Group over folds[0 .. count), in sweeps of at most kGroupRegisters
// registers, each sweep reading the samples once.
template <typename Kernel>
LEVELHAWK_AVX2 void Sweep(float* folds, int32_t count, const float* samples, int32_t n) {
  constexpr int32_t kMost = Kernel::kWidth * kGroupRegisters;
  for (int32_t i = 0; i < count; i += kMost) {
    const int32_t left = count - i < kMost ? count - i : kMost;
    const int32_t registers = (left + Kernel::kWidth - 1) / Kernel::kWidth;
    const int32_t last_lanes = left - Kernel::kWidth * (registers - 1);
    float* group = folds + i;
    switch (registers) {
      case 1:
        Kernel::template Group<1>(group, last_lanes, samples, n);
        break;
      case 2:
        Kernel::template Group<2>(group, last_lanes, samples, n);
        break;
      case 3:
        Kernel::template Group<3>(group, last_lanes, samples, n);
        break;
      case 4:
        Kernel::template Group<4>(group, last_lanes, samples, n);
        break;
      case 5:
        Kernel::template Group<5>(group, last_lanes, samples, n);
        break;
      default:
        Kernel::template Group<6>(group, last_lanes, samples, n);
        break;
    }
  }
}

}  // namespace

LEVELHAWK_AVX2 void MagnitudesAvx2(float* folds, int32_t count, const float* samples, int32_t n) {
  Sweep<Magnitudes>(folds, count, samples, n);
}

LEVELHAWK_AVX2 void SquaresFusedUnguarded(float* folds, int32_t count, const float* samples,
                                          int32_t n) {
  Sweep<FusedSquares>(folds, count, samples, n);
}

LEVELHAWK_AVX2 void SquaresAvx2(float* folds, int32_t count, const float* samples, int32_t n) {
  if (FusedSquaresExact(folds, count, samples, n)) {
    Sweep<FusedSquares>(folds, count, samples, n);
  } else {
    DoubleSquares(folds, count, samples, n);
  }
}

}  // namespace fold_kernels
}  // namespace levelhawk
