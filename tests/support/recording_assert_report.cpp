#include "recording_assertions.h"
#include "se_assert.h"

std::vector<RecordedAssertion>& RecordedAssertions() {
  static std::vector<RecordedAssertion> reports;
  return reports;
}

std::vector<std::string> RecordedExpressions() {
  std::vector<std::string> texts;
  for (const RecordedAssertion& report : RecordedAssertions()) texts.push_back(report.expression);
  return texts;
}

void SEReportAssertion(const char* expression, const char* file, int line) {
  RecordedAssertions().push_back(RecordedAssertion{expression, file, line});
}
