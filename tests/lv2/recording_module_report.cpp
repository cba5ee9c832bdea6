// The framework's report for a Module.sep built for tests: it records each
// failed check and returns, and the test reads the records through the
// library's extra exports. The library stays loaded while a test holds it,
// so the records outlive the plug-ins that used it.
#include "se_assert.h"

namespace {

constexpr int kKept = 64;
const char* g_expressions[kKept];
int g_reports = 0;

}  // namespace

void SEReportAssertion(const char* expression, const char*, int) {
  if (g_reports < kKept) g_expressions[g_reports] = expression;
  ++g_reports;
}

extern "C" __attribute__((visibility("default"))) int levelhawk_recorded_report_count() {
  return g_reports;
}

// The expression text of report `index`, or null.
extern "C" __attribute__((visibility("default"))) const char* levelhawk_recorded_report(int index) {
  return index >= 0 && index < g_reports && index < kKept ? g_expressions[index] : nullptr;
}

extern "C" __attribute__((visibility("default"))) void levelhawk_recorded_reports_clear() {
  g_reports = 0;
}
