#include "peak_measure.h"

#include <new>

namespace levelhawk {
namespace {

constexpr int64_t kBlock = SlidingPeak::kBlock;

// Samples of times [from, to) of the window that ends with `written`
// samples, as at most two contiguous pieces of the ring.
struct Pieces {
  const float* first;
  int32_t first_count;
  const float* second;
  int32_t second_count;
  int32_t position;  // of the first sample
};

Pieces PiecesOf(const float* ring, int32_t window, int32_t oldest, int64_t written, int64_t from,
                int64_t to) {
  const int32_t position = static_cast<int32_t>(from - (written - window));
  int32_t slot = oldest + position;
  if (slot >= window) slot -= window;
  const int32_t count = static_cast<int32_t>(to - from);
  const int32_t first = window - slot < count ? window - slot : count;
  return Pieces{ring + slot, first, ring, count - first, position};
}

float LargestIn(const Pieces& pieces, float floor) {
  return LargestMagnitude(pieces.second, pieces.second_count,
                          LargestMagnitude(pieces.first, pieces.first_count, floor));
}

// The position of the first sample of `pieces` whose magnitude equals
// `value`, or -1.
int32_t FirstIn(const Pieces& pieces, float value) {
  const int32_t at = FirstMagnitude(pieces.first, pieces.first_count, value);
  if (at < pieces.first_count) return pieces.position + at;
  const int32_t later = FirstMagnitude(pieces.second, pieces.second_count, value);
  if (later < pieces.second_count) return pieces.position + pieces.first_count + later;
  return -1;
}

// The window's samples since the rebuild: times [low, written), cut at the
// block boundaries into a partial head, whole blocks [first_block,
// end_block) and a partial tail.
struct Layout {
  int64_t low;
  int64_t head_end;
  int64_t first_block;
  int64_t end_block;
  int64_t tail_begin;
};

Layout LayoutOf(int32_t window, int64_t written) {
  Layout layout;
  layout.low = written > window ? written - window : 0;
  layout.first_block = (layout.low + kBlock - 1) / kBlock;
  layout.end_block = written / kBlock;
  if (layout.first_block >= layout.end_block) {
    // No whole block: the head is everything.
    layout.head_end = written;
    layout.first_block = layout.end_block = 0;
    layout.tail_begin = written;
  } else {
    layout.head_end = layout.first_block * kBlock;
    layout.tail_begin = layout.end_block * kBlock;
  }
  return layout;
}

}  // namespace

PeakPass DirectPeakPass(const WindowView& view) {
  return FullPassPeak(view.ring, view.window, view.oldest, view.written);
}

void SlidingPeak::Release() {
  delete[] m_maxima;
  m_maxima = nullptr;
  m_capacity = 0;
  m_mask = 0;
  Clear();
}

bool SlidingPeak::TakeIn(const float* ring, int32_t window, int32_t oldest, int64_t written) {
  if (window < kShortestSlidingWindow) return true;
  const int32_t blocks = window / static_cast<int32_t>(kBlock) + 2;
  if (m_capacity < blocks) {
    Release();
    int32_t capacity = 1;
    while (capacity < blocks) capacity *= 2;  // window <= 2^24: no overflow
    m_maxima = new (std::nothrow) float[static_cast<size_t>(capacity)];
    if (m_maxima == nullptr) return false;
    m_capacity = capacity;
    m_mask = capacity - 1;
  }
  const int64_t done = written / kBlock;
  // A block whose first sample has left the ring is never whole in a window
  // again, so it is passed over.
  int64_t block = m_blocks_done;
  const int64_t oldest_time = written - window;
  if (block * kBlock < oldest_time) block = (oldest_time + kBlock - 1) / kBlock;
  for (; block < done; ++block) {
    const Pieces pieces =
        PiecesOf(ring, window, oldest, written, block * kBlock, (block + 1) * kBlock);
    m_maxima[block & m_mask] = LargestIn(pieces, 0.0f);
  }
  if (done > m_blocks_done) m_blocks_done = done;
  return true;
}

int32_t SlidingPeak::FirstAt(const float* ring, int32_t window, int32_t oldest, int64_t written,
                             float value) const {
  if (window < kShortestSlidingWindow) {
    const int32_t at = FirstIn(
        PiecesOf(ring, window, oldest, written, written > window ? written - window : 0, written),
        value);
    return at < 0 ? window : at;
  }
  const Layout layout = LayoutOf(window, written);
  int32_t at = FirstIn(PiecesOf(ring, window, oldest, written, layout.low, layout.head_end), value);
  if (at >= 0) return at;
  // Block maxima are magnitudes already, so the magnitude helpers serve.
  for (int64_t block = layout.first_block; block < layout.end_block;) {
    const int32_t slot = static_cast<int32_t>(block & m_mask);
    const int64_t left = layout.end_block - block;
    const int32_t count = m_capacity - slot < left ? m_capacity - slot : static_cast<int32_t>(left);
    const int32_t found = FirstMagnitude(m_maxima + slot, count, value);
    if (found == count) {
      block += count;
      continue;
    }
    block += found;
    at = FirstIn(PiecesOf(ring, window, oldest, written, block * kBlock, (block + 1) * kBlock),
                 value);
    if (at >= 0) return at;
    ++block;
  }
  at = FirstIn(PiecesOf(ring, window, oldest, written, layout.tail_begin, written), value);
  return at < 0 ? window : at;
}

PeakPass SlidingPeak::LargestInWindow(const float* ring, int32_t window, int32_t oldest,
                                      int64_t written) const {
  if (window < kShortestSlidingWindow) return FullPassPeak(ring, window, oldest, written);
  const Layout layout = LayoutOf(window, written);
  float largest =
      LargestIn(PiecesOf(ring, window, oldest, written, layout.low, layout.head_end), 0.0f);
  for (int64_t block = layout.first_block; block < layout.end_block;) {
    const int32_t slot = static_cast<int32_t>(block & m_mask);
    const int64_t left = layout.end_block - block;
    const int32_t count = m_capacity - slot < left ? m_capacity - slot : static_cast<int32_t>(left);
    largest = LargestMagnitude(m_maxima + slot, count, largest);
    block += count;
  }
  largest = LargestIn(PiecesOf(ring, window, oldest, written, layout.tail_begin, written), largest);
  if (largest == 0.0f) return PeakPass{0.0f, window - 1};
  return PeakPass{largest, FirstAt(ring, window, oldest, written, largest)};
}

bool SlidingPeak::Pass(const float* ring, int32_t window, int32_t oldest, int64_t written, float x,
                       float peak, PeakPass* pass) {
  if (!TakeIn(ring, window, oldest, written)) return false;
  const float magnitude = std::fabs(x);
  if (window < kShortestSlidingWindow && !(m_peak_is_largest && magnitude > peak)) {
    // A short window's maximum costs no more than the search for the peak
    // that has left, which mostly fails.
    *pass = FullPassPeak(ring, window, oldest, written);
  } else if (m_peak_is_largest && magnitude > peak) {
    // Louder than every other sample of the window.
    *pass = PeakPass{magnitude, window - 1};
  } else if (m_peak_is_largest && peak > 0.0f &&
             (pass->position = FirstAt(ring, window, oldest, written, peak)) < window) {
    pass->peak = peak;
  } else {
    *pass = LargestInWindow(ring, window, oldest, written);
  }
  m_peak_is_largest = true;
  return true;
}

}  // namespace levelhawk
