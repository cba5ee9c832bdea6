// The test programs' assertion report: it records each failed check and
// returns, as the platform report's Ignore button does.
#pragma once

#include <string>
#include <vector>

struct RecordedAssertion {
  std::string expression;
  std::string file;
  int line;
};

std::vector<RecordedAssertion>& RecordedAssertions();

// The expression texts reported since the last clear, in order.
std::vector<std::string> RecordedExpressions();
