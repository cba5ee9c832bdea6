#include "reference_envelope.h"

#include <algorithm>
#include <cmath>

namespace levelhawk_reference {

void ReferenceEnvelope::Open() {
  m_built = false;
  m_width_ms = 0.0f;
  m_hold_ms = 0.0f;
  m_entered = 0;
  m_peak = 0.0f;
  m_peak_set_at = m_clock;
  m_peak_set_to = 0;
  m_sum = 0.0f;
  m_summed = false;
  m_since_pass = 0;
  m_gate = GateState::kClosed;
  m_below = 0;
}

int64_t ReferenceEnvelope::Truncated(double value) {
  if (std::isnan(value)) return 0;
  const double limited = std::fmin(std::fmax(value, -2147483648.0), 2147483647.0);
  return static_cast<int64_t>(std::trunc(limited));
}

void ReferenceEnvelope::Build(float width_ms, float hold_ms) {
  const double per_ms = 0.001f;
  m_window = Truncated(double(m_rate) * double(width_ms) * per_ms);
  if (m_window < 1) m_window = 1;
  if (double(m_rate) < double(float(m_window))) m_window = Truncated(m_rate);
  if (m_window < 1) m_window = 1;
  // No ring is ever longer than 2^24 samples.
  m_window = std::min<int64_t>(m_window, int64_t{1} << 24);
  m_hold = Truncated(double(m_rate) * double(hold_ms) * per_ms);
  m_history.clear();
  m_width_ms = width_ms;
  m_hold_ms = hold_ms;
  m_built = true;
}

float ReferenceEnvelope::WindowSample(int64_t position) const {
  const int64_t index = int64_t(m_history.size()) - m_window + position;
  return index >= 0 ? m_history[size_t(index)] : 0.0f;
}

SampleOutputs ReferenceEnvelope::Step(const SampleInputs& inputs) {
  float width_ms = float(double(inputs.width_pin) * 10.0);
  float hold_ms = float(double(inputs.nopump_pin) * 10.0);
  if (width_ms != width_ms) width_ms = m_width_ms;
  if (hold_ms != hold_ms) hold_ms = m_hold_ms;
  if (!m_built || !(width_ms == m_width_ms) || !(hold_ms == m_hold_ms)) Build(width_ms, hold_ms);

  // The sample one window back leaves; the present one joins.
  const float leaving = std::fabs(WindowSample(0));
  m_history.push_back(inputs.in);
  // Only the last window is ever read; older samples go now and then, so
  // that long runs stay in bounded memory.
  if (m_history.size() > size_t(2 * m_window + 65536)) {
    m_history.erase(m_history.begin(), m_history.end() - m_window);
  }
  ++m_clock;

  SampleOutputs out;
  if (m_entered < m_window) {
    ++m_entered;
    return out;
  }
  ++m_since_pass;

  double level = 0.0;
  if (inputs.math == 0) {
    const int64_t position_now = m_peak_set_to - (m_clock - m_peak_set_at);
    if (position_now < 0) {
      m_since_pass = 0;
      m_peak = 0.0f;
      int64_t where = 0;
      for (int64_t j = 0; j < m_window; ++j) {
        if (std::fabs(WindowSample(j)) > m_peak) {
          m_peak = std::fabs(WindowSample(j));
          where = j;
        }
      }
      if (m_peak == 0.0f) where = m_window - 1;
      m_peak_set_at = m_clock;
      m_peak_set_to = where;
    } else if (std::fabs(inputs.in) > m_peak) {
      m_peak = std::fabs(inputs.in);
      m_peak_set_at = m_clock;
      m_peak_set_to = m_window - 1;
    }
    level = m_peak;
  } else {
    const bool rms = inputs.math != 1;
    const double x = inputs.in;
    if (!m_summed || m_since_pass >= 1000) {
      m_since_pass = 0;
      m_summed = true;
      m_sum = 0.0f;
      for (int64_t j = 0; j < m_window; ++j) {
        const double v = WindowSample(j);
        m_sum = float((rms ? v * v : std::fabs(v)) + double(m_sum));
      }
    } else {
      const double gone = rms ? double(leaving) * double(leaving) : double(leaving);
      const double come = rms ? x * x : std::fabs(x);
      const double sum = double(m_sum) - gone + come;
      m_sum = sum < 0.0 ? 0.0f : float(sum);
    }
    level = rms ? std::sqrt(double(m_sum) / double(m_window)) : double(m_sum) / double(m_window);
  }

  m_last_level = level;
  out.output = float(Gate(level, inputs.denoise, inputs.mode));
  out.preroll = WindowSample(0);
  return out;
}

// The gate as a machine of named states, written from its transition table
// rather than from the module's flags: a running ramp is known by the sample
// on which it began, so its position is a difference of sample counts. On
// each sample the ramp's end, if due, comes first; then one threshold row.
double ReferenceEnvelope::Gate(double level, float threshold, int16_t mode) {
  const bool ramps = mode == 0 || mode == 2;
  ++m_gate_steps;

  // A ramp ends on the sample after the one on which its position reached
  // the window, against the window in force now. Positions are counted in
  // 64 bits: a ramp ends within a window of at most 2^24 samples, long
  // before any count could pass the module's 32.
  const bool ramp_runs = m_gate == GateState::kOpening || m_gate == GateState::kClosing ||
                         m_gate == GateState::kClosedRising;
  if (ramp_runs && m_gate_steps - m_ramp_began >= m_window) {
    m_gate = m_gate == GateState::kOpening ? GateState::kOpen : GateState::kClosed;
  }

  if (level > double(threshold)) {
    m_below = 0;
    switch (m_gate) {
      case GateState::kClosed:
      case GateState::kClosedRising:
        if (ramps) {
          m_gate = GateState::kOpening;
          m_ramp_began = m_gate_steps;
        } else {
          // A rising ramp that still runs scales the rectangle too.
          m_gate = m_gate == GateState::kClosed ? GateState::kOpen : GateState::kOpening;
        }
        break;
      case GateState::kOpening:
      case GateState::kOpen:
      case GateState::kClosing:
        break;
    }
  } else if (m_gate == GateState::kOpening || m_gate == GateState::kOpen) {
    // Holding: the count runs during an opening ramp too.
    if (++m_below >= m_hold) {
      if (ramps) {
        m_gate = GateState::kClosing;
        m_ramp_began = m_gate_steps;
      } else {
        m_gate = m_gate == GateState::kOpen ? GateState::kClosed : GateState::kClosedRising;
      }
    }
  }

  const double height = mode == 0 ? level : 1.0;
  const double ramp = double(m_gate_steps - m_ramp_began + 1) / double(m_window);
  switch (m_gate) {
    case GateState::kOpening:
      return height * ramp;
    case GateState::kOpen:
      return height;
    case GateState::kClosing:
      return height * (1.0 - ramp);
    case GateState::kClosed:
    case GateState::kClosedRising:
      break;
  }
  return 0.0;
}

}  // namespace levelhawk_reference
