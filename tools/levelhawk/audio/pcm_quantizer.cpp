#include "audio/pcm_quantizer.h"

#include <cmath>

#include "audio/pcm_lanes.h"

namespace levelhawk_tool {

double RoundHalfToEven(double scaled) {
  if (std::isnan(scaled)) return 0.0;
  // From 2^52 up every double is whole (infinities included).
  constexpr double kWhole = 0x1.0p52;
  const double magnitude = std::fabs(scaled);
  if (!(magnitude < kWhole)) return scaled;
  // The sum has no bits below the units, so the addition itself rounds to
  // the nearest whole number, ties to even; the subtraction is exact. Ties
  // to even are symmetric, so the magnitude's rounding serves both signs.
  const double rounded = std::copysign((magnitude + kWhole) - kWhole, scaled);
  // A zero keeps the sign of a zero input alone: -0.3 gives +0.
  return rounded == 0.0 && scaled != 0.0 ? 0.0 : rounded;
}

PcmQuantizer::PcmQuantizer(int bits, bool dither)
    : m_shift(32 - bits),
      m_scale(std::ldexp(1.0, bits - 1)),
      m_largest(std::ldexp(1.0, bits - 1) - 1.0),
      m_smallest(-std::ldexp(1.0, bits - 1)),
      m_dither(dither) {}

double PcmQuantizer::NextDither() {
  // xorshift64*: two uniform draws in [0, 1), their difference triangular
  // over (-1, 1) LSB.
  const auto draw = [this] {
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return static_cast<double>((m_state * 0x2545F4914F6CDD1Du) >> 11) * 0x1.0p-53;
  };
  const double first = draw();
  return first - draw();
}

void PcmQuantizer::Convert(const float* samples, int32_t* codes, size_t count) {
  if (!m_dither) {
    ConvertUndithered(samples, codes, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    // Exact: a float times a power of two, in double.
    double scaled = static_cast<double>(samples[i]) * m_scale;
    if (std::isnan(scaled)) {
      ++m_clipped;
      codes[i] = 0;
      continue;
    }
    if (m_dither && scaled != std::floor(scaled)) scaled += NextDither();
    double code = RoundHalfToEven(scaled);
    if (code > m_largest) {
      code = m_largest;
      ++(scaled == -m_smallest ? m_full_scale : m_clipped);
    } else if (code < m_smallest) {
      code = m_smallest;
      ++m_clipped;
    }
    // In range now; shifted as unsigned, so that negative codes stay defined.
    codes[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(code)) << m_shift);
  }
}

void PcmQuantizer::ConvertUndithered(const float* samples, int32_t* codes, size_t count) {
  // Depths a float holds go four samples at a time in float lanes, with the
  // same codes and counts as below (audio/pcm_lanes.cpp says why).
  const int bits = 32 - m_shift;
  if (bits <= kDeepestFloatLanes) {
    ConvertInFloatLanes(samples, codes, count, bits, &m_clipped, &m_full_scale);
    return;
  }
  // The same codes and count as rounding first and clipping after, without a
  // branch or a call per sample. A rounded code leaves the range exactly when
  // the sample lies at or beyond these bounds: full scale is even, so a tie
  // at the top rounds up out of range, and a tie at the bottom rounds to it.
  const double above = m_largest + 0.5;
  const double below = m_smallest - 0.5;
  // Adding 1.5 x 2^52 puts every value in [-2^51, 2^51] where the units are
  // the last bit, so the addition rounds to nearest, ties to even, and the
  // subtraction is exact; clamping first keeps the value in that span.
  constexpr double kWhole = 0x1.8p52;
  const double scale = m_scale;
  const double largest = m_largest;
  const double smallest = m_smallest;
  const int shift = m_shift;
  // 1.0 exactly: the largest code, and no over.
  const double top = -m_smallest;
  uint64_t clipped = 0;
  uint64_t full_scale = 0;
  // 32 bits: selects and bitwise ors only, with no call or branch per
  // sample.
  for (size_t i = 0; i < count; ++i) {
    const double scaled = static_cast<double>(samples[i]) * scale;  // exact
    // NaN fails every comparison, so it counts here; 1.0 lies above too, and
    // is taken out again.
    const uint64_t at_top = static_cast<uint64_t>(scaled == top);
    clipped += static_cast<uint64_t>(!(scaled < above) | (scaled < below)) - at_top;
    full_scale += at_top;
    double code = scaled > largest ? largest : scaled;
    code = code < smallest ? smallest : code;
    code = code == code ? code : 0.0;  // NaN: 0
    code = (code + kWhole) - kWhole;
    // In range now; shifted as unsigned, so that negative codes stay defined.
    codes[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(code)) << shift);
  }
  m_clipped += clipped;
  m_full_scale += full_scale;
}

}  // namespace levelhawk_tool
