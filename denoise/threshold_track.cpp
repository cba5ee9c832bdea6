/*
 * Evaluates a curve of straight lines over absolute sample numbers: the factories only store the
 * anchors, At finds the segment round one sample, and Fill asks At per sample unless one value
 * serves the whole block.
 */
#include "denoise/threshold_track.h"

#include <algorithm>

namespace levelhawk_denoise {

ThresholdTrack ThresholdTrack::Constant(float value) {
  ThresholdTrack track;
  track.m_anchors = {{0, value}};
  return track;
}

ThresholdTrack ThresholdTrack::Through(std::vector<ThresholdAnchor> anchors) {
  ThresholdTrack track;
  track.m_anchors = std::move(anchors);
  return track;
}

float ThresholdTrack::At(uint64_t sample) const noexcept {
  if (m_anchors.empty()) return 0.0f;
  if (sample <= m_anchors.front().sample) return m_anchors.front().value;
  if (sample >= m_anchors.back().sample) return m_anchors.back().value;
  // The returns above leave only samples strictly between the first and last anchors, so the
  // search yields an anchor with a predecessor, and b.sample > a.sample keeps the divisor above 0.
  // Anchors (0, 0.0) and (100, 1.0) at sample 25 give t = 0.25 and the value 0.25.
  const auto after = std::upper_bound(
      m_anchors.begin(), m_anchors.end(), sample,
      [](uint64_t at, const ThresholdAnchor& anchor) { return at < anchor.sample; });
  const ThresholdAnchor& b = *after;
  const ThresholdAnchor& a = *(after - 1);
  const double t =
      static_cast<double>(sample - a.sample) / static_cast<double>(b.sample - a.sample);
  return static_cast<float>(static_cast<double>(a.value) +
                            t * (static_cast<double>(b.value) - static_cast<double>(a.value)));
}

void ThresholdTrack::Fill(uint64_t first, size_t frames, float* out) const noexcept {
  if (IsConstant()) {
    std::fill_n(out, frames, m_anchors.empty() ? 0.0f : m_anchors.front().value);
    return;
  }
  for (size_t i = 0; i < frames; ++i) out[i] = At(first + i);
}

}  // namespace levelhawk_denoise
