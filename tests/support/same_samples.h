// Bit-exact comparison of sample runs, for every test that holds outputs to
// the bit: a NaN equals only the same NaN, and -0 differs from +0.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace levelhawk_test_support {

inline uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Equal to the bit and in length; names the first difference.
inline ::testing::AssertionResult SameSamples(const std::vector<float>& expected,
                                              const std::vector<float>& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << "lengths differ: " << expected.size() << " expected, " << actual.size() << " got";
  }
  for (size_t k = 0; k < expected.size(); ++k) {
    if (Bits(expected[k]) != Bits(actual[k])) {
      return ::testing::AssertionFailure()
             << "sample " << k << " (1-based " << k + 1 << "): expected " << expected[k] << " (0x"
             << std::hex << Bits(expected[k]) << "), got " << std::dec << actual[k] << " (0x"
             << std::hex << Bits(actual[k]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace levelhawk_test_support
