// Headerless input: the rate, channels and encoding the command line gives
// for bytes that carry no header.
#pragma once

#include <string>

namespace levelhawk_tool {

// Headerless input: what its bytes are. `subtype` is an SF_FORMAT_* sample
// format, little-endian.
struct RawInputFormat {
  int rate = 0;      // Hz
  int channels = 0;  //
  int subtype = 0;   // 0: the input has a header
  bool Given() const { return subtype != 0; }
};

// Parses --encoding's text: float, double, pcm8, u8, pcm16, pcm24, pcm32,
// ulaw, alaw. Throws ToolError(kUsage).
int ParseRawEncoding(const std::string& option, const std::string& text);

}  // namespace levelhawk_tool
