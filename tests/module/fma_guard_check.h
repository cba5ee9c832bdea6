// The number-theoretic step behind the fused square folds: no square of an
// integer below 2^24 lies just beside a nonzero multiple of a power of two,
// that is, m^2 = k * 2^T + r with k >= 1 and 0 < |r| <= 2^(T - slack). With
// slack 29 that is what keeps a fold much larger than the square off a
// double rounding (fold_kernels_avx2.cpp has the derivation).
#pragma once

#include <cstdint>

namespace levelhawk_test {

// The exponents T at which m^2 (0 < m < 2^24) has such a neighbour, counted.
inline int32_t MidpointNeighbours(uint32_t m, int32_t slack) {
  const uint64_t square = uint64_t{m} * m;
  int32_t found = 0;
  // Below 2^slack no neighbour is a nonzero integer away; from 2^50 on, a
  // square below 2^48 is beside no nonzero multiple.
  for (int32_t t = slack; t <= 50; ++t) {
    const uint64_t unit = uint64_t{1} << t;
    const uint64_t near = uint64_t{1} << (t - slack);
    const uint64_t rest = square & (unit - 1);
    if (rest == 0) continue;
    if (rest <= near && square >= unit) ++found;  // just above k * 2^T
    if (unit - rest <= near) ++found;             // just below
  }
  return found;
}

}  // namespace levelhawk_test
