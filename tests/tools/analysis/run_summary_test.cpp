// The summary's gap levels in JSON: digital silence is a level, below every
// one a float can hold, and only nothing measured is null.
#include "analysis/run_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using levelhawk_tool::RunSummary;

// The text after "KEY": up to the next comma or brace.
std::string Value(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "(missing)";
  const size_t start = at + key.size() + 4;
  return json.substr(start, json.find_first_of(",}", start) - start);
}

TEST(RunSummaryJson, GapLevelsAreNullOnlyWithoutQuietStretches) {
  const struct {
    const char* name;
    float quiet_input;  // each quiet sample's input
    float written;      // what was written there
    bool any_quiet;
    const char* gap_input;
    const char* gap_output;
  } cases[] = {
      {"noise silenced", 0.001f, 0.0f, true, "-60.000", "-999.000"},
      {"noise kept", 0.001f, 0.001f, true, "-60.000", "-60.000"},
      {"silence in, silence out", 0.0f, 0.0f, true, "-999.000", "-999.000"},
      {"no quiet stretch", 0.001f, 0.001f, false, "null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSummary summary;
    for (int n = 0; n < 1000; ++n) {
      summary.Add(0, 0.5f, 1.0f, 0.5f, false);  // a burst, open
      summary.Add(0, c.quiet_input, 0.0f, c.written, c.any_quiet);
    }
    const std::string json = summary.Json(nullptr);
    EXPECT_EQ(c.gap_input, Value(json, "gap_input_dbfs")) << json;
    EXPECT_EQ(c.gap_output, Value(json, "gap_output_dbfs")) << json;
  }
}

}  // namespace
