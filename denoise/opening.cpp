/*
 * Tests a stream's opening for sound, then sizes and fills its mirror, with no state kept between
 * calls.
 */
#include "denoise/opening.h"

#include <algorithm>
#include <cmath>

namespace levelhawk_denoise {

bool OpensWithSound(const float* detector, size_t available, int32_t window,
                    float threshold) noexcept {
  const size_t span = std::min(available, static_cast<size_t>(std::max(window, 1)));
  for (size_t i = 0; i < span; ++i) {
    // A NaN sample compares false, so it does not count as sound.
    if (std::fabs(detector[i]) > threshold) return true;
  }
  return false;
}

size_t MirrorLength(size_t available, int32_t window) noexcept {
  if (available < 2) return 0;
  // x[0] is not mirrored: 480 samples at window 480 give 479.
  return std::min(available - 1, static_cast<size_t>(std::max(window, 1)));
}

void MirrorOpening(const float* x, size_t length, float* mirror) noexcept {
  for (size_t j = 0; j < length; ++j) mirror[j] = x[length - j];
}

}  // namespace levelhawk_denoise
