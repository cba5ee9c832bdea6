// The per-sample signal processing: window upkeep, the three level measures,
// the gate, and the two outputs.
#include <cmath>
#include <new>

#include "EnvelopeGateModule.h"
#include "gate_step.h"
#include "length_conversions.h"
#include "window_measures.h"

using levelhawk::GateState;

bool EnvelopeGateModule::RebuildWindow(float width_ms, float hold_ms) {
  const float rate = SampleRate();
  const int32_t window = levelhawk::WindowLength(rate, width_ms);
  // The old ring goes first, so that the two never need memory together.
  delete[] m_ring;
  m_ring = nullptr;
  // Even the nothrow array new throws when the byte count passes the address
  // space's limit, and nothing may be thrown out of a process call; the
  // length's own cap keeps it far below, and this keeps it so.
  if (window < 1 || window > levelhawk::kLongestWindow) return false;
  m_ring = new (std::nothrow) float[static_cast<size_t>(window)]();
  if (m_ring == nullptr) return false;
  m_window = window;
  m_nopump_samples = levelhawk::HoldLength(rate, hold_ms);
  return true;
}

void EnvelopeGateModule::ProcessSamples(int32_t bufferOffset, int32_t sampleFrames) {
  if (sampleFrames <= 0) return;
  const float* in = m_in + bufferOffset;
  const float* denoise = m_denoise + bufferOffset;
  const float* width_pin = m_width_ms + bufferOffset;
  const float* nopump_pin = m_nopump_ms + bufferOffset;
  float* output = m_output + bufferOffset;
  float* preroll = m_preroll + bufferOffset;
  // List values change only between runs.
  const int16_t math = m_math;
  const int16_t mode = m_mode;

  // The state in locals of the stored types, so that every value is rounded
  // where it is stored; written back once after the loop.
  bool window_built = m_window_built;
  float last_width = m_last_width;
  float last_nopump = m_last_nopump;
  int32_t window = m_window;
  int32_t hold = m_nopump_samples;
  float* ring = m_ring;
  int32_t write_pos = m_write_pos;
  int32_t fill = m_fill;
  float sum = m_sum;
  bool sum_valid = m_sum_valid;
  float peak = m_peak;
  int32_t peak_pos = m_peak_pos;
  uint32_t rescan_count = m_rescan_count;
  GateState gate{m_below_count, m_gate_open, m_ramp_up, m_ramp_down, m_ramp_pos};

  for (int32_t i = 0; i < sampleFrames; ++i) {
    // All four inputs are read before either output is written.
    const float x = in[i];
    const float threshold = denoise[i];
    float width_ms = levelhawk::MillisecondsFromPin(width_pin[i]);
    float hold_ms = levelhawk::MillisecondsFromPin(nopump_pin[i]);
    // A NaN length keeps the one in force: it never rebuilds on its own.
    if (std::isnan(width_ms)) width_ms = last_width;
    if (std::isnan(hold_ms)) hold_ms = last_nopump;

    if (!window_built || width_ms != last_width || hold_ms != last_nopump) {
      window_built = RebuildWindow(width_ms, hold_ms);
      if (!window_built) {
        // No ring: this sample is silent and leaves the state alone; the
        // next one tries again.
        output[i] = 0.0f;
        preroll[i] = 0.0f;
        continue;
      }
      last_width = width_ms;
      last_nopump = hold_ms;
      window = m_window;
      hold = m_nopump_samples;
      ring = m_ring;
    }

    // The oldest sample leaves and x takes its slot. m_write_pos can stand
    // beyond a window that has just been shortened.
    const int32_t slot = write_pos < window ? write_pos : write_pos % window;
    const float leaving = std::fabs(ring[slot]);
    ring[slot] = x;
    write_pos = slot + 1 < window ? slot + 1 : 0;
    // The peak slides one position toward the oldest; -1 means it has left.
    if (peak_pos >= 0) --peak_pos;

    if (fill < window) {
      ++fill;
      output[i] = 0.0f;
      preroll[i] = 0.0f;
      continue;
    }
    const float delayed = ring[write_pos];
    ++rescan_count;

    double level;
    if (math == 0) {
      if (peak_pos < 0) {
        const levelhawk::PeakPass pass = levelhawk::FullPassPeak(ring, window, write_pos);
        rescan_count = 0;
        peak = pass.peak;
        peak_pos = pass.position;
      } else if (std::fabs(x) > peak) {
        peak = std::fabs(x);
        peak_pos = window - 1;
      }
      level = peak;
    } else {
      const bool squares = math != 1;
      // A count at or past the interval also covers a return from the peak
      // measure, which lets the shared count run on.
      if (sum_valid && rescan_count < levelhawk::kFullPassInterval) {
        const double entering = x;
        sum = squares ? levelhawk::RunningSumUpdate(sum, static_cast<double>(leaving) * leaving,
                                                    entering * entering)
                      : levelhawk::RunningSumUpdate(sum, leaving, std::fabs(entering));
      } else {
        rescan_count = 0;
        sum = squares ? levelhawk::FullPassSumOfSquares(ring, window, write_pos)
                      : levelhawk::FullPassSumOfMagnitudes(ring, window, write_pos);
        sum_valid = true;
      }
      level = static_cast<double>(sum) / static_cast<double>(window);
      if (squares) level = std::sqrt(level);
    }

    output[i] = static_cast<float>(levelhawk::GateStep(gate, level, threshold, window, hold, mode));
    preroll[i] = delayed;
  }

  m_window_built = window_built;
  m_last_width = last_width;
  m_last_nopump = last_nopump;
  m_write_pos = write_pos;
  m_fill = fill;
  m_sum = sum;
  m_sum_valid = sum_valid;
  m_peak = peak;
  m_peak_pos = peak_pos;
  m_rescan_count = rescan_count;
  m_below_count = gate.below_count;
  m_gate_open = gate.gate_open;
  m_ramp_up = gate.ramp_up;
  m_ramp_down = gate.ramp_down;
  m_ramp_pos = gate.ramp_pos;
}
