#include "pin_digest.h"

#include <cstdint>
#include <cstdio>

namespace se_lv2 {
namespace {

class Fnv1a {
 public:
  void Add(const std::string& bytes) {
    Number(bytes.size());  // so that no two lists of texts run together alike
    for (const char byte : bytes) Byte(static_cast<unsigned char>(byte));
  }
  void Number(uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) Byte(static_cast<unsigned char>(value >> shift));
  }
  uint64_t Value() const { return m_hash; }

 private:
  void Byte(unsigned char byte) {
    m_hash ^= byte;
    m_hash *= 0x100000001B3u;
  }
  uint64_t m_hash = 0xCBF29CE484222325u;
};

constexpr size_t kDigestLength = 16;

}  // namespace

std::string PinTableDigest(const levelhawk_host::PinTable& table) {
  Fnv1a hash;
  hash.Number(static_cast<uint64_t>(table.Count()));
  for (const levelhawk_host::PinDescriptionCopy& pin : table.Pins()) {
    hash.Number(static_cast<uint32_t>(pin.direction));
    hash.Number(static_cast<uint32_t>(pin.datatype));
    hash.Add(pin.name);
    hash.Add(pin.default_value);
    hash.Add(pin.list_items);
  }
  char text[kDigestLength + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash.Value()));
  return text;
}

std::string DigestFileText(const std::string& digest) {
  return "# The pin table this bundle's .ttl was generated from.\npins " + digest + "\n";
}

std::string DigestFromFileText(const std::string& text) {
  const std::string key = "\npins ";
  const std::string lines = "\n" + text;
  const size_t at = lines.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  const size_t end = lines.find('\n', start);
  if (end == std::string::npos || end - start != kDigestLength) return "";
  const std::string digest = lines.substr(start, kDigestLength);
  if (digest.find_first_not_of("0123456789abcdef") != std::string::npos) return "";
  return digest;
}

}  // namespace se_lv2
