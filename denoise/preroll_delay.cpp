#include "denoise/preroll_delay.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "pin_units.h"

namespace levelhawk_denoise {

bool PrerollDelay::Reserve(float sample_rate) noexcept {
  m_sample_rate = sample_rate;
  // The window grows with the width, so the largest width gives the longest.
  const int32_t longest = levelhawk::WindowSamples(sample_rate, FLT_MAX);
  try {
    m_ring.assign(static_cast<size_t>(longest), 0.0f);
  } catch (...) {
    m_ring.clear();
    m_ring.shrink_to_fit();
  }
  Reset();
  return !m_ring.empty();
}

void PrerollDelay::Reset() noexcept {
  m_built = false;
  m_window = 0;
  m_write_pos = 0;
  m_fill = 0;
  m_written = 0;
  m_width_ms = m_hold_ms = 0.0f;
}

void PrerollDelay::SetLengths(float width_pin, float hold_pin) noexcept {
  m_width_pin = width_pin;
  m_hold_pin = hold_pin;
}

void PrerollDelay::Rebuild() noexcept {
  float width_ms = levelhawk::MillisecondsFromPin(m_width_pin);
  float hold_ms = levelhawk::MillisecondsFromPin(m_hold_pin);
  // A NaN length keeps the one in force, as in the module.
  if (std::isnan(width_ms)) width_ms = m_width_ms;
  if (std::isnan(hold_ms)) hold_ms = m_hold_ms;
  if (m_built && width_ms == m_width_ms && hold_ms == m_hold_ms) return;
  m_window = levelhawk::WindowLength(m_sample_rate, width_ms);
  m_width_ms = width_ms;
  m_hold_ms = hold_ms;
  m_built = true;
  m_written = 0;
  m_write_pos %= m_window;
}

void PrerollDelay::Run(const float* in, float* out, size_t frames) noexcept {
  if (frames == 0) return;
  Rebuild();
  if (m_ring.empty() || m_window > static_cast<int32_t>(m_ring.size())) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  float* const ring = m_ring.data();
  const int32_t window = m_window;
  int32_t pos = m_write_pos;
  size_t i = 0;
  // Until the window is full, both since Reset and since the rebuild: zeros
  // from the fill phase, and from slots not written since the rebuild.
  for (; i < frames && (m_fill < window || m_written < window); ++i) {
    const float x = in[i];
    ring[pos] = x;
    pos = pos + 1 < window ? pos + 1 : 0;
    if (m_written < window) ++m_written;
    if (m_fill < window) {
      ++m_fill;
      out[i] = 0.0f;
      continue;
    }
    out[i] = m_written >= window ? ring[pos] : 0.0f;
  }
  // Full: the sample a window back, which the slot after x holds.
  for (; i < frames; ++i) {
    const float x = in[i];
    ring[pos] = x;
    pos = pos + 1 < window ? pos + 1 : 0;
    out[i] = ring[pos];
  }
  m_write_pos = pos;
}

void PrerollDelay::Run(const float* in, const float* width_pins, const float* hold_pins, float* out,
                       size_t frames) noexcept {
  if (width_pins == nullptr && hold_pins == nullptr) {
    Run(in, out, frames);
    return;
  }
  // In stretches of equal lengths: each starts with the change test, as
  // the module makes it on the first sample after a change.
  for (size_t first = 0; first < frames;) {
    const float width = width_pins != nullptr ? width_pins[first] : m_width_pin;
    const float hold = hold_pins != nullptr ? hold_pins[first] : m_hold_pin;
    size_t end = first + 1;
    while (end < frames && (width_pins == nullptr || width_pins[end] == width) &&
           (hold_pins == nullptr || hold_pins[end] == hold)) {
      ++end;
    }
    SetLengths(width, hold);
    Run(in + first, out + first, end - first);
    first = end;
  }
}

}  // namespace levelhawk_denoise
