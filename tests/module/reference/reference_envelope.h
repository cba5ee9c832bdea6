// A slow, plain model of the envelope follower, kept apart from module/ on
// purpose: one sample at a time, over the whole input history since the
// window was last built, with no ring, no blocks and no shared helpers. It
// follows the module's running-update and full-pass schedule exactly, so that
// the two agree to the bit.
#pragma once

#include <cstdint>
#include <vector>

namespace levelhawk_reference {

struct SampleInputs {
  float in = 0.0f;
  float denoise = 0.0f;
  float width_pin = 0.0f;   // "Width ms" sample: a tenth of the milliseconds
  float nopump_pin = 0.0f;  // "Nopump ms" sample
  int16_t math = 0;         // 0 peak, 1 average absolute value, else RMS
  int16_t mode = 0;         // 0 continuous, 2 trapezoid, else rectangle
};

struct SampleOutputs {
  float output = 0.0f;
  float preroll = 0.0f;
};

class ReferenceEnvelope {
 public:
  explicit ReferenceEnvelope(float sample_rate) : m_rate(sample_rate) {}

  // What the module's Open does to the processing state.
  void Open();
  // The sample rate takes effect at the next window build.
  void SetSampleRate(float sample_rate) { m_rate = sample_rate; }
  SampleOutputs Step(const SampleInputs& inputs);

  int64_t WindowLength() const { return m_window; }
  // The level of the last sample that had one.
  double LastLevel() const { return m_last_level; }
  int64_t HoldLength() const { return m_hold; }

 private:
  static int64_t Truncated(double value);  // toward zero, clamped to int32
  void Build(float width_ms, float hold_ms);
  // Sample of the window at position `position` (0 oldest, m_window - 1 the
  // present one); slots older than the last build read 0.
  float WindowSample(int64_t position) const;
  double Gate(double level, float threshold, int16_t mode);

  float m_rate;
  bool m_built = false;
  float m_width_ms = 0.0f;
  float m_hold_ms = 0.0f;
  int64_t m_window = 1;
  int64_t m_hold = 0;
  std::vector<float> m_history;  // the "In" samples since the last build, at least the last window
  int64_t m_entered = 0;         // samples since Open, counted up to the window

  int64_t m_clock = 0;  // samples since Open
  float m_peak = 0.0f;
  int64_t m_peak_set_at = 0;  // m_clock when the peak position was last set
  int64_t m_peak_set_to = 0;  // the position it was set to
  float m_sum = 0.0f;
  bool m_summed = false;
  uint64_t m_since_pass = 0;

  // The gate's states by name. A rising ramp can outlive its gate: when the
  // rectangle closes during an opening ramp, the ramp runs on to its end,
  // and a reopening in that time is still scaled by it.
  enum class GateState { kClosed, kClosedRising, kOpening, kOpen, kClosing };
  GateState m_gate = GateState::kClosed;
  int64_t m_gate_steps = 0;  // samples the gate has seen, each one with a level
  int64_t m_ramp_began = 0;  // m_gate_steps on the running ramp's first sample
  int64_t m_below = 0;
  double m_last_level = 0.0;
};

}  // namespace levelhawk_reference
