#include "average_measure.h"

#include <cstring>

#include "fold_kernels.h"

namespace levelhawk {
namespace {

constexpr int64_t kInterval = kFullPassInterval;

}  // namespace

void PassFolds::Start() {
  m_next_target += kInterval;
  if (m_head + m_count == m_capacity) {
    if (m_count * 2 > m_capacity) {
      // Never expected: half the room covers every pass a window can span.
      Drop();
      return;
    }
    std::memmove(m_folds, m_folds + m_head, static_cast<size_t>(m_count) * sizeof(float));
    m_head = 0;
  }
  m_folds[m_head + m_count] = 0.0f;
  ++m_count;
}

void PassFolds::Flush(const WindowView& view, int32_t skip) {
  if (m_pending == 0 || m_count == 0) {
    m_pending = 0;
    return;
  }
  const int32_t window = view.window;
  if (m_pending + skip > window) {
    // Never expected: the ring no longer holds them all.
    Drop();
    return;
  }
  // The pending samples' positions end `skip` before the newest; in the
  // ring they lie in at most two contiguous pieces.
  int32_t slot = view.oldest + (window - skip - m_pending);
  if (slot >= window) slot -= window;
  const int32_t first_piece = window - slot < m_pending ? window - slot : m_pending;
  const auto add = m_squares ? AddSquaresInTurn : AddMagnitudesInTurn;
  add(m_folds + m_head, m_count, view.ring + slot, first_piece);
  add(m_folds + m_head, m_count, view.ring, m_pending - first_piece);
  m_pending = 0;
}

bool PassFolds::Take(const WindowView& view, float* sum) {
  const int64_t time = view.written;
  if (m_count == 0) return false;
  Flush(view, 0);
  if (m_count == 0) return false;
  const int64_t front_target = m_next_target - kInterval * m_count;
  if (front_target != time) {
    // A fold for a pass already gone means the schedule slipped: start over.
    if (front_target < time) Drop();
    return false;
  }
  *sum = m_folds[m_head];
  ++m_head;
  --m_count;
  return true;
}

void PassFolds::Passed(int64_t time, int32_t window) {
  if (m_anchored) {
    // Every pass falls on the schedule; one that does not resets it.
    if ((m_next_target - time) % kInterval == 0) return;
    Drop();
  }
  // The first pass whose whole window is still to come.
  const int64_t ahead = (static_cast<int64_t>(window) + kInterval - 1) / kInterval;
  m_anchored = true;
  m_head = 0;
  m_count = 0;
  m_pending = 0;
  m_next_target = time + ahead * kInterval;
}

void PassFolds::AnchorAtRebuild(int64_t first_pass, int32_t window) {
  Drop();
  if (m_folds == nullptr) return;
  m_anchored = true;
  m_head = 0;
  m_next_target = first_pass;
  // Windows that would begin at or before the first sample begin with it:
  // the slots before it read 0, and adding +0 to a fold of +0 changes
  // nothing. At most window / interval + 1 of them, half the room.
  while (m_anchored && m_next_target - window + 1 <= 1) Start();
}

void PassFolds::AnchorLate(const WindowView& view, int64_t first_pass) {
  if (m_anchored || m_folds == nullptr) return;
  const int64_t newest = view.written;  // kLongestBatch <= the window
  const int32_t window = view.window;
  m_anchored = true;
  m_head = 0;
  m_count = 0;
  m_pending = 0;
  m_next_target = first_pass;
  // The samples of times 1 .. newest - 1, oldest first, as Arrive would have
  // taken them; windows that would begin before the first sample begin with
  // it. The newest arrives as usual.
  for (int64_t time = 1; time < newest; ++time) {
    const int32_t back = static_cast<int32_t>(newest - time);  // samples before the newest
    while (m_anchored && m_next_target - window + 1 <= time) {
      Flush(view, back + 1);
      Start();
    }
    if (!m_anchored || m_count == 0) continue;
    ++m_pending;
  }
  if (m_anchored) Flush(view, 1);
}

}  // namespace levelhawk
