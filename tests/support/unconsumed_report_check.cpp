// A program whose tests show the report check at work; ctest runs it and
// matches its output (see CMakeLists.txt). One test leaves a report behind
// and must fail for it; the others take what they raise, or raise nothing,
// and must pass.
#include <gtest/gtest.h>

#include "recording_assertions.h"
#include "se_assert.h"

namespace {

TEST(ReportCheck, AReportLeftBehindFailsItsTest) {
  SEReportAssertion("left_behind > 0", "SEModule_base", 7);
}

TEST(ReportCheck, AReportTakenByItsTestPasses) {
  SEReportAssertion("taken > 0", "SEModule_base", 8);
  const std::vector<RecordedAssertion> taken = TakeRecordedReports();
  ASSERT_EQ(1u, taken.size());
  EXPECT_EQ("taken > 0", taken[0].expression);
  EXPECT_EQ("SEModule_base", taken[0].file);
  EXPECT_EQ(8, taken[0].line);
  EXPECT_TRUE(RecordedAssertions().empty());
}

TEST(ReportCheck, LookingDoesNotConsume) {
  SEReportAssertion("looked_at > 0", "SEModule_base", 9);
  EXPECT_EQ((std::vector<std::string>{"looked_at > 0"}), RecordedExpressions());
  EXPECT_EQ((std::vector<std::string>{"looked_at > 0"}), TakeRecordedExpressions());
}

// Runs after the failing test: its report was charged to it alone.
TEST(ReportCheck, TheNextTestStartsWithNoReport) {
  EXPECT_TRUE(RecordedAssertions().empty());
}

}  // namespace
