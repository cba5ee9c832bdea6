// The analysis window's ring: built for new lengths, grown only when a window
// is longer than any before, and released at Close.
#include <new>

#include "EnvelopeGateModule.h"
#include "length_conversions.h"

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
