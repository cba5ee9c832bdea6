// The per-sample signal processing: window upkeep, the three level measures,
// the gate, and the two outputs.
#include <cmath>
#include <limits>
#include <new>

#include "EnvelopeGateModule.h"
#include "average_measure.h"
#include "gate_step.h"
#include "length_conversions.h"
#include "peak_measure.h"
#include "window_measures.h"

using levelhawk::AverageState;
using levelhawk::GateState;
using levelhawk::PeakState;

void EnvelopeGateModule::ReleaseRing() {
  delete[] m_ring;
  m_ring = nullptr;
  m_ring_capacity = 0;
  m_pass_folds.Attach(nullptr, 0);
}

bool EnvelopeGateModule::RebuildWindow(float width_ms, float hold_ms) {
  const float rate = SampleRate();
  const int32_t window = levelhawk::WindowLength(rate, width_ms);
  // Even the nothrow array new throws when the byte count passes the address
  // space's limit, and nothing may be thrown out of a process call; the
  // length's own cap keeps it far below, and this keeps it so.
  if (window < 1 || window > levelhawk::kLongestWindow) {
    ReleaseRing();
    return false;
  }
  if (window > m_ring_capacity) {
    // The old ring goes first, so that the two never need memory together;
    // its samples are not needed, since a rebuilt ring reads as zeros.
    ReleaseRing();
    const int32_t folds = levelhawk::PassFolds::CapacityFor(window);
    m_ring = new (std::nothrow) float[static_cast<size_t>(window) + static_cast<size_t>(folds)];
    if (m_ring == nullptr) return false;
    m_ring_capacity = window;
    m_pass_folds.Attach(m_ring + window, folds);
  }
  m_window = window;
  m_nopump_samples = levelhawk::HoldLength(rate, hold_ms);
  m_ring_written = 0;
  m_sliding_peak.Clear();
  m_pass_folds.Drop();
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
  const bool squares = math != 1;
  // Folded passes hold one averaging measure's terms on its schedule; a run
  // under any other measure would move or spoil them.
  if (math == 0) {
    m_pass_folds.Drop();
  } else {
    m_pass_folds.Follow(squares);
  }

  // The state in locals of the stored types, so that every value is rounded
  // where it is stored; written back once after the loop.
  bool window_built = m_window_built;
  float last_width = m_last_width;
  float last_nopump = m_last_nopump;
  int32_t window = m_window;
  int32_t hold = m_nopump_samples;
  float* ring = m_ring;
  int64_t written = m_ring_written;
  int32_t write_pos = m_write_pos;
  int32_t fill = m_fill;
  AverageState average{m_sum, m_sum_valid};
  PeakState peak{m_peak, m_peak_pos};
  uint32_t rescan_count = m_rescan_count;
  GateState gate{m_below_count, m_gate_open, m_ramp_up, m_ramp_down, m_ramp_pos};
  // The length pins' samples last seen to ask for the window in force; NaN
  // when none has since Open or since a rebuild failed.
  float steady_width_pin = m_steady_width_pin;
  float steady_nopump_pin = m_steady_nopump_pin;

  // The level of the newest sample x by the measure the list selects;
  // `leaving` is the magnitude of the sample that has just left the window.
  auto measure = [&](const levelhawk::WindowView& view, float x, float leaving) -> double {
    if (math == 0) return levelhawk::PeakStep(peak, m_sliding_peak, x, view, rescan_count);
    return levelhawk::AverageStep(average, m_pass_folds, x, leaving, squares, view, rescan_count);
  };

  // The fast way, from sample `i` on while the lengths stay as accepted and
  // the window is full since its rebuild: no length conversions, no fill or
  // unwritten-slot checks. Gives the first sample it left to the general way.
  auto steady = [&](int32_t i) -> int32_t {
    for (; i < sampleFrames; ++i) {
      if (!(width_pin[i] == steady_width_pin && nopump_pin[i] == steady_nopump_pin)) break;
      const float x = in[i];
      const float leaving = std::fabs(ring[write_pos]);
      ring[write_pos] = x;
      ++written;
      write_pos = write_pos + 1 < window ? write_pos + 1 : 0;
      if (peak.position >= 0) --peak.position;
      ++rescan_count;
      const double level = measure({ring, window, write_pos, written}, x, leaving);
      output[i] =
          static_cast<float>(levelhawk::GateStep(gate, level, denoise[i], window, hold, mode));
      preroll[i] = ring[write_pos];
    }
    return i;
  };

  for (int32_t i = 0; i < sampleFrames; ++i) {
    if (window_built && fill >= window && written >= window) {
      i = steady(i);
      if (i == sampleFrames) break;
    }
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
        steady_width_pin = steady_nopump_pin = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      last_width = width_ms;
      last_nopump = hold_ms;
      window = m_window;
      hold = m_nopump_samples;
      ring = m_ring;
      written = 0;
    }
    steady_width_pin = width_pin[i];
    steady_nopump_pin = nopump_pin[i];

    // The oldest sample leaves and x takes its slot; a slot not written
    // since the rebuild reads 0. m_write_pos can stand beyond a window that
    // has just been shortened.
    const int32_t slot = write_pos < window ? write_pos : write_pos % window;
    const float leaving = written >= window ? std::fabs(ring[slot]) : 0.0f;
    ring[slot] = x;
    ++written;
    write_pos = slot + 1 < window ? slot + 1 : 0;
    // The peak slides one position toward the oldest; -1 means it has left.
    if (peak.position >= 0) --peak.position;

    if (fill < window) {
      ++fill;
      output[i] = 0.0f;
      preroll[i] = 0.0f;
      continue;
    }
    const float delayed = written >= window ? ring[write_pos] : 0.0f;
    ++rescan_count;

    const double level = measure({ring, window, write_pos, written}, x, leaving);
    output[i] = static_cast<float>(levelhawk::GateStep(gate, level, threshold, window, hold, mode));
    preroll[i] = delayed;
  }

  m_steady_width_pin = steady_width_pin;
  m_steady_nopump_pin = steady_nopump_pin;
  m_window_built = window_built;
  m_last_width = last_width;
  m_last_nopump = last_nopump;
  m_ring_written = written;
  m_write_pos = write_pos;
  m_fill = fill;
  m_sum = average.sum;
  m_sum_valid = average.valid;
  m_peak = peak.peak;
  m_peak_pos = peak.position;
  m_rescan_count = rescan_count;
  m_below_count = gate.below_count;
  m_gate_open = gate.gate_open;
  m_ramp_up = gate.ramp_up;
  m_ramp_down = gate.ramp_down;
  m_ramp_pos = gate.ramp_pos;
}
