// The peak measure's level on each sample of a stretch, while its peak is
// the window's largest: a sliding maximum split at the stretch's start (van
// Herk / Gil-Werman with one boundary). Every window of the stretch is the
// older samples from some position on plus the new ones up to some sample,
// so its largest is a suffix maximum of the old part against a prefix
// maximum of the new. max is exact, so the levels are the passes' own.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "window_measures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace levelhawk {

// The larger magnitude; NaN is never larger, so a NaN sample counts as 0.
inline float MaxMagnitude(float largest, float sample) {
  const float magnitude = std::fabs(sample);
  return magnitude > largest ? magnitude : largest;
}

// Stretches of at most this many samples.
constexpr int32_t kMostLevels = 256;

// `ring` holds a full window of `window` samples, position 0 at slot `slot`,
// and in[0 .. n) arrive after them, 0 < n < window, n <= kMostLevels;
// older[0 .. n) are old positions 1 .. n. levels[k] becomes the largest
// magnitude once in[k] has arrived: of old positions k + 1 .. window - 1
// and of in[0 .. k], at least 0. levels has room for n + 3. Gives the
// number of leading levels above 0.
inline int32_t WindowLevels(const float* ring, int32_t window, int32_t slot, const float* old_rest,
                            const float* in, int32_t n, float* levels) {
  // Old positions n .. window - 1 at once, in at most two pieces.
  const int32_t at = slot + n < window ? slot + n : slot + n - window;
  const int32_t rest = window - n;
  const int32_t first = window - at < rest ? window - at : rest;
  const float tail = LargestMagnitude(ring, rest - first, LargestMagnitude(ring + at, first, 0.0f));
  // Copies padded with zeros, which no maximum of magnitudes notices.
  alignas(16) float older[kMostLevels + 4];
  alignas(16) float newer[kMostLevels + 4];
  const int32_t padded = (n + 3) & ~3;
  std::memcpy(older, old_rest, sizeof(float) * static_cast<size_t>(n));
  std::memcpy(newer, in, sizeof(float) * static_cast<size_t>(n));
  for (int32_t k = n; k < padded; ++k) older[k] = newer[k] = 0.0f;
  int32_t positive = n;
#if defined(__SSE2__)
  // Four lanes at a time, the scans within a vector by shifts; a NaN lane
  // becomes 0 first, so that every max is between two magnitudes and exact.
  const __m128 no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const auto magnitudes = [no_sign](const float* samples) {
    const __m128 v = _mm_load_ps(samples);
    return _mm_and_ps(_mm_and_ps(v, no_sign), _mm_cmpeq_ps(v, v));
  };
  __m128 carry = _mm_set1_ps(tail);
  for (int32_t k = padded - 4; k >= 0; k -= 4) {
    __m128 v = magnitudes(older + k);
    v = _mm_max_ps(v, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4)));
    v = _mm_max_ps(v, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 8)));
    v = _mm_max_ps(v, carry);
    _mm_store_ps(older + k, v);
    carry = _mm_shuffle_ps(v, v, 0x00);
  }
  carry = _mm_setzero_ps();
  for (int32_t k = 0; k < padded; k += 4) {
    __m128 v = magnitudes(newer + k);
    v = _mm_max_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    v = _mm_max_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_max_ps(v, carry);
    carry = _mm_shuffle_ps(v, v, 0xff);
    const __m128 level = _mm_max_ps(v, _mm_load_ps(older + k));
    _mm_storeu_ps(levels + k, level);
    const int zero = _mm_movemask_ps(_mm_cmpeq_ps(level, _mm_setzero_ps()));
    if (zero != 0 && positive == n) positive = k + __builtin_ctz(static_cast<unsigned>(zero));
  }
#else
  float suffix = tail;
  for (int32_t k = n - 1; k >= 0; --k) {
    suffix = MaxMagnitude(suffix, older[k]);
    older[k] = suffix;
  }
  float prefix = 0.0f;
  for (int32_t k = 0; k < n; ++k) {
    prefix = MaxMagnitude(prefix, newer[k]);
    levels[k] = prefix > older[k] ? prefix : older[k];
    if (!(levels[k] > 0.0f) && positive == n) positive = k;
  }
