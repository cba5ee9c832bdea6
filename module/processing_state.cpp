// The module's processing state: what Open resets, and the copy of it that a
// run works on.
#include <limits>

#include "EnvelopeGateModule.h"

// Puts every measure back to silence with the gate closed, whichever measure the next run uses.
void EnvelopeGateModule::ResetProcessingState() {
  m_sum = 0.0f;
  m_fill = 0;
  // Peak 0 at position 0 keeps both bulk runs of PeakRuns out: Quiet finds no held peak and no
  // count left, and Sliding needs a peak above 0.
  m_peak = 0.0f;
  m_peak_pos = 0;
  m_sum_valid = false;
  m_rescan_count = 0;
  m_below_count = 0;
  m_gate_open = false;
  m_ramp_down = false;
  m_ramp_up = false;
  m_write_pos = 0;
  m_last_nopump = 0.0f;
  m_last_width = 0.0f;
  // With no window built, the first sample rebuilds whatever its lengths.
  m_window_built = false;
  // NaN equals nothing, itself included, so QuietSpan gives 0 until real pin values are stored
  // here.
  m_steady_width_pin = m_steady_nopump_pin = std::numeric_limits<float>::quiet_NaN();
  m_pass_folds.Drop();
  m_sliding_peak.Forget();
}

// The copy is by value, so a run's changes reach the members only through StoreFollowerState. The
// braces fill fields by position: swapping two neighbours of one type, such as the ramp flags,
// would still compile.
levelhawk::FollowerState EnvelopeGateModule::LoadFollowerState() const {
  levelhawk::FollowerState state;
  state.window = levelhawk::WindowState{
      m_window_built, m_last_width, m_last_nopump, m_window,           m_nopump_samples,
      m_ring_written, m_write_pos,  m_fill,        m_steady_width_pin, m_steady_nopump_pin};
  state.average = levelhawk::AverageState{m_sum, m_sum_valid};
  state.peak = levelhawk::PeakState{m_peak, m_peak_pos};
  state.rescan_count = m_rescan_count;
  state.gate = levelhawk::GateState{m_below_count, m_gate_open, m_ramp_up, m_ramp_down, m_ramp_pos};
  return state;
}

// Mirrors LoadFollowerState field for field; a field added to one but not the other would lose its
// value between runs.
void EnvelopeGateModule::StoreFollowerState(const levelhawk::FollowerState& state) {
  m_window_built = state.window.built;
  m_last_width = state.window.width_ms;
  m_last_nopump = state.window.hold_ms;
  m_window = state.window.window;
  m_nopump_samples = state.window.hold;
  m_ring_written = state.window.written;
  m_write_pos = state.window.write_pos;
  m_fill = state.window.fill;
  m_steady_width_pin = state.window.steady_width_pin;
  m_steady_nopump_pin = state.window.steady_nopump_pin;
  m_sum = state.average.sum;
  m_sum_valid = state.average.valid;
  m_peak = state.peak.peak;
  m_peak_pos = state.peak.position;
  m_rescan_count = state.rescan_count;
  m_below_count = state.gate.below_count;
  m_gate_open = state.gate.gate_open;
  m_ramp_up = state.gate.ramp_up;
  m_ramp_down = state.gate.ramp_down;
  m_ramp_pos = state.gate.ramp_pos;
}
