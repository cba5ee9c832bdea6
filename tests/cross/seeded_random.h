// A deterministic integer generator (splitmix64) and exact float
// constructions from its bits, identical on every target: no libm, no
// platform generator.
#pragma once

#include <cstdint>

namespace levelhawk_scenarios {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : m_state(seed) {}

  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, bound), bound > 0.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>((Next() >> 32) % bound); }

  // Uniform in [low, high].
  int32_t Between(int32_t low, int32_t high) {
    return low + static_cast<int32_t>(Below(static_cast<uint32_t>(high - low) + 1u));
  }

  // A multiple of 2^-23 in [-1, 1), exact in float.
  float Signed() {
    const int32_t steps = static_cast<int32_t>(Next() >> 40) - (1 << 23);
    return static_cast<float>(steps) * (1.0f / 8388608.0f);
  }

  // A multiple of 2^-24 in [0, 1), exact in float.
  float Unit() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }

 private:
  uint64_t m_state;
};

}  // namespace levelhawk_scenarios
