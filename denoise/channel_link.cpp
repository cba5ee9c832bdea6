/*
 * Folds the channels' magnitudes into the caller's detector row, one whole channel at a time.
 */
#include "denoise/channel_link.h"

#include <algorithm>
#include <cmath>

namespace levelhawk_denoise {

void LinkChannels(const float* const* channels, size_t channel_count, size_t frames,
                  float* detector) noexcept {
  // With no channels the detector row is left unwritten.
  if (channel_count == 0) return;
  for (size_t i = 0; i < frames; ++i) detector[i] = std::fabs(channels[0][i]);
  for (size_t c = 1; c < channel_count; ++c) {
    const float* x = channels[c];
    for (size_t i = 0; i < frames; ++i) detector[i] = std::max(detector[i], std::fabs(x[i]));
  }
}

}  // namespace levelhawk_denoise
