// The mark a checking host puts on every buffer word the module must not
// write: a quiet NaN whose payload no module computes and no test signal
// carries, compared by its bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace levelhawk_harness {

constexpr uint32_t kCanaryBits = 0x7FC0DEADu;

inline float CanaryValue() {
  float value;
  std::memcpy(&value, &kCanaryBits, sizeof value);
  return value;
}

inline bool IsCanary(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits == kCanaryBits;
}

}  // namespace levelhawk_harness