#endif
  return positive < n ? positive : n;
}

// As WindowLevels for a stretch at least as long as the window (window <=
// n <= kMostLevels): the first window - 1 levels as there, and from sample
// window - 1 on, windows made of the stretch's own samples alone. Those are
// cut into blocks of `window` samples from the stretch's start, so that
// each window is a suffix of one block and a prefix of the next (van Herk /
// Gil-Werman): its largest is the larger of the two scans' values.
inline int32_t BlockLevels(const float* ring, int32_t window, int32_t slot, const float* old_rest,
                           const float* in, int32_t n, float* levels) {
  const int32_t head = window - 1;
  if (head > 0) {
    const int32_t positive = WindowLevels(ring, window, slot, old_rest, in, head, levels);
    if (positive < head) return positive;
  }
  // Magnitudes, a NaN as 0, padded with zeros past the stretch.
  alignas(16) float magnitude[kMostLevels + 8];
  for (int32_t k = 0; k < n; ++k) magnitude[k] = MaxMagnitude(0.0f, in[k]);
  for (int32_t k = n; k < n + 8; ++k) magnitude[k] = 0.0f;
  alignas(16) float prefix[kMostLevels + 8];
  alignas(16) float suffix[kMostLevels + 8];
  for (int32_t k = n; k < n + 8; ++k) prefix[k] = suffix[k] = 0.0f;
#if defined(__SSE2__)
  // Four lanes at a time within each block, the scans within a vector by
  // shifts as in WindowLevels; the lanes of a block's last vector past its
  // end are zeros, and what they store past the end the next block
  // overwrites.
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  for (int32_t begin = 0; begin < n; begin += window) {
    const int32_t length = begin + window < n ? window : n - begin;
    __m128 carry = _mm_setzero_ps();
    for (int32_t m = 0; m < length; m += 4) {
      __m128 v = _mm_loadu_ps(magnitude + begin + m);
      if (m + 4 > length) {
        v = _mm_and_ps(v, _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(length - m), lane)));
      }
      v = _mm_max_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
      v = _mm_max_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
      v = _mm_max_ps(v, carry);
      _mm_storeu_ps(prefix + begin + m, v);
      carry = _mm_shuffle_ps(v, v, 0xff);
    }
    carry = _mm_setzero_ps();
    for (int32_t m = (length - 1) & ~3; m >= 0; m -= 4) {
      __m128 v = _mm_loadu_ps(magnitude + begin + m);
      if (m + 4 > length) {
        v = _mm_and_ps(v, _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(length - m), lane)));
      }
      v = _mm_max_ps(v, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4)));
      v = _mm_max_ps(v, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 8)));
      v = _mm_max_ps(v, carry);
      _mm_storeu_ps(suffix + begin + m, v);
      carry = _mm_shuffle_ps(v, v, 0x00);
    }
  }
  for (int32_t k = head; k < n; k += 4) {
    const __m128 level = _mm_max_ps(_mm_loadu_ps(prefix + k), _mm_loadu_ps(suffix + k - head));
    _mm_storeu_ps(levels + k, level);
    int zero = _mm_movemask_ps(_mm_cmpeq_ps(level, _mm_setzero_ps()));
    if (n - k < 4) zero &= (1 << (n - k)) - 1;
    if (zero != 0) return k + __builtin_ctz(static_cast<unsigned>(zero));
  }
  return n;
#else
  for (int32_t begin = 0; begin < n; begin += window) {
    const int32_t end = begin + window < n ? begin + window : n;
    float running = 0.0f;
    for (int32_t k = begin; k < end; ++k) {
      running = magnitude[k] > running ? magnitude[k] : running;
      prefix[k] = running;
    }
    running = 0.0f;
    for (int32_t k = end - 1; k >= begin; --k) {
      running = magnitude[k] > running ? magnitude[k] : running;
      suffix[k] = running;
    }
  }
  for (int32_t k = head; k < n; ++k) {
    const float older = suffix[k - head];
    const float level = prefix[k] > older ? prefix[k] : older;
    levels[k] = level;
    if (!(level > 0.0f)) return k;
  }
  return n;
#endif
}

}  // namespace levelhawk
