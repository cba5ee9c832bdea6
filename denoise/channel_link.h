// The channel link: one detector on max(|x|) across the channels, so that
// every channel gets the same gate.
#pragma once

#include <cstddef>

namespace levelhawk_denoise {

// detector[i] = max over c of |channels[c][i]|, folded from channel 0 up with
// std::max: a NaN in channel 0 measures NaN, one elsewhere is passed over.
void LinkChannels(const float* const* channels, size_t channel_count, size_t frames,
                  float* detector) noexcept;

}  // namespace levelhawk_denoise
