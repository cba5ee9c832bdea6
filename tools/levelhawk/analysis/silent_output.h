// No silent silence: a run whose input is not silent but whose gate never
// opened, or whose output is all zeros, says why in one warning, with a way
// out. SilenceWatch sees every sample of the run, summary or not.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/noise_floor.h"

namespace levelhawk_tool {

// What the warning needs of the run's settings.
struct SilenceContext {
  std::string math;  // the level measure's name, as the module's list gives it
  double width_ms = 0.0;
  int sample_rate = 0;
  bool automatic = false;                // the threshold is `floor`'s
  bool auto_allowed = false;             // the command takes --threshold auto
  NoiseFloorEstimate floor;              // with `automatic`
  double threshold_dbfs = std::nan("");  // a constant threshold given; -inf below every level
  std::string threshold_path;            // a threshold from this file
  // A width from a file: its frames, and how many of them change the width.
  uint64_t width_frames = 0;
  uint64_t width_changes = 0;
};

class SilenceWatch {
 public:
  // One sample of one channel: the input, the gate (0 closed), what was
  // written.
  void Add(float input, float gate, float written) {
    const float magnitude = std::fabs(input);
    if (magnitude > m_peak) m_peak = magnitude;
    m_opened = m_opened || gate != 0.0f;
    m_written = m_written || written != 0.0f;
  }
  // `count` samples of one channel in a row: as Add on each.
  void AddBlock(const float* input, const float* gate, const float* written, size_t count);
  // `frames` more frames of output went past.
  void CountFrames(size_t frames) { m_frames += frames; }
  // The input is not silent, and the gate never opened or wrote nothing.
  bool Silent() const { return m_peak > 0.0f && !(m_opened && m_written); }
  // The warning's text (without "warning: "), or "" when the gate opened
  // and wrote something, when the input is digital silence, or when it is
  // shorter than the window, whose output is zeros by design.
  std::string Warning(const SilenceContext& context) const;

 private:
  uint64_t m_frames = 0;
  float m_peak = 0.0f;
  bool m_opened = false;
  bool m_written = false;
};

}  // namespace levelhawk_tool
