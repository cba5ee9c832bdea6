/*
 * Clips a running stream to one stretch before passing it on. Consume cuts each block to the
 * range, moves the row pointers without copying samples, and renumbers from the range's start; a
 * whole range goes through untouched.
 */
#include "engine/stream_range.h"

#include <algorithm>

namespace levelhawk_tool {

void RangeSink::Begin(const StreamInfo& info) {
  StreamInfo shown = info;
  if (!m_range.whole) shown.frames = static_cast<int64_t>(m_range.Frames());
  m_inner->Begin(shown);
}

void RangeSink::Consume(const StreamBlock& block) {
  if (m_range.whole) {
    m_inner->Consume(block);
    return;
  }
  const uint64_t first = std::max(block.first, m_range.begin);
  const uint64_t end = std::min(block.first + block.frames, m_range.end);
  // Set ahead of the empty-overlap return, so a block wholly past the range still ends the run.
  if (block.first + block.frames >= m_range.end) m_done = true;
  if (first >= end) return;
  // With a range of 1000 to 3000, a block of 1024 samples at 512 skips 488 and passes on 536,
  // numbered from 0.
  const size_t skipped = static_cast<size_t>(first - block.first);
  const auto shift = [skipped](const float* row) { return row == nullptr ? row : row + skipped; };
  m_part.first = first - m_range.begin;
  m_part.frames = static_cast<size_t>(end - first);
  m_part.channels = block.channels;
  m_part.output = block.output;
  m_part.preroll = block.preroll;
  m_part.denoised = block.denoised;
  m_part.applied = block.applied;
  for (auto* streams : {&m_part.output, &m_part.preroll, &m_part.denoised, &m_part.applied}) {
    for (std::vector<const float*>& rows : *streams) {
      std::transform(rows.begin(), rows.end(), rows.begin(), shift);
    }
  }
  m_part.input.resize(block.input.size());
  std::transform(block.input.begin(), block.input.end(), m_part.input.begin(), shift);
  m_part.threshold.resize(block.threshold.size());
  std::transform(block.threshold.begin(), block.threshold.end(), m_part.threshold.begin(), shift);
  m_inner->Consume(m_part);
}

}  // namespace levelhawk_tool
