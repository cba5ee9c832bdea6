#include "base/text.h"

#include <cctype>
#include <cstdio>

namespace levelhawk_tool {

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

namespace {

// The length of the well-formed UTF-8 character at `text[at]`, or 0 when
// the bytes there are none; overlong forms, surrogates and code points past
// U+10FFFF are not well formed. `*valid` is the length of the longest start
// of one that is there (at least 1), which a replacement stands for.
size_t Utf8Length(const std::string& text, size_t at, size_t* valid) {
  const auto byte = [&](size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x100u;
  };
  const unsigned lead = byte(0);
  *valid = 1;
  size_t length = 0;
  unsigned low = 0x80;  // the second byte's range
  unsigned high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // none past U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned next = byte(i);
    if (next < (i == 1 ? low : 0x80u) || next > (i == 1 ? high : 0xBFu)) return 0;
    *valid = i + 1;
  }
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    size_t valid = 1;
    const size_t length = Utf8Length(text, i, &valid);
    if (length == 0) {
      // Bytes that are no UTF-8 (a file name in another encoding): each
      // broken character becomes one U+FFFD, as strict parsers need.
      quoted += "\\ufffd";
      i += valid;
    } else if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
      ++i;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      quoted += escaped;
      ++i;
    } else {
      quoted.append(text, i, length);
      i += length;
    }
  }
  return quoted + "\"";
}

}  // namespace levelhawk_tool
