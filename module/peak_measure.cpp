#include "peak_measure.h"

#include <new>

namespace levelhawk {

void SlidingPeak::Release() {
  delete[] m_entries;
  m_entries = nullptr;
  m_capacity = 0;
  m_mask = 0;
  Clear();
}

bool SlidingPeak::TakeIn(const float* ring, int32_t window, int32_t oldest, int64_t written) {
  if (m_capacity < window) {
    Release();
    int32_t capacity = 1;
    while (capacity < window) capacity *= 2;  // window <= 2^24: no overflow
    m_entries = new (std::nothrow) Entry[static_cast<size_t>(capacity)];
    if (m_entries == nullptr) return false;
    m_capacity = capacity;
    m_mask = capacity - 1;
  }

  // Index of the sample at position 0; below 0 while the window still holds
  // slots not written since the rebuild.
  const int64_t first = written - window;
  if (m_upto <= first) {
    // Everything held has left the window.
    Clear();
    m_upto = first;
  } else {
    // Entries are at most two windows old here, so their age fits 32 bits.
    const uint32_t span = static_cast<uint32_t>(window);
    while (m_count > 0 &&
           static_cast<uint32_t>(At(0).index - static_cast<uint32_t>(first)) >= span) {
      PopFront();
    }
  }

  // Take in the samples since the last pass, oldest first.
  int32_t slot = oldest + static_cast<int32_t>(m_upto - first);
  if (slot >= window) slot -= window;
  for (int64_t index = m_upto; index < written; ++index) {
    const float magnitude = std::fabs(ring[slot]);
    if (++slot == window) slot = 0;
    if (!(magnitude > 0.0f)) continue;
    while (m_count > 0 && At(m_count - 1).magnitude < magnitude) --m_count;
    At(m_count) = Entry{static_cast<uint32_t>(index), magnitude};
    ++m_count;
  }
  m_upto = written;
  return true;
}

bool SlidingPeak::Pass(const float* ring, int32_t window, int32_t oldest, int64_t written,
                       PeakPass* pass) {
  if (!TakeIn(ring, window, oldest, written)) return false;
  const int64_t first = written - window;
  if (m_count == 0) {
    *pass = PeakPass{0.0f, window - 1};
  } else {
    const Entry& front = At(0);
    pass->peak = front.magnitude;
    pass->position = static_cast<int32_t>(front.index - static_cast<uint32_t>(first));
  }
  return true;
}

}  // namespace levelhawk
