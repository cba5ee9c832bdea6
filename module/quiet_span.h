// The peak measure's quiet stretches: samples on which its state does
// nothing but count down, found a few at a time.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace levelhawk {

// The number of leading samples of in[0 .. n) that are no louder than
// `peak` (NaN never is) and whose length pins repeat `width_pin` and
// `nopump_pin` exactly (NaN never does), as the follower's own tests have it.
inline int32_t QuietSpan(const float* in, const float* width, const float* nopump, int32_t n,
                         float peak, float width_pin, float nopump_pin) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 top = _mm_set1_ps(peak);
  const __m128 w = _mm_set1_ps(width_pin);
  const __m128 h = _mm_set1_ps(nopump_pin);
  for (; i + 4 <= n; i += 4) {
    const __m128 louder = _mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(in + i), no_sign), top);
    const __m128 same = _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(width + i), w),
                                   _mm_cmpeq_ps(_mm_loadu_ps(nopump + i), h));
    const int stop = _mm_movemask_ps(_mm_andnot_ps(louder, same)) ^ 0xf;
    if (stop != 0) return i + __builtin_ctz(static_cast<unsigned>(stop));
  }
#endif
  for (; i < n; ++i) {
    if (std::fabs(in[i]) > peak || !(width[i] == width_pin && nopump[i] == nopump_pin)) break;
  }
  return i;
}

// The number of leading thresholds that `level` is above (when `above`) or
// not above (otherwise): strictly greater, NaN on either side not above.
inline int32_t SameSide(const float* threshold, int32_t n, float level, bool above) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 top = _mm_set1_ps(level);
  const int want = above ? 0xf : 0;
  for (; i + 4 <= n; i += 4) {
    const int stop = _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(threshold + i), top)) ^ want;
    if (stop != 0) return i + __builtin_ctz(static_cast<unsigned>(stop));
  }
#endif
  for (; i < n && (level > threshold[i]) == above; ++i) {
  }
  return i;
}

// As SameSide, with a level of its own for each threshold.
inline int32_t SameSides(const float* threshold, const float* level, int32_t n, bool above) {
  int32_t i = 0;
#if defined(__SSE2__)
  const int want = above ? 0xf : 0;
  for (; i + 4 <= n; i += 4) {
    const int stop =
        _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(threshold + i), _mm_loadu_ps(level + i))) ^ want;
    if (stop != 0) return i + __builtin_ctz(static_cast<unsigned>(stop));
  }
#endif
  for (; i < n && (level[i] > threshold[i]) == above; ++i) {
  }
  return i;
}

}  // namespace levelhawk
