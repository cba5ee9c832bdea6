#include "audio/pcm_quantizer.h"

#include <cmath>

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
      ++m_clipped;
    } else if (code < m_smallest) {
      code = m_smallest;
      ++m_clipped;
    }
    // In range now; shifted as unsigned, so that negative codes stay defined.
    codes[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(code)) << m_shift);
  }
}

}  // namespace levelhawk_tool
