// JSON strings of any bytes: what strict parsers take, whatever a file's
// name holds.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace levelhawk_tool {
namespace {

// The number of replacements follows where a sequence stops being possible. E2 82 is a valid
// start, so cut short it gives one; E0 cannot be followed by 80, so E0 80 AF gives three, one for
// each byte.
TEST(JsonStringTest, WellFormedUtf8PassesAndEachBrokenCharacterIsOneReplacement) {
  struct Case {
    const char* what;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain ASCII", "a.wav", "\"a.wav\""},
      {"quotes and backslashes", "say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"control bytes", "tab\t\x01\x1f", "\"tab\\u0009\\u0001\\u001f\""},
      {"two-, three- and four-byte characters", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb5",
       "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb5\""},
      {"the edges of the ranges", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf",
       "\"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},
      {"a Latin-1 byte", "caf\xe9.wav", "\"caf\\ufffd.wav\""},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "\"a\\ufffdb\""},
      {"a character cut short, then ASCII",
       "\xe2\x82"
       "A",
       "\"\\ufffdA\""},
      {"a character cut short at the end", "x\xf0\x9f\x8e", "\"x\\ufffd\""},
      {"an overlong slash, byte by byte", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"an overlong three-byte form", "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
      {"a surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"bytes no UTF-8 has", "\xf5\xfe\xff", "\"\\ufffd\\ufffd\\ufffd\""},
      {"a quote right after a broken character", "\xc3\"", "\"\\ufffd\\\"\""},
  };
  // The description is streamed because the broken bytes themselves may not print readably.
  for (const Case& c : cases) EXPECT_EQ(c.json, JsonString(c.text)) << c.what;
}

}  // namespace
}  // namespace levelhawk_tool
