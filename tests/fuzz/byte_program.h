// Reads a host program from bytes: whatever the bytes, every read succeeds,
// and reads past the end give zeros, so that every input is a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace levelhawk_fuzz {

class ByteProgram {
 public:
  ByteProgram(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool Done() const { return m_at >= m_size; }
  uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | U8() << 8);
  }
  uint32_t U32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= uint32_t{U8()} << shift;
    return value;
  }
  float F32() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // One of a table's values, chosen by a byte; one byte in sixteen (from
  // kRawChoice up) reads four more bytes as a value of its own instead.
  static constexpr uint8_t kRawChoice = 0xF0;
  template <typename T, size_t N>
  T Pick(const T (&table)[N]) {
    const uint8_t choice = U8();
    if (choice < kRawChoice) return table[choice % N];
    return Raw<T>();
  }

 private:
  template <typename T>
  T Raw();

  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

template <>
inline uint32_t ByteProgram::Raw<uint32_t>() {
  return U32();
}
template <>
inline int32_t ByteProgram::Raw<int32_t>() {
  return static_cast<int32_t>(U32());
}
template <>
inline float ByteProgram::Raw<float>() {
  return F32();
}

}  // namespace levelhawk_fuzz
