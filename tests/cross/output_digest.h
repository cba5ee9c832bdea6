// 64-bit FNV-1a over the bytes of float samples, taken in little-endian
// order whatever the target, so that digests compare across builds.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace levelhawk_scenarios {

class OutputDigest {
 public:
  void Add(const std::vector<float>& samples) {
    for (float sample : samples) {
      uint32_t bits;
      std::memcpy(&bits, &sample, sizeof bits);
      for (int byte = 0; byte < 4; ++byte) {
        m_hash ^= (bits >> (8 * byte)) & 0xFFu;
        m_hash *= 0x100000001B3ull;
      }
    }
  }
  uint64_t Value() const { return m_hash; }

 private:
  uint64_t m_hash = 0xCBF29CE484222325ull;
};

}  // namespace levelhawk_scenarios
