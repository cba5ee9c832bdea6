/*
 * Turns an encoding name into libsndfile's sample-format subtype by looking it up in a fixed
 * table.
 */
#include "audio/raw_input.h"

#include <sndfile.h>

#include "base/tool_error.h"

namespace levelhawk_tool {

int ParseRawEncoding(const std::string& option, const std::string& text) {
  struct Entry {
    const char* name;
    int subtype;
  };
  constexpr Entry kEncodings[] = {
      {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"pcm8", SF_FORMAT_PCM_S8},
      {"u8", SF_FORMAT_PCM_U8},    {"pcm16", SF_FORMAT_PCM_16},  {"pcm24", SF_FORMAT_PCM_24},
      {"pcm32", SF_FORMAT_PCM_32}, {"ulaw", SF_FORMAT_ULAW},     {"alaw", SF_FORMAT_ALAW},
  };
  // The match is exact and case-sensitive, so "PCM16" falls through to the usage error, whose list
  // repeats the table's names by hand.
  for (const Entry& entry : kEncodings) {
    if (text == entry.name) return entry.subtype;
  }
  throw ToolError(
      ExitStatus::kUsage,
      option + ": '" + text + "' is not one of float|double|pcm8|u8|pcm16|pcm24|pcm32|ulaw|alaw");
}

}  // namespace levelhawk_tool
