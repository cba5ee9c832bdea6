#include "control_values.h"

#include <charconv>
#include <cstring>

namespace levelhawk_lv2 {

float ParsePinDefault(const char* text, float fallback) {
  if (text == nullptr) return fallback;
  const char* end = text + std::strlen(text);
  float value = 0.0f;
  // from_chars ignores the C locale, so a host running with a decimal comma
  // still reads ".01" as a hundredth.
  const auto result = std::from_chars(text, end, value);
  if (result.ec != std::errc() || result.ptr != end) return fallback;
  return value;
}

}  // namespace levelhawk_lv2
