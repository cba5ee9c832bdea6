#include "denoise/gain_release.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace levelhawk_denoise {

float ReleaseStep(double release_ms, double sample_rate, int32_t window) {
  if (!(release_ms > 0.0) || !std::isfinite(release_ms) || !(sample_rate > 0.0)) return 0.0f;
  const double samples = release_ms * sample_rate / 1000.0;
  if (!(samples > static_cast<double>(window))) return 0.0f;
  return static_cast<float>(1.0 / samples);
}

void GainRelease::Apply(float* gain, size_t frames) noexcept {
  if (m_step == 0.0f) {
    if (frames > 0) m_last = gain[frames - 1];
    return;
  }
  float last = m_last;
  const float step = m_step;
  // With a fall that never lifts the gain (step >= 0, or NaN, which holds
  // nothing up), a held gain is at most max(last, 0): an Output at or above
  // both passes as it is, and the gain follows it without the fall's chain.
  const bool falls = !(step < 0.0f);
  size_t i = 0;
  while (i < frames) {
#if defined(__SSE2__)
    // Output that does not fall and is not below 0 passes, four samples at
    // a time: each is at or above the one before, which is `last` then.
    // Within the call, gain[i - 1] is always `last`.
    if (falls) {
      const __m128 zeros = _mm_setzero_ps();
      for (; i + 4 <= frames; i += 4) {
        const __m128 output = _mm_loadu_ps(gain + i);
        const __m128 before =
            i == 0 ? _mm_set_ps(gain[2], gain[1], gain[0], last) : _mm_loadu_ps(gain + i - 1);
        const __m128 passes = _mm_and_ps(_mm_cmpge_ps(output, before), _mm_cmpge_ps(output, zeros));
        if (_mm_movemask_ps(passes) != 0xf) break;
        last = gain[i + 3];
      }
    }
#endif
    // The rest one at a time, four of them before the lanes try again.
    const size_t stop = frames - i < 4 ? frames : i + 4;
    for (; i < stop; ++i) {
      const float output = gain[i];
      if (falls && output >= last && output >= 0.0f) {
        last = output;
        continue;
      }
      const float fallen = last - step;
      // A NaN Output passes as it is; a fall stops at 0.
      const float held = fallen > 0.0f ? fallen : 0.0f;
      if (held > output) gain[i] = held;
      last = gain[i];
    }
  }
  m_last = last;
}

}  // namespace levelhawk_denoise
