// The release: a closing gate falls at most 1/(TIME x rate) per sample,
// gain[n] = max(Output[n], gain[n-1] - step), applied to the module's Output
// before it multiplies Preroll. Opening follows Output at once, so the
// module's own rise is kept; the module itself stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace levelhawk_denoise {

// The fall per sample of a release of `release_ms` at `sample_rate`, or 0
// (no release) when it is 0, not finite, or no longer than the window of
// `window` samples: the window's own ramp then falls as fast or faster, and
// Output passes unchanged, bit for bit.
float ReleaseStep(double release_ms, double sample_rate, int32_t window);

class GainRelease {
 public:
  explicit GainRelease(float step = 0.0f) : m_step(step) {}
  float Step() const { return m_step; }
  // A new fall from the next sample on; the gain carries on from where it is.
  void SetStep(float step) noexcept { m_step = step; }
  // Rewrites `gain` in place, continuing from the previous call. With step
  // 0 it leaves `gain` untouched and only notes its last value.
  void Apply(float* gain, size_t frames) noexcept;
  // Back to a gate that was shut.
  void Reset() noexcept { m_last = 0.0f; }

 private:
  float m_step;
  float m_last = 0.0f;
};

}  // namespace levelhawk_denoise
