// A threshold as an audio-rate signal for the module's "Denoise" pin: a
// constant, or straight lines between anchors placed at given samples,
// holding the first anchor's value before it and the last one's after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace levelhawk_denoise {

struct ThresholdAnchor {
  uint64_t sample = 0;
  float value = 0.0f;  // linear
};

class ThresholdTrack {
 public:
  ThresholdTrack() = default;
  static ThresholdTrack Constant(float value);
  // `anchors` in increasing sample order, at least one.
  static ThresholdTrack Through(std::vector<ThresholdAnchor> anchors);

  bool IsConstant() const { return m_anchors.size() <= 1; }
  float At(uint64_t sample) const noexcept;
  // out[i] = At(first + i), for a block.
  void Fill(uint64_t first, size_t frames, float* out) const noexcept;
  const std::vector<ThresholdAnchor>& Anchors() const { return m_anchors; }

 private:
  std::vector<ThresholdAnchor> m_anchors;
};

}  // namespace levelhawk_denoise
