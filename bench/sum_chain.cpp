/*
 * Keeps a sliding-window sum of magnitudes or squares, writing the sum to output and the magnitude
 * of the sample that left to preroll. Ring, slot and sum carry over between Process calls, so
 * blocks must follow one another in order. Reset clears them for a new run.
 */
#include "sum_chain.h"

#include <algorithm>
#include <cmath>

namespace levelhawk_bench {

SumChain::SumChain(int32_t window, bool squares)
    : m_window(std::min<int32_t>(std::max<int32_t>(window, 1), 65536)), m_squares(squares) {
  Reset();
}

void SumChain::Reset() {
  std::fill(m_ring, m_ring + m_window, 0.0f);
  m_slot = 0;
  m_sum = 0.0f;
}

void SumChain::Process(const PinBuffers* buffers, int32_t offset, int32_t frames) {
  const float* in = buffers->in + offset;
  float* output = buffers->output + offset;
  float* preroll = buffers->preroll + offset;
  float sum = m_sum;
  int32_t slot = m_slot;
  const bool squares = m_squares;
  for (int32_t i = 0; i < frames; ++i) {
    const float x = in[i];
    const float leaving = std::fabs(m_ring[slot]);
    m_ring[slot] = x;
    slot = slot + 1 < m_window ? slot + 1 : 0;
    // Squaring a float in double is exact, 24 + 24 significand bits against 53, so the square
    // itself adds no rounding.
    const double out_term = squares ? static_cast<double>(leaving) * leaving : leaving;
    const double in_term = squares ? static_cast<double>(x) * x : std::fabs(static_cast<double>(x));
    // The module's update: (sum - leaving) + entering in double, rounded to
    // float once, held at +0.
    const double updated = (static_cast<double>(sum) - out_term) + in_term;
    sum = updated < 0.0 ? 0.0f : static_cast<float>(updated);
    output[i] = sum;
    preroll[i] = leaving;
  }
  m_sum = sum;
  m_slot = slot;
}

}  // namespace levelhawk_bench
