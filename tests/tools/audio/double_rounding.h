// The undithered conversion as written, for checking faster forms against:
// scale in double, round to nearest with ties to even, then clip and count;
// 1.0 exactly is the largest code and counts as full scale, not as clipped.
#pragma once

#include <cmath>
#include <cstdint>

#include "audio/pcm_quantizer.h"

namespace levelhawk_test {

struct PcmCounts {
  uint64_t clipped = 0;
  uint64_t full_scale = 0;
};

// The code left-justified in 32 bits, as PcmQuantizer::Convert writes it.
inline int32_t QuantizeInDouble(float sample, int bits, PcmCounts* counts) {
  const double scale = std::ldexp(1.0, bits - 1);
  const double scaled = static_cast<double>(sample) * scale;
  double code = levelhawk_tool::RoundHalfToEven(scaled);
  if (std::isnan(sample)) {
    code = 0.0;
    ++counts->clipped;
  } else if (code > scale - 1.0) {
    code = scale - 1.0;
    ++(scaled == scale ? counts->full_scale : counts->clipped);
  } else if (code < -scale) {
    code = -scale;
    ++counts->clipped;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(code)) << (32 - bits));
}

}  // namespace levelhawk_test
