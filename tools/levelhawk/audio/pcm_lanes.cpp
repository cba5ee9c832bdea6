// Why float lanes give the double rounding's codes for depths up to 24 bits:
//  - x * 2^(bits - 1) is a power-of-two scaling, exact in float as in double
//    (an overflow to infinity lies beyond full scale in both);
//  - full scale, 2^(bits - 1) - 1, and the lowest code, -2^(bits - 1), are
//    floats, so the clamp gives the same value;
//  - the clip bounds are largest + 1/2 (a float below 2^24) and smallest -
//    1/2, which for 24 bits is no float: rounded to float it becomes
//    -2^23, and no float lies strictly between the two, so comparing a
//    float with either gives the same answer;
//  - 1.0 exactly scales to 2^(bits - 1) in either, and no other float does
//    (the scaling is exact), so one equality picks out full scale in both;
//  - a clamped value is below 2^24 in magnitude, where the conversion to an
//    integer rounds to nearest with ties to even exactly as the addition of
//    1.5 x 2^52 does in double (both in the default rounding mode).
// long_runs/quantizer_lanes.sh checks all 2^32 float patterns at 16 and 24
// bits, codes and both counts; the suite checks a sample.
#include "audio/pcm_lanes.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace levelhawk_tool {

void ConvertInFloatLanes(const float* samples, int32_t* codes, size_t count, int bits,
                         uint64_t* clipped, uint64_t* full_scale) {
  const float scale = std::ldexp(1.0f, bits - 1);
  const float largest = scale - 1.0f;
  const float smallest = -scale;
  const float above = static_cast<float>(static_cast<double>(largest) + 0.5);
  const float below = static_cast<float>(static_cast<double>(smallest) - 0.5);
  const int shift = 32 - bits;
  uint64_t over = 0;
  uint64_t at_top = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scales = _mm_set1_ps(scale);
  const __m128 tops = _mm_set1_ps(largest);
  const __m128 bottoms = _mm_set1_ps(smallest);
  const __m128 aboves = _mm_set1_ps(above);
  const __m128 belows = _mm_set1_ps(below);
  const __m128i shifts = _mm_cvtsi32_si128(shift);
  // Each lane counts its clipped and its full-scale samples down from 0 (a
  // true comparison is -1), for at most 2^28 samples at a time, far from the
  // lanes' limit.
  constexpr size_t kCounted = size_t{1} << 28;
  while (i + 4 <= count) {
    const size_t stop = count - i > kCounted ? i + kCounted : count;
    __m128i counts = _mm_setzero_si128();
    __m128i tops_seen = _mm_setzero_si128();
    for (; i + 4 <= stop; i += 4) {
      const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(samples + i), scales);
      // Not below the upper bound (NaN included), or below the lower one;
      // 1.0 lies above too, and is counted apart.
      const __m128 out = _mm_or_ps(_mm_cmpnlt_ps(scaled, aboves), _mm_cmplt_ps(scaled, belows));
      const __m128 top = _mm_cmpeq_ps(scaled, scales);
      counts = _mm_sub_epi32(counts, _mm_castps_si128(_mm_andnot_ps(top, out)));
      tops_seen = _mm_sub_epi32(tops_seen, _mm_castps_si128(top));
      // max and min give their second operand for a NaN; the mask then
      // makes it 0.
      __m128 code = _mm_min_ps(_mm_max_ps(scaled, bottoms), tops);
      code = _mm_and_ps(code, _mm_cmpord_ps(scaled, scaled));
      const __m128i whole = _mm_cvtps_epi32(code);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), _mm_sll_epi32(whole, shifts));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    for (uint32_t lane : lanes) over += lane;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), tops_seen);
    for (uint32_t lane : lanes) at_top += lane;
  }
#endif
  for (; i < count; ++i) {
    const float scaled = samples[i] * scale;
    const bool top = scaled == scale;
    over += static_cast<uint64_t>(!top && (!(scaled < above) || scaled < below));
    at_top += static_cast<uint64_t>(top);
    float code = scaled > largest ? largest : scaled;
    code = code < smallest ? smallest : code;
    code = code == code ? code : 0.0f;
    const int32_t whole = static_cast<int32_t>(std::nearbyint(code));
    codes[i] = static_cast<int32_t>(static_cast<uint32_t>(whole) << shift);
  }
  *clipped += over;
  *full_scale += at_top;
}

}  // namespace levelhawk_tool
