#include "denoise/look_ahead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace levelhawk_denoise {

int32_t LookaheadSamples(double ms, double sample_rate) noexcept {
  if (!(ms > 0.0) || !(sample_rate > 0.0)) return 0;
  const double samples = std::min(ms, kLongestLookaheadMs) * sample_rate / 1000.0;
  // A rate beyond any real one still gives a count that fits.
  return static_cast<int32_t>(std::min(samples, 2147483647.0));
}

bool GainLookahead::Reserve(int32_t samples, size_t rows) noexcept {
  m_samples = 0;
  m_slots = 1;
  try {
    const size_t slots = static_cast<size_t>(std::max(samples, 0)) + 1;
    m_history.assign(slots, 0.0f);
    m_kept.assign(slots, 0);
    m_audio.assign(rows, std::vector<float>(slots, 0.0f));
  } catch (const std::bad_alloc&) {
    m_history.clear();
    m_kept.clear();
    m_audio.clear();
    return false;
  }
  m_samples = std::max(samples, 0);
  m_slots = static_cast<uint64_t>(m_samples) + 1;
  Reset();
  return true;
}

void GainLookahead::Reset() noexcept {
  std::fill(m_history.begin(), m_history.end(), 0.0f);
  for (std::vector<float>& ring : m_audio) std::fill(ring.begin(), ring.end(), 0.0f);
  m_kept_first = m_kept_count = 0;
  m_next = 0;
}

void GainLookahead::Run(float* gain, float* applied, float* const* rows, size_t frames) noexcept {
  if (m_samples == 0) {
    if (applied != gain) std::memmove(applied, gain, frames * sizeof(float));
    return;
  }
  const uint64_t first = m_next;
  const uint64_t lead = static_cast<uint64_t>(m_samples);
  const size_t slots = static_cast<size_t>(m_slots);
  const size_t capacity = m_kept.size();  // = slots
  // Slots and ring places step by one a sample and wrap, rather than a
  // division for each.
  const auto wrap = [capacity](size_t at) { return at >= capacity ? at - capacity : at; };
  const size_t start = Slot(first);
  size_t slot = start;  // of n
  // The slot of a kept index k, n - L <= k <= n.
  const auto slot_of = [slots](uint64_t k, uint64_t n, size_t slot_n) {
    const size_t back = static_cast<size_t>(n - k);
    return slot_n >= back ? slot_n - back : slot_n + slots - back;
  };
  for (size_t i = 0; i < frames; ++i) {
    const uint64_t n = first + i;
    const size_t next_slot = slot + 1 == slots ? 0 : slot + 1;
    const float r = gain[i];
    // r[n - L] sits in the slot that n + 1 will take.
    gain[i] = m_history[next_slot];
    // Out of the window: indices before n - L.
    while (m_kept_count > 0 && m_kept[m_kept_first] + lead < n) {
      m_kept_first = wrap(m_kept_first + 1);
      --m_kept_count;
    }
    m_history[slot] = r;
    // Values that r outlasts and does not fall under are no window's
    // maximum any more.
    while (m_kept_count > 0 &&
           m_history[slot_of(m_kept[wrap(m_kept_first + m_kept_count - 1)], n, slot)] <= r) {
      --m_kept_count;
    }
    m_kept[wrap(m_kept_first + m_kept_count)] = n;
    ++m_kept_count;
    applied[i] = m_history[slot_of(m_kept[m_kept_first], n, slot)];
    slot = next_slot;
  }
  for (size_t row = 0; row < m_audio.size(); ++row) {
    float* x = rows[row];
    float* ring = m_audio[row].data();
    size_t at = start;
    for (size_t i = 0; i < frames; ++i) {
      const size_t next = at + 1 == slots ? 0 : at + 1;
      const float value = x[i];
      x[i] = ring[next];
      ring[at] = value;
      at = next;
    }
  }
  m_next = first + frames;
}

}  // namespace levelhawk_denoise
