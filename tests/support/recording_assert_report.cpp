#include <gtest/gtest.h>

#include <sstream>

#include "framework_reports.h"
#include "recording_assertions.h"
#include "se_assert.h"

namespace {

std::vector<RecordedAssertion>& Pending() {
  static std::vector<RecordedAssertion> reports;
  return reports;
}

std::string Describe(const std::vector<RecordedAssertion>& reports) {
  std::ostringstream text;
  for (const RecordedAssertion& report : reports) {
    text << "\n  \"" << report.expression << "\", file " << report.file << ", line " << report.line;
  }
  return text.str();
}

// Fails the test that leaves a report behind. Its OnTestEnd runs before the
// result printer's (listeners end in reverse order), so the failure belongs
// to the test and is printed with it.
class UnconsumedReportCheck : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    if (Pending().empty()) return;
    const std::vector<RecordedAssertion> left = TakeRecordedReports();
    ADD_FAILURE() << left.size()
                  << " framework report(s) that the test did not take:" << Describe(left);
  }
};

std::vector<std::string> TakeAsTexts() {
  std::vector<std::string> texts;
  for (const RecordedAssertion& report : TakeRecordedReports()) {
    texts.push_back(report.expression + " (" + report.file + ", line " +
                    std::to_string(report.line) + ")");
  }
  return texts;
}

// In place before main runs, so that every test of every program that
// links this report is covered, whatever its main.
const bool kInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new UnconsumedReportCheck);
  levelhawk_harness::SetFrameworkReportTaker(&TakeAsTexts);
  return true;
}();

}  // namespace

const std::vector<RecordedAssertion>& RecordedAssertions() {
  return Pending();
}

std::vector<std::string> RecordedExpressions() {
  std::vector<std::string> texts;
  for (const RecordedAssertion& report : Pending()) texts.push_back(report.expression);
  return texts;
}

std::vector<RecordedAssertion> TakeRecordedReports() {
  std::vector<RecordedAssertion> taken;
  taken.swap(Pending());
  return taken;
}

std::vector<std::string> TakeRecordedExpressions() {
  std::vector<std::string> texts;
  for (const RecordedAssertion& report : TakeRecordedReports()) texts.push_back(report.expression);
  return texts;
}

void SEReportAssertion(const char* expression, const char* file, int line) {
  Pending().push_back(RecordedAssertion{expression, file, line});
}
