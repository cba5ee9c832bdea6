// The assertion report of a Module.sep built for tests (the fuzzer's
// library, the LV2 tests' recording module): it records each failed check
// and returns, as the platform report's Ignore button does, and the program
// that loaded the library takes the records through one extra export. The
// records outlive the instances that made them, while the library is loaded.
#include <string>
#include <vector>

#include "se_assert.h"

namespace {

std::vector<std::string>& Recorded() {
  static std::vector<std::string> reports;
  return reports;
}

}  // namespace

void SEReportAssertion(const char* expression, const char* file, int line) {
  std::string text = expression;
  // The file is the framework's name, never a build path; a line is given.
  if (std::string(file) != "SEModule_base" || line <= 0) text += " (from an unexpected place)";
  Recorded().push_back(text);
}

// Hands the reports recorded since the last call to `take` and forgets them.
extern "C" __attribute__((visibility("default"))) void levelhawk_take_reports(
    void (*take)(const char* expression, void* context), void* context) {
  std::vector<std::string> reports;
  reports.swap(Recorded());
  for (const std::string& report : reports) take(report.c_str(), context);
}
