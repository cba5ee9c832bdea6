// The module's Preroll without a module instance: the input delayed by the
// window, W - 1 samples, through a ring that every rebuild of the window
// empties. It keeps the module's own bookkeeping, so that its output is the
// module's Preroll bit for bit for the same lengths:
// - the window is rebuilt when the width or the hold changes (a hold alone
//   rebuilds it too), and the new ring reads as zeros until it has been
//   written all round;
// - the fill phase: W zeros after Reset, and after a rebuild to a window
//   longer than any count of samples since Reset reached, until it does;
// - the write position survives a rebuild, reduced by the new length.
// The stereo de-noiser runs one of these per channel beside one measuring
// instance, instead of an instance per channel for its Preroll alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace levelhawk_denoise {

class PrerollDelay {
 public:
  // Room for the longest window at `sample_rate`, and the state of a fresh
  // instance. Allocates; false, with no room, when it cannot.
  bool Reserve(float sample_rate) noexcept;
  // As a module instance right after Open: no window yet, nothing filled.
  void Reset() noexcept;
  // The "Width ms" and "Nopump ms" pin values of the following samples; the
  // first sample after a change rebuilds the window, as the module's does.
  void SetLengths(float width_pin, float hold_pin) noexcept;
  // `frames` samples of `in` into `out` (which may be `in`). Without room
  // (no Reserve, or it failed) every output is 0.
  void Run(const float* in, float* out, size_t frames) noexcept;
  // The same with per-sample "Width ms" and "Nopump ms" pin values: each
  // row null (the lengths set) or of `frames` values, as the module's pins
  // would read them. Each later call without a row keeps its last value.
  void Run(const float* in, const float* width_pins, const float* hold_pins, float* out,
           size_t frames) noexcept;
  // W, in samples, of the window in force (0 before the first sample).
  int32_t Window() const noexcept { return m_window; }

 private:
  void Rebuild() noexcept;

  std::vector<float> m_ring;  // capacity: the longest window
  float m_sample_rate = 0.0f;
  float m_width_pin = 0.0f, m_hold_pin = 0.0f;  // asked for
  float m_width_ms = 0.0f, m_hold_ms = 0.0f;    // in force
  bool m_built = false;
  int32_t m_window = 0;
  int32_t m_write_pos = 0;  // the slot the next sample overwrites, < W once built
  int32_t m_fill = 0;       // samples since Reset, counted up to W
  int32_t m_written = 0;    // slots written since the rebuild, counted up to W
};

}  // namespace levelhawk_denoise
