// The test programs' assertion report: it records each failed check and
// returns, as the platform report's Ignore button does.
//
// Every report must be seen. A test that expects reports takes them with
// TakeRecordedReports() (or TakeRecordedExpressions()); any report still
// recorded when a test ends fails that test, naming each report.
#pragma once

#include <string>
#include <vector>

struct RecordedAssertion {
  std::string expression;
  std::string file;
  int line;
};

// The reports recorded since the last take, in order. Looking does not
// consume them.
const std::vector<RecordedAssertion>& RecordedAssertions();
std::vector<std::string> RecordedExpressions();

// Hands over the reports recorded since the last take, and forgets them.
std::vector<RecordedAssertion> TakeRecordedReports();
// The same, as expression texts only.
std::vector<std::string> TakeRecordedExpressions();
