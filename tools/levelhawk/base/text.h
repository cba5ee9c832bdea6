// Small text helpers the wings share.
#pragma once

#include <string>

namespace levelhawk_tool {

// `text` with its ASCII letters in lower case; other bytes (UTF-8 among
// them) unchanged.
std::string Lowercase(std::string text);

// `text` as a JSON string, quoted, with '"', '\\' and control bytes escaped;
// well-formed UTF-8 as it is, and each ill-formed sequence (the longest
// start of a character that is there, or one byte) as \ufffd.
std::string JsonString(const std::string& text);

}  // namespace levelhawk_tool
